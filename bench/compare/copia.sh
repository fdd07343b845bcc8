#!/usr/bin/env bash
# The backup copy against the outside tools, one hyperfine run per case,
# through the web shell of the built program (curl on /ipc/copia_seguridad).
# Source on the work folder's file system (ext4), the destination drive a
# second ext4 (a loop-mounted image beside it, so every flush costs):
# 1. 200 files (4 GiB in all) against cp -a of the same files + sync;
# 2. 100,000 files of 4 KiB against rsync -a --fsync.
# The source is only read, so it is made once; each timed run starts from an
# empty destination. Afterwards one more backup of each is checked against
# its source with rsync --checksum, with no temporary name left and the
# source unchanged. `sync -f` flushes the destination's file system only, as
# our flushes do: the other builds' writes on the machine are not cp's cost.
# Needs root (mount). QUORVANE_COPIA_ANTES naming another build folder (the
# version before a change): its program makes the same backups in the same
# hyperfine runs, and its last backup is checked too.
# QUORVANE_COPIA_RONDAS=N: then N rounds of the big case alternated (ours,
# the build before if any, cp), each from an empty destination, times printed.
# Usage: bench/compare/copia.sh <build folder with -DQUORVANE_BENCH=ON> [total MiB] [small files] [runs of the small case] [folder of the image]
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
necesita hyperfine rsync curl mkfs.ext4 python3 sha256sum
carpeta_de_trabajo src "$base"
carpeta_de_trabajo img "$imagen"
mkdir -p "$src/d"
ext4_montado dst "$img" $(( total_mib + pequenos / 100 + 4096 ))
[ "$(stat -f -c %i "$src")" != "$(stat -f -c %i "$dst")" ] || { echo "need two file systems"; exit 1; }
echo "{\"C\": {\"carpeta\": \"/\"}, \"D\": {\"carpeta\": \"$src/d\", \"tipo\": \"fijo\"}, \"E\": {\"carpeta\": \"$dst\", \"tipo\": \"fijo\"}}" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
copias="$dst/Quorvane - copia de seguridad"

# guion_copiar SCRIPT: SCRIPT CARPETA FILES makes one backup of D:\CARPETA to
# E: through the web shell of base_url and token, every file copied.
guion_copiar() {
cat > "$1" <<FIN
curl -sf -X POST -H 'X-Quorvane-Token: $token' --data-binary "{\\"carpetas\\": [\\"D:\\\\\\\\\$1\\"], \\"destino\\": \\"E\\"}" '$base_url/ipc/copia_seguridad' -o "$src/respuesta.json"
grep -q "\"copiados\":\$2,.*\"fallidos\":\[\],.*\"cancelado\":false" "$src/respuesta.json"
FIN
}
# The build before's commands for hyperfine, if any.
antes_grandes=() antes_chicos=()
if [[ -n "${QUORVANE_COPIA_ANTES:-}" ]]; then
  # A data folder of its own: one instance of the program a data folder.
  mkdir -p "$trabajo/antes"
  XDG_CONFIG_HOME="$trabajo/antes" shell_web "$QUORVANE_COPIA_ANTES/bin/quorvane" salida-antes
  guion_copiar "$src/copiar_antes.sh"
  antes_grandes=(-n "copia_seguridad, before (web shell)" "sh $src/copiar_antes.sh Grandes 200")
  antes_chicos=(-n "copia_seguridad, before (web shell)" "sh $src/copiar_antes.sh Chicos $pequenos")
