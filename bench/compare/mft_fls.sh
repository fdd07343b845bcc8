#!/usr/bin/env bash
# Reads the file table of an NTFS image with 1,000,000 files three ways: our
# whole-table read, dd of the same $MFT bytes (the I/O limit), and sleuthkit's
# fls -r -p of the image.
#   bench/compare/mft_fls.sh [build folder] [files]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
archivos="${2:-1000000}"
for h in leer_tabla generar_ntfs; do
  [[ -x "$build/bin/$h" ]] || { echo "falta $build/bin/$h: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
command -v hyperfine >/dev/null && command -v fls >/dev/null && command -v mkntfs >/dev/null ||
  { echo "faltan hyperfine, sleuthkit o ntfs-3g" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
img="$trabajo/v.img"
truncate -s 4G "$img"
mkntfs -F -q -Q -s 512 -c 4096 "$img" >/dev/null 2>&1
# Folders of 1,000 files each, half of them empty and half of 100 bytes.
for ((i = 0; i < archivos / 1000; i++)); do
  printf 'd\td%04d\nm\td%04d\t1000\t%d\n' "$i" "$i" "$(( (i % 2) * 100 ))"
done > "$trabajo/m.txt"
"$build/bin/generar_ntfs" "$img" "$trabajo/m.txt" "$trabajo/esperado.txt"
printf '{"N": {"carpeta": "%s", "volumen": "%s", "sistema": "NTFS"}}' "$trabajo" "$img" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
read -r desde largo tramos < <("$build/bin/leer_tabla" N ubicar)
echo "MFT: desde $desde, $largo bytes, $tramos tramos"
"$build/bin/leer_tabla" N
hyperfine --warmup 1 --runs 5 \
  -n "leer_tabla" "'$build/bin/leer_tabla' N" \
  -n "dd de la MFT" "dd if='$img' of=/dev/null bs=8M iflag=skip_bytes,count_bytes skip=$desde count=$largo status=none"
# fls takes minutes on a million files: one run.
hyperfine --runs 1 -n "fls -r -p" "fls -r -p '$img' > /dev/null"
