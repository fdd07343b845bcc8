#!/usr/bin/env bash
# The folder move engine against the outside tools, in one hyperfine run per
# case, source on the work folder's file system (ext4), destination a second
# ext4 (a loop-mounted image, so every flush costs): a move of 200 files
# (4 GiB in all) against cp -a + sync + rm -rf, and a copy of 100,000 files
# of 4 KiB against rsync -a --fsync (both flush each file). Each result is
# checked by the same rsync line as the tests. Needs root (mount).
# Usage: bench/compare/engine.sh <build folder with -DQUORVANE_BENCH=ON> [total MiB] [small files]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
total_mib="${2:-4096}"
pequenos="${3:-100000}"
base="${TMPDIR:-/var/tmp}"
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
necesita hyperfine rsync mkfs.ext4
carpeta_de_trabajo src "$base"
carpeta_de_trabajo img "$base"
mkdir -p "$img/m"
truncate -s $(( total_mib * 2 + 2048 ))M "$img/e.img"
mkfs.ext4 -q -F "$img/e.img"
mount -o loop "$img/e.img" "$img/m"
al_salir "umount '$img/m'"
dst="$img/m"
echo "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"$src\"}, \"E\": {\"carpeta\": \"$dst\"}}" > "$src/unidades.json"
export QUORVANE_UNIDADES="$src/unidades.json"
igual() { [ -z "$(rsync -nai --checksum --no-links -O "$1/" "$2/" | grep -v '^skipping non-regular file')" ] || { echo "distinto: $1 $2"; exit 1; }; }

# Move: the source is remade from hard links of a kept original (not timed).
mkdir -p "$src/orig"
tam=$(( total_mib * 1048576 / 200 ))
for i in $(seq -w 1 200); do head -c "$tam" /dev/urandom > "$src/orig/f$i.bin"; done
cat > "$src/rehacer.sh" <<FIN
rm -rf "$src/datos" "$dst/mov" "$dst/cp"
cp -al "$src/orig" "$src/datos"
sync
FIN
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/rehacer.sh" \
  -n motor "$build/bin/mudar_carpeta mover 'T:\datos' 'E:\mov' 'E:\'" \
  -n "cp -a + sync + rm -rf" "sh -c 'cp -a $src/datos $dst/cp && sync && rm -rf $src/datos'"
sh "$src/rehacer.sh"
"$build/bin/mudar_carpeta" mover 'T:\datos' 'E:\mov' 'E:\'
igual "$src/orig" "$dst/mov"
[ ! -e "$src/datos" ] || { echo "the move left its source"; exit 1; }
rm -rf "$src/orig" "$dst/mov"

# Copy of many small files.
mkdir -p "$src/chicos"
for d in $(seq 1 $(( pequenos / 1000 ))); do
  mkdir -p "$src/chicos/d$d"
  for f in $(seq 1 1000); do head -c 4096 /dev/urandom > "$src/chicos/d$d/f$f"; done
done
hyperfine -N --warmup 1 --runs 3 --prepare "rm -rf $dst/copia $dst/rs" \
  -n motor "$build/bin/mudar_carpeta copiar 'T:\chicos' 'E:\copia' 'E:\'" \
  -n "rsync -a --fsync" "rsync -a --fsync $src/chicos/ $dst/rs/"
rm -rf "$dst/copia"
"$build/bin/mudar_carpeta" copiar 'T:\chicos' 'E:\copia' 'E:\'
igual "$src/chicos" "$dst/copia"
echo "engine: both results equal their sources"
