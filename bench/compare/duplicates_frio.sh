#!/usr/bin/env bash
# Exact duplicates cold: the tree of many files of one size (2,000 files of
# 1 MiB + 512 bytes, a tenth with one equal copy) on an ext4 image mounted
# through a loop device with direct I/O (so the image's pages never sit in
# the page cache), mounted anew before every run, which drops its inodes,
# folders and blocks and nothing else of the machine's. Our walk plus
# duplicate step (bin/repetidos, 1 MiB minimum; also with the drive on a
# rotating disk) against jdupes -r -q -X size+=:1M. Needs root (losetup, mount).
#   bench/compare/duplicates_frio.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
[[ -x "$build/bin/repetidos" ]] || { echo "falta $build/bin/repetidos: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
QUORVANE_BANCO_ROOT=necesario
source "$raiz/bench/compare/comun.sh"
necesita hyperfine jdupes losetup mkfs.ext4
img="$trabajo/v.img"
mnt="$trabajo/mnt"
mkdir -p "$mnt"
truncate -s 4G "$img"
mkfs.ext4 -q -F "$img"
dev="$(losetup --find --show --direct-io=on "$img")"
al_salir "losetup -d '$dev'"
mount "$dev" "$mnt"
al_salir "umount '$mnt'"
python3 "$raiz/bench/compare/iguales_generar.py" "$mnt/iguales"
sync
: > "$trabajo/c.img"
printf '{"C": {"carpeta": "%s/iguales", "volumen": "%s/c.img", "rotacional": false}}' "$mnt" "$trabajo" > "$trabajo/u.json"
printf '{"C": {"carpeta": "%s/iguales", "volumen": "%s/c.img", "rotacional": true}}' "$mnt" "$trabajo" > "$trabajo/u-giratorio.json"
QUORVANE_UNIDADES="$trabajo/u.json" "$build/bin/repetidos" 1 'C:\'
echo "jdupes: $(jdupes -r -q -X size+=:1M "$mnt/iguales" | grep -c . ) rutas en grupos"
frio="umount '$mnt' && mount '$dev' '$mnt'"
echo "frío, carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --runs 5 --prepare "$frio" \
  -n "repetidos, 2,200 archivos de un tamaño" "QUORVANE_UNIDADES='$trabajo/u.json' '$build/bin/repetidos' 1 'C:\\'" \
  -n "repetidos, disco giratorio" "QUORVANE_UNIDADES='$trabajo/u-giratorio.json' '$build/bin/repetidos' 1 'C:\\'" \
  -n "jdupes -r -q -X size+=:1M" "jdupes -r -q -X size+=:1M '$mnt/iguales' >/dev/null"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
