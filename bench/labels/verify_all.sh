#!/usr/bin/env bash
# Usage: verify_all.sh PDF CSV
# Renders every page at 300 dpi and decodes it with zbarimg: the page must give
# exactly the EAN-13 and the QR text of its CSV row; pdftotext's first line of
# the page must be the row's name. Last line: "N/ROWS pages OK".
set -euo pipefail
pdf=$1; csv=$2
export LC_ALL=C.UTF-8
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
rows=$(($(wc -l <"$csv") - 1))
pages=$(pdfinfo "$pdf" | awk '/^Pages:/ {print $2}')
[ "$pages" = "$rows" ] || echo "FAIL: $pages pages, $rows rows"
# 4 renderers at once, 50 pages each
seq 1 50 "$pages" | xargs -P 4 -I{} sh -c \
  'l=$(({}+49)); [ $l -gt '"$pages"' ] && l='"$pages"'; pdftoppm -r 300 -gray -f {} -l $l -png "$0" "$1/p"' "$pdf" "$tmp"
ls "$tmp"/p-*.png | xargs -P 4 -I{} sh -c 'zbarimg -q --nodbus "$1" | sort > "$1.txt" || true' _ {}
pdftotext "$pdf" - | awk 'BEGIN { RS = "\f" } NF { split($0, l, "\n");
    for (i = 1; l[i] == ""; i++); print l[i] }' > "$tmp/names"
shopt -s nullglob
mapfile -t names < "$tmp/names"
files=("$tmp"/p-*.png)
ok=0; n=0
while IFS=, read -r name price barcode qr; do
    n=$((n + 1))
    f=${files[$((n - 1))]:-none}
    want=$(printf 'EAN-13:%s\nQR-Code:%s\n' "$barcode" "$qr" | sort)
    got=$(cat "$f.txt" 2>/dev/null || true)
    line=${names[$((n - 1))]:-}
    if [ "$got" = "$want" ] && [ "$line" = "$name" ]; then ok=$((ok + 1))
    else echo "page $n: codes [$(echo $got)] name [$line], want [$(echo $want)] [$name]"; fi
done < <(tail -n +2 "$csv")
echo "$ok/$rows pages OK"
