#!/usr/bin/env bash
# Side by side: the same 1,000-label job (60 x 40 mm: name, price, EAN-13, QR
# from data.csv) rendered to one PDF by our engine and by glabels-3-batch.
#
# Usage: bench/labels/run.sh [ROWS] [BUILD_DIR]
#   ROWS=1000 by default; BUILD_DIR holds bin/bench_labels (default: build/).
# Both timings are wall time of the whole process (start-up included).
# Then every page of both PDFs is checked with verify_all.sh (zbarimg).
# Last line: rows= ours_s= glabels_s= ratio= ours_decoded= glabels_decoded=
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rows=${1:-1000}
bdir=${2:-$root/build}
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
work=${BENCH_WORK:-/tmp/bench_labels.$$}
mkdir -p "$work"
cp "$here/doc.glabels" "$work/"
csv=$work/data.csv
python3 "$here/gen_data.py" "$rows" "$csv"

t0=$EPOCHREALTIME
"$bdir/bin/bench_labels" --pdf "$work/ours.pdf" "$csv" >"$work/ours.log"
t1=$EPOCHREALTIME
(cd "$work" && glabels-3-batch -i data.csv -o glabels.pdf doc.glabels >/dev/null 2>&1)
t2=$EPOCHREALTIME
[ -s "$work/glabels.pdf" ] || { echo "run.sh: glabels-3-batch wrote no PDF" >&2; exit 1; }
cat "$work/ours.log"
ours=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
gl=$(awk -v a="$t1" -v b="$t2" 'BEGIN { printf "%.3f", b - a }')
echo "ours: $(stat -c %s "$work/ours.pdf") bytes, glabels: $(stat -c %s "$work/glabels.pdf") bytes"

od=$("$here/verify_all.sh" "$work/ours.pdf" "$csv" | tail -1)
gd=$("$here/verify_all.sh" "$work/glabels.pdf" "$csv" | tail -1)
echo "ours:    $od"
echo "glabels: $gd"
awk -v r="$rows" -v o="$ours" -v g="$gl" -v od="${od%% *}" -v gd="${gd%% *}" \
    'BEGIN { printf "rows=%s ours_s=%s glabels_s=%s ratio=%.1f ours_decoded=%s glabels_decoded=%s\n", r, o, g, g / o, od, gd }'
[ -n "${BENCH_WORK:-}" ] || rm -rf "$work"
