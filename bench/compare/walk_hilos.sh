#!/usr/bin/env bash
# How many threads the size walk should give a drive on a rotating disk: the
# walk with 3, 4, 8 and 16 threads beside gdu -n -p, cold and warm, on an
# ext4 image mounted through a loop device with direct I/O (so the image's
# pages are never in the page cache). Cold: the file system is mounted anew
# before every run, which drops its inodes, folders and blocks and nothing
# else of the machine's. Needs root (losetup, mount).
# "elegidos" is the walk choosing for itself (the disk's probe, not the
# disk's rotating flag); with a fourth argument, a build before that choice
# runs beside it, choosing as it did.
#   bench/compare/walk_hilos.sh [build folder] [folders] [files per folder] [build before]   (-DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
carpetas="${2:-10000}"
por_carpeta="${3:-20}"
antes="${4:-}"
[[ -x "$build/bin/recorrer" ]] || { echo "falta $build/bin/recorrer: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$raiz/bench/compare/comun.sh"
necesita hyperfine gdu losetup mkfs.ext4
img="$trabajo/v.img"
mnt="$trabajo/mnt"
mkdir -p "$mnt"
truncate -s 4G "$img"
mkfs.ext4 -q -F "$img"
dev="$(losetup --find --show --direct-io=on "$img")"
al_salir "losetup -d '$dev'"
mount "$dev" "$mnt"
al_salir "umount '$mnt'"
python3 "$raiz/bench/compare/arbol_carpetas.py" "$mnt" "$carpetas" "$por_carpeta"
sync
printf '{"C": {"carpeta": "%s"}}' "$mnt" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
echo "$dev rotacional: $(cat "/sys/block/$(basename "$dev")/queue/rotational")"
"$build/bin/recorrer" --hilos 8 'C:\'
"$build/bin/recorrer" 'C:\'
frio="umount '$mnt' && mount '$dev' '$mnt'"
comandos=()
for h in 3 4 8 16; do comandos+=(-n "$h hilos" "'$build/bin/recorrer' --hilos $h 'C:\\' 2>/dev/null"); done
comandos+=(-n "elegidos" "'$build/bin/recorrer' 'C:\\' 2>/dev/null")
[[ -n "$antes" ]] && comandos+=(-n "antes, elegidos" "'$antes/bin/recorrer' 'C:\\' 2>/dev/null")
comandos+=(-n "gdu -n -p" "gdu -n -p '$mnt' >/dev/null")
echo "frío, carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --runs 5 --prepare "$frio" "${comandos[@]}"
echo "tibio, carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 7 "${comandos[@]}"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
