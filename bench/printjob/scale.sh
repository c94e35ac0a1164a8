#!/usr/bin/env bash
# The print job at 1,000, 10,000 and 50,000 labels against one stand-in server:
# each size in a process of its own, so that its peak memory is its own.
# Usage: bench/printjob/scale.sh [BUILD_DIR]     (SIZES="1000 10000 50000")
#   PORT=N puts the server on 127.0.0.1:N (default: a free port).
# Prints per size: rows= job_s= data_s= peak_kB=, then
# time_10k_over_1k= (goal: at most 10) peak_50k_over_1k= (goal: at most 1.2) load=
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build}/bin
sizes=${SIZES:-1000 10000 50000}
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /tmp/bench_printscale.XXXXXX)
. "$here/server.sh"
largest=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
start_server "$largest" 120
"$bin/bench_printjob" --port "$port" --rows 1000 --pdf "$work/warm.pdf" >/dev/null   # warms the server

field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$1"; }
declare -A secs peak
for n in $sizes; do
    "$bin/bench_printjob" --port "$port" --rows "$n" --pdf "$work/job.pdf" >"$work/$n.out" 2>"$work/$n.err" \
        || { cat "$work/$n.err" >&2; exit 1; }
    secs[$n]=$(field "$work/$n.out" job_s)
    peak[$n]=$(field "$work/$n.out" peak_kB)
    echo "rows=$n job_s=${secs[$n]} data_s=$(field "$work/$n.out" data_s) peak_kB=${peak[$n]}"
    rm -f "$work/job.pdf"
done
ratio() { [ -n "${1:-}" ] && [ -n "${2:-}" ] && awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }' || echo -; }
echo "time_10k_over_1k=$(ratio "${secs[10000]:-}" "${secs[1000]:-}")" \
     "peak_50k_over_1k=$(ratio "${peak[50000]:-}" "${peak[1000]:-}") load=$(cut -d' ' -f1 /proc/loadavg)"