fi
shell_web "$build/bin/quorvane"
guion_copiar "$src/copiar.sh"
cat > "$src/vaciar.sh" <<FIN
rm -rf "$copias" "$dst/cp" "$dst/rs"
mkdir -p "$dst/cp"
sync -f "$dst"
FIN
# comprobar CARPETA FILES [SCRIPT]: one more backup (by SCRIPT, copiar.sh unless
# given), then the copy, the source and the temporaries checked.
comprobar() {
  sh "$src/vaciar.sh"
  (cd "$src/d/$1" && find . -type f -print0 | sort -z | xargs -0 sha256sum) > "$trabajo/suma.txt"
  sh "${3:-$src/copiar.sh}" "$1" "$2" || { echo "$1: the backup did not copy every file"; cat "$src/respuesta.json"; exit 1; }
  local hecha
  hecha="$(find "$copias" -mindepth 2 -maxdepth 2 -type d -name "$1")"
  [ -n "$hecha" ] && [ -z "$(rsync -rcni "$src/d/$1/" "$hecha/")" ] || { echo "$1: the copy differs"; exit 1; }
  [ -z "$(find "$copias" -name '*.quorvane-parte')" ] || { echo "$1: a temporary was left"; exit 1; }
  (cd "$hecha" && sha256sum --quiet -c "$trabajo/suma.txt") || { echo "$1: the copy differs from the sums"; exit 1; }
  (cd "$src/d/$1" && sha256sum --quiet -c "$trabajo/suma.txt") || { echo "$1: the source changed"; exit 1; }
  [ "$(find "$hecha" -type f | wc -l)" = "$2" ] || { echo "$1: not $2 files"; exit 1; }
}

# 1. 200 big files in four folders.
if (( total_mib > 0 )); then
tam=$(( total_mib * 1048576 / 200 ))
for i in $(seq -w 1 200); do
  mkdir -p "$src/d/Grandes/s$(( 10#$i % 4 ))"
  head -c "$tam" /dev/urandom > "$src/d/Grandes/s$(( 10#$i % 4 ))/f$i.bin"
done
sync
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/vaciar.sh" \
  -n "copia_seguridad (web shell)" "sh $src/copiar.sh Grandes 200" \
  "${antes_grandes[@]}" \
  -n "cp -a + sync" "sh -c 'cp -a $src/d/Grandes $dst/cp/ && sync -f $dst'"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
# cronometrar NAME COMMAND...: one run from an empty destination, its time printed.
cronometrar() {
  local nombre="$1" t0 t1
  shift
  sh "$src/vaciar.sh"
  t0="$(date +%s.%N)"
  "$@" >/dev/null
  t1="$(date +%s.%N)"
  printf '  %s: %.3f s\n' "$nombre" "$(echo "$t1 - $t0" | bc -l)"
}
for ((ronda = 1; ronda <= ${QUORVANE_COPIA_RONDAS:-0}; ronda++)); do
  echo "round $ronda (load $(cut -d ' ' -f 1 /proc/loadavg)):"
  cronometrar copia_seguridad sh "$src/copiar.sh" Grandes 200
  ((${#antes_grandes[@]} == 0)) || cronometrar "copia_seguridad, before" sh "$src/copiar_antes.sh" Grandes 200
  cronometrar "cp -a + sync" sh -c "cp -a $src/d/Grandes $dst/cp/ && sync -f $dst"
done
comprobar Grandes 200
((${#antes_grandes[@]} == 0)) || comprobar Grandes 200 "$src/copiar_antes.sh"
rm -rf "$src/d/Grandes"

fi

# 2. Many small files, 1,000 a folder.
if (( pequenos > 0 )); then
archivos_chicos "$src/d/Chicos" "$pequenos"
sync
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --runs "$corridas" --prepare "sh $src/vaciar.sh" \
  -n "copia_seguridad (web shell)" "sh $src/copiar.sh Chicos $pequenos" \
  "${antes_chicos[@]}" \
  -n "rsync -a --fsync" "rsync -a --fsync $src/d/Chicos/ $dst/rs/"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
comprobar Chicos "$pequenos"
((${#antes_chicos[@]} == 0)) || comprobar Chicos "$pequenos" "$src/copiar_antes.sh"
fi
echo "copia: both backups equal their sources"
