#!/usr/bin/env bash
# Side by side, one run: the catalogue's label print job (ROWS products, the
# sample template, label data from the stand-in server, printed page by page to
# a PDF printer), the bare QPdfWriter floor drawing the same labels, and
# glabels-3-batch on the same rows (its reference document, ../labels/doc.glabels).
#
# Usage: bench/printjob/run.sh [ROWS] [BUILD_DIR]
#   ROWS=1000 by default; BUILD_DIR holds bin/ (default: build/).
#   GLABELS=0 leaves gLabels out (it needs about rows^2 memory: 1,000 rows take
#   0.66 GB, 10,000 would need about 60 GB).
# The server runs in a process of its own, started before anything is timed.
# Whole-process wall time and peak memory (/usr/bin/time) of each command, the
# job's own time from the click until its last page was handed to the printer,
# then the pages of the job's PDF decoded with zbarimg against their rows.
# Last line: rows= job_s= job_whole_s= job_peak_kB= floor_s= floor_whole_s=
#            floor_peak_kB= glabels_s= glabels_peak_kB= decoded=
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rows=${1:-1000}
bin=${2:-$root/build}/bin
export LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /tmp/bench_printjob.XXXXXX)
srv=""
cleanup() { [ -z "$srv" ] || kill "$srv" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$bin/vrnsrv" --port "$port" --data "$work/srv" --demo-products "$rows" 2>"$work/srv.log" &
srv=$!
for _ in $(seq 1 600); do
    grep -q listening "$work/srv.log" && break
    kill -0 "$srv" 2>/dev/null || { cat "$work/srv.log" >&2; exit 1; }
    sleep 0.1
done
grep -q listening "$work/srv.log" || { echo "run.sh: the server did not start" >&2; exit 1; }

# One untimed job writes the rows for the floor and gLabels (and warms the server).
"$bin/bench_printjob" --port "$port" --rows "$rows" --pdf "$work/warm.pdf" --csv "$work/rows.csv" >/dev/null

timed() {  # timed NAME COMMAND...: wall seconds and peak kB into NAME.time, output into NAME.out
    local name=$1; shift
    /usr/bin/time -f '%e %M' -o "$work/$name.time" "$@" >"$work/$name.out" 2>"$work/$name.err" || {
        cat "$work/$name.err" >&2; return 1; }
}
field() { sed -n "s/.*\b$2=\([^ ]*\).*/\1/p" "$work/$1.out"; }

timed job "$bin/bench_printjob" --port "$port" --rows "$rows" --pdf "$work/job.pdf"
timed floor "$bin/bench_pdffloor" "$work/rows.csv" "$work/floor.pdf"
read -r job_whole job_peak <"$work/job.time"
read -r floor_whole floor_peak <"$work/floor.time"
echo "job:   $(cat "$work/job.out")  whole ${job_whole}s, peak ${job_peak} kB"
echo "floor: $(cat "$work/floor.out")  whole ${floor_whole}s, peak ${floor_peak} kB"
gl_s=-; gl_peak=-
if [ "${GLABELS:-1}" != 0 ] && command -v glabels-3-batch >/dev/null; then
    cp "$here/../labels/doc.glabels" "$work/"
    (cd "$work" && timed glabels glabels-3-batch -i rows.csv -o glabels.pdf doc.glabels)
    [ -s "$work/glabels.pdf" ] || { echo "run.sh: glabels-3-batch wrote no PDF" >&2; exit 1; }
    read -r gl_s gl_peak <"$work/glabels.time"
    echo "glabels-3-batch: ${gl_s}s, peak ${gl_peak} kB"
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
echo "rows=$rows job_s=$(field job job_s) job_whole_s=$job_whole job_peak_kB=$job_peak" \
     "floor_s=$(field floor draw_s) floor_whole_s=$floor_whole floor_peak_kB=$floor_peak" \
     "glabels_s=$gl_s glabels_peak_kB=$gl_peak decoded=$ok/$checked pages=$pages"
