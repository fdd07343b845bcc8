#!/usr/bin/env bash
# After 10,000 changes on an NTFS image of 1,000,000 files: the change-journal
# catch-up with its merge into the saved copy, side by side with a whole-table
# read of the same changed image.
#   bench/compare/diario_catchup.sh [build folder] [files] [changes]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
archivos="${2:-1000000}"
cambios="${3:-10000}"
for h in leer_tabla ponerse_al_dia generar_ntfs; do
  [[ -x "$build/bin/$h" ]] || { echo "falta $build/bin/$h: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
command -v hyperfine >/dev/null && command -v mkntfs >/dev/null || { echo "faltan hyperfine o ntfs-3g" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
img="$trabajo/v.img"
truncate -s 4G "$img"
mkntfs -F -q -Q -s 512 -c 4096 "$img" >/dev/null 2>&1
for ((i = 0; i < archivos / 1000; i++)); do
  printf 'd\td%04d\nm\td%04d\t1000\t%d\n' "$i" "$i" "$(( (i % 2) * 100 ))"
done > "$trabajo/m.txt"
"$build/bin/generar_ntfs" "$img" "$trabajo/m.txt" /dev/null
printf '{"C": {"carpeta": "/"}, "N": {"carpeta": "%s", "volumen": "%s", "sistema": "NTFS"}}' "$trabajo" "$img" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
base="C:${trabajo//\//\\}\\datos"
# An empty journal (nothing changed yet) so that the whole read leaves a position.
"$build/bin/ponerse_al_dia" diario "$img" "$img"
"$build/bin/ponerse_al_dia" N "$base" primera
cp -r "$trabajo/datos" "$trabajo/guardado"

# Half of the changes new files, half deletions of old ones.
cp "$img" "$trabajo/viejo.img"
{
  printf 'd\tnuevos\nm\tnuevos\t%d\t100\n' $(( cambios / 2 ))
  for ((i = 0; i < cambios / 2; i++)); do printf 'x\td%04d/f%06d\n' $(( i / 1000 )) $(( i % 1000 )); done
} > "$trabajo/c.txt"
"$build/bin/generar_ntfs" "$img" "$trabajo/c.txt" /dev/null
"$build/bin/ponerse_al_dia" diario "$trabajo/viejo.img" "$img"

hyperfine --warmup 1 --runs 5 \
  --prepare "rm -rf '$trabajo/datos' && cp -r '$trabajo/guardado' '$trabajo/datos'" \
  -n "cambios + fusión" "'$build/bin/ponerse_al_dia' N '$base' cambios" \
  -n "tabla entera" "'$build/bin/leer_tabla' N"
"$build/bin/leer_tabla" N
# Where the catch-up's time goes (the copy's save runs after the table is ready).
rm -rf "$trabajo/datos" && cp -r "$trabajo/guardado" "$trabajo/datos"
"$build/bin/ponerse_al_dia" N "$base" cambios
