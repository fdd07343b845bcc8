#!/usr/bin/env bash
# The whole terminal analysis of an NTFS image of 90,000 files through the
# volume-table road (`--prueba`, elevated, QUORVANE_MFT set) against
# sleuthkit's `icat` of the image's $MFT (inode 0, read by its own runs), in
# one hyperfine run; then the run's own trace, and where its time goes.
#   bench/compare/tabla_terminal.sh [build folder] [folders of 1,000 files]   (-DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
carpetas="${2:-90}"
for h in generar_ntfs quorvane; do
  [[ -x "$build/bin/$h" ]] || { echo "falta $build/bin/$h: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
source "$raiz/bench/compare/comun.sh"
necesita hyperfine mkntfs icat
img="$trabajo/v.img"
truncate -s 1G "$img"
mkntfs -F -q -Q -s 512 -c 4096 "$img" >/dev/null 2>&1
for ((i = 0; i < carpetas; i++)); do
  printf 'd\td%04d\nm\td%04d\t1000\t%d\n' "$i" "$i" "$(( (i % 2) * 100 ))"
done > "$trabajo/m.txt"
"$build/bin/generar_ntfs" "$img" "$trabajo/m.txt" /dev/null
printf '{"C": {"carpeta": "%s/c"}, "N": {"carpeta": "%s", "volumen": "%s", "sistema": "NTFS"}}' \
  "$trabajo" "$trabajo" "$img" > "$trabajo/u.json"
mkdir -p "$trabajo/c"
export QUORVANE_UNIDADES="$trabajo/u.json" QUORVANE_SYSTEMROOT="$build/bin/windows" QUORVANE_MFT=1 QUORVANE_ELEVADO=1
echo "MFT: $(icat -f ntfs "$img" 0 | wc -c) bytes"
cat "$img" > /dev/null  # warm
QUORVANE_TRAZA=1 "$build/bin/quorvane" --prueba 'C:\r.json' 'N:\' 2>&1 >/dev/null |
  grep -aE "tabla|escaneo listo|armar: listo|ubicaciones" || true
echo "resumen: $(jq '.resumen.archivos' "$trabajo/c/r.json") archivos"
if command -v perf >/dev/null; then
  perf record -q -F 4999 -g -o "$trabajo/perf.data" "$build/bin/quorvane" --prueba 'C:\r.json' 'N:\' >/dev/null 2>&1 || true
  perf report -i "$trabajo/perf.data" --no-children --percent-limit 2.5 --stdio 2>/dev/null | grep -E "^ +[0-9]" || true
fi
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -N --warmup 2 --runs 10 \
  -n "quorvane --prueba (tablas, elevado)" "'$build/bin/quorvane' --prueba 'C:\\r.json' 'N:\\'" \
  -n "icat de la MFT" "sh -c \"icat -f ntfs '$img' 0 > /dev/null\""
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
