#!/usr/bin/env bash
# Side by side, one run: the catalogue's label print job (ROWS products, the
# sample template, label data from the stand-in server, printed page by page to
# a PDF printer), the bare QPdfWriter floor drawing the same labels, and
# glabels-3-batch on the same rows (its reference document, ../labels/doc.glabels).
#
# Usage: bench/printjob/run.sh [ROWS] [BUILD_DIR]
#   ROWS=1000 by default; BUILD_DIR holds bin/ (default: build/).
#   PORT=N puts the server on 127.0.0.1:N (default: a free port).
#   ROUNDS=4: job and floor take turns this many times, three runs each turn,
#   so that both see the same machine; the medians of all their runs are compared.
#   GLABELS=0 leaves gLabels out (it needs about rows^2 memory: 1,000 rows take
#   0.66 GB, 10,000 would need about 60 GB).
# The server runs in a process of its own, started before anything is timed.
# The job is timed from the click until its last page was handed to the
# printer, the floor from its first page to the written file; whole-process wall
# time and peak memory (/usr/bin/time) of gLabels; then the pages of the job's
# PDF decoded with zbarimg against their rows.
# Last line: rows= job_s= floor_s= ratio= job_peak_kB= floor_peak_kB= job_whole_s=
#            glabels_s= glabels_peak_kB= glabels_ratio= decoded= pages= load=
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rows=${1:-1000}
bin=${2:-$root/build}/bin
rounds=${ROUNDS:-4}
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /tmp/bench_printjob.XXXXXX)
. "$here/server.sh"
start_server "$rows" 60

# One untimed job writes the rows for the floor and gLabels (and warms the server).
"$bin/bench_printjob" --port "$port" --rows "$rows" --pdf "$work/warm.pdf" --csv "$work/rows.csv" >/dev/null

field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$1"; }
median() { tr ',' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

job_runs=""; floor_runs=""; job_peak=0; floor_peak=0
for round in $(seq 1 "$rounds"); do
    "$bin/bench_printjob" --port "$port" --rows "$rows" --pdf "$work/job.pdf" --repeat 3 >"$work/job.out" 2>"$work/job.err" \
        || { cat "$work/job.err" >&2; exit 1; }
    /usr/bin/time -f '%M' -o "$work/floor.time" "$bin/bench_pdffloor" "$work/rows.csv" "$work/floor.pdf" --repeat 3 \
        >"$work/floor.out" 2>"$work/floor.err" || { cat "$work/floor.err" >&2; exit 1; }
    echo "round $round: job $(field "$work/job.out" runs_s) s, floor $(field "$work/floor.out" runs_s) s"
    job_runs="$job_runs${job_runs:+,}$(field "$work/job.out" runs_s)"
    floor_runs="$floor_runs${floor_runs:+,}$(field "$work/floor.out" runs_s)"
    p=$(field "$work/job.out" peak_kB); [ "$p" -gt "$job_peak" ] && job_peak=$p
    p=$(cat "$work/floor.time"); [ "$p" -gt "$floor_peak" ] && floor_peak=$p
done
job_s=$(echo "$job_runs" | median)
floor_s=$(echo "$floor_runs" | median)
ratio=$(awk -v a="$job_s" -v b="$floor_s" 'BEGIN { printf "%.2f", a / b }')
echo "job: median $job_s s of $job_runs; data request alone $(field "$work/job.out" data_s) s; peak $job_peak kB"
echo "floor: median $floor_s s of $floor_runs; peak $floor_peak kB"
echo "job / floor: $ratio"

# gLabels is compared as a whole process with a whole process of ours (Qt's
# start, the login with its password hash, the job).
/usr/bin/time -f '%e' -o "$work/whole.time" "$bin/bench_printjob" --port "$port" --rows "$rows" --pdf "$work/whole.pdf" \
    >/dev/null 2>&1
whole_s=$(cat "$work/whole.time")
echo "job as a whole process: ${whole_s}s"
gl_s=-; gl_peak=-; gl_ratio=-
if [ "${GLABELS:-1}" != 0 ] && command -v glabels-3-batch >/dev/null; then
    cp "$here/../labels/doc.glabels" "$work/"
    (cd "$work" && /usr/bin/time -f '%e %M' -o glabels.time glabels-3-batch -i rows.csv -o glabels.pdf doc.glabels \
        >glabels.out 2>glabels.err) || { cat "$work/glabels.err" >&2; exit 1; }
    [ -s "$work/glabels.pdf" ] || { echo "run.sh: glabels-3-batch wrote no PDF" >&2; exit 1; }
    read -r gl_s gl_peak <"$work/glabels.time"
    gl_ratio=$(awk -v a="$gl_s" -v b="$whole_s" 'BEGIN { printf "%.1f", a / b }')
    echo "glabels-3-batch: ${gl_s}s, peak ${gl_peak} kB (${gl_ratio} x the job's whole process)"
fi

# Every page of the job decodes to its row's EAN-13 (above 2,000 rows every 50th page).
step=1; [ "$rows" -le 2000 ] || step=50
mkdir "$work/png"
pages=$(pdfinfo "$work/job.pdf" | awk '/^Pages:/ {print $2}')
seq 1 "$step" "$pages" | xargs -P 4 -I{} sh -c \
    'pdftoppm -r 300 -gray -f {} -l {} -singlefile -png "$0" "$1/{}" && zbarimg -q --nodbus "$1/{}.png" > "$1/{}.txt"; rm -f "$1/{}.png"' \
    "$work/job.pdf" "$work/png" || true
ok=0; n=0; checked=0
while IFS=, read -r _ _ barcode _; do
    n=$((n + 1))
    [ $(( (n - 1) % step )) = 0 ] || continue
    checked=$((checked + 1))
    if [ "$(cat "$work/png/$n.txt" 2>/dev/null)" = "EAN-13:$barcode" ]; then ok=$((ok + 1)); fi
done < <(tail -n +2 "$work/rows.csv")
echo "decoded: $ok of $checked pages checked ($pages pages, $rows rows)"
echo "rows=$rows job_s=$job_s floor_s=$floor_s ratio=$ratio job_peak_kB=$job_peak floor_peak_kB=$floor_peak" \
     "job_whole_s=$whole_s glabels_s=$gl_s glabels_peak_kB=$gl_peak glabels_ratio=$gl_ratio decoded=$ok/$checked pages=$pages" \
     "load=$(cut -d' ' -f1 /proc/loadavg)"
