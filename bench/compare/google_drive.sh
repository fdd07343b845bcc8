#!/usr/bin/env bash
# A folder moved out of the Google Drive backup against the outside tools,
# one hyperfine run per case, through the web shell of the built program
# (curl on /ipc/mover_carpeta_respaldo; "D:\Respaldo" backed up, as a Drive
# database in the run's own LOCALAPPDATA says). Source on the work folder's
# file system (ext4), the destination drive a second ext4 (a loop-mounted
# image beside it, so every flush costs):
# 1. 200 files (4 GiB in all) against mv of the same tree + sync;
# 2. 100,000 files of 4 KiB against rsync -a --fsync --remove-source-files.
# The source is remade from hard links of kept originals before each run
# (not timed). Afterwards one more move of each is checked against the kept
# originals with rsync --checksum: the source gone, no temporary or marker
# left. `sync -f` flushes the destination's file system only, as our flushes
# do: the other builds' writes on the machine are not mv's cost.
# Needs root (mount).
# Usage: bench/compare/google_drive.sh <build folder with -DQUORVANE_BENCH=ON> [total MiB] [small files] [runs of the small case] [folder of the image]
# A case of 0 files or MiB is left out.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
total_mib="${2:-4096}"
pequenos="${3:-100000}"
corridas="${4:-3}"
base="${TMPDIR:-/var/tmp}"
imagen="${5:-$base}"
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
necesita hyperfine rsync curl mkfs.ext4 python3 sqlite3
carpeta_de_trabajo src "$base"
carpeta_de_trabajo img "$imagen"
mkdir -p "$src/d/Respaldo" "$src/orig"
ext4_montado dst "$img" $(( total_mib + pequenos / 100 + 4096 ))
[ "$(stat -f -c %i "$src")" != "$(stat -f -c %i "$dst")" ] || { echo "need two file systems"; exit 1; }
echo "{\"C\": {\"carpeta\": \"/\"}, \"D\": {\"carpeta\": \"$src/d\", \"tipo\": \"fijo\"}, \"E\": {\"carpeta\": \"$dst\", \"tipo\": \"fijo\"}}" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
# What Google Drive for desktop keeps of its backed-up folders.
mkdir -p "$HOME/.local/share/Google/DriveFS"
sqlite3 "$HOME/.local/share/Google/DriveFS/root_preference_sqlite.db" \
  "create table roots (id integer primary key, root_path, last_seen_absolute_path); insert into roots (root_path) values ('D:\\Respaldo');"
movidos="$dst/Quorvane - movido"

shell_web "$build/bin/quorvane"

# mover.sh CARPETA FILES: D:\Respaldo\CARPETA moved to E:, every file moved.
cat > "$src/mover.sh" <<FIN
curl -sf -X POST -H 'X-Quorvane-Token: $token' --data-binary "{\\"origen\\": \\"D:\\\\\\\\Respaldo\\\\\\\\\$1\\", \\"destino\\": \\"E\\"}" '$base_url/ipc/mover_carpeta_respaldo' -o "$src/respuesta.json"
grep -q "\"archivos\":\$2,.*\"fallidos\":\[\],\"sin_borrar\":\[\],\"cancelado\":false,\"pausado\":false" "$src/respuesta.json"
FIN
# rehacer.sh CARPETA: the source again, the destinations empty.
cat > "$src/rehacer.sh" <<FIN
rm -rf "$src/d/Respaldo/\$1" "$movidos" "$dst/mv" "$dst/rs"
mkdir -p "$dst/mv"
cp -al "$src/orig/\$1" "$src/d/Respaldo/"
sync -f "$dst"
sync -f "$src"
FIN
# comprobar CARPETA FILES: one more move, then the destination and the source checked.
comprobar() {
  sh "$src/rehacer.sh" "$1"
  sh "$src/mover.sh" "$1" "$2" || { echo "$1: the move did not move every file"; cat "$src/respuesta.json"; exit 1; }
  [ -z "$(rsync -rcni "$src/orig/$1/" "$movidos/$1/")" ] || { echo "$1: the moved folder differs"; exit 1; }
  [ ! -e "$src/d/Respaldo/$1" ] || { echo "$1: the move left its source"; exit 1; }
  [ -z "$(find "$movidos" -name '*.quorvane-parte' -o -name 'Quorvane - copia a medias.txt')" ] ||
    { echo "$1: a temporary or the marker was left"; exit 1; }
  [ "$(find "$movidos/$1" -type f | wc -l)" = "$2" ] || { echo "$1: not $2 files"; exit 1; }
}

# 1. 200 big files in four folders.
if (( total_mib > 0 )); then
tam=$(( total_mib * 1048576 / 200 ))
for i in $(seq -w 1 200); do
  mkdir -p "$src/orig/Grandes/s$(( 10#$i % 4 ))"
  head -c "$tam" /dev/urandom > "$src/orig/Grandes/s$(( 10#$i % 4 ))/f$i.bin"
done
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/rehacer.sh Grandes" \
  -n "mover_carpeta_respaldo (web shell)" "sh $src/mover.sh Grandes 200" \
  -n "mv + sync" "sh -c 'mv $src/d/Respaldo/Grandes $dst/mv/ && sync -f $dst'"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
comprobar Grandes 200
rm -rf "$src/orig/Grandes" "$movidos"

fi

# 2. Many small files, 1,000 a folder.
if (( pequenos > 0 )); then
archivos_chicos "$src/orig/Chicos" "$pequenos"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --runs "$corridas" --prepare "sh $src/rehacer.sh Chicos" \
  -n "mover_carpeta_respaldo (web shell)" "sh $src/mover.sh Chicos $pequenos" \
  -n "rsync -a --fsync --remove-source-files" "rsync -a --fsync --remove-source-files $src/d/Respaldo/Chicos/ $dst/rs/"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
comprobar Chicos "$pequenos"
fi
echo "google_drive: both moves equal their originals"
