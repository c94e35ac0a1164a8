#!/usr/bin/env bash
# Side by side: the same 1,000-label job (60 x 40 mm: name, price, EAN-13, QR
# from data.csv) rendered to one PDF by our engine and by glabels-3-batch.
# Ours runs twice: the real path (label_60x40.fr3 -> prepare -> PDF, when the
# template engine is in the build) and with pages built by the bench itself.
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

secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
t0=$EPOCHREALTIME
tpl_rc=0
"$bdir/bin/bench_labels" --fr3 "$here/label_60x40.fr3" --pdf "$work/ours_tpl.pdf" "$csv" >"$work/tpl.log" 2>/dev/null || tpl_rc=$?
t1=$EPOCHREALTIME
"$bdir/bin/bench_labels" --pdf "$work/ours.pdf" "$csv" >"$work/ours.log" 2>/dev/null
t2=$EPOCHREALTIME
(cd "$work" && glabels-3-batch -i data.csv -o glabels.pdf doc.glabels >/dev/null 2>&1)
t3=$EPOCHREALTIME
[ -s "$work/glabels.pdf" ] || { echo "run.sh: glabels-3-batch wrote no PDF" >&2; exit 1; }
gl=$(secs "$t2" "$t3")
ours=$(secs "$t1" "$t2")
echo "pages built here: $(cat "$work/ours.log")"
gd=$("$here/verify_all.sh" "$work/glabels.pdf" "$csv" | tail -1)
od=$("$here/verify_all.sh" "$work/ours.pdf" "$csv" | tail -1)
echo "glabels-3-batch: ${gl}s, $(stat -c %s "$work/glabels.pdf") bytes, $gd"
echo "ours (pages built here): ${ours}s, $(stat -c %s "$work/ours.pdf") bytes, $od"
line=""
if [ "$tpl_rc" = 0 ]; then
    tpl=$(secs "$t0" "$t1")
    td=$("$here/verify_all.sh" "$work/ours_tpl.pdf" "$csv" | tail -1)
    echo "ours (template path): ${tpl}s, $(stat -c %s "$work/ours_tpl.pdf") bytes, $td; $(cat "$work/tpl.log")"
    line=$(awk -v o="$tpl" -v g="$gl" -v d="${td%% *}" 'BEGIN { printf " template_s=%s template_ratio=%.1f template_decoded=%s", o, g / o, d }')
else
    echo "ours (template path): not in this build"
fi
awk -v r="$rows" -v o="$ours" -v g="$gl" -v od="${od%% *}" -v gd="${gd%% *}" -v l="$line" \
    'BEGIN { printf "rows=%s glabels_s=%s glabels_decoded=%s built_s=%s built_ratio=%.1f built_decoded=%s%s\n", r, g, gd, o, g / o, od, l }'
[ -n "${BENCH_WORK:-}" ] || rm -rf "$work"
