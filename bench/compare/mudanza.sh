#!/usr/bin/env bash
# The new-disk move against the outside tools, one hyperfine run per case:
# 1. mudanza_pasar of three folders (2,000 files) through the web shell of the
#    built program, source on the work folder's file system (ext4), the new
#    drive a second ext4 (a loop-mounted image kept in /dev/shm), against
#    cp -a + sync + rm -rf of the same folders; the moved folders are then
#    checked with rsync --checksum against kept originals;
# 2. what mudanza_opciones measures of a drive of 1,000,000 files (tmpfs), by
#    bench/herramientas/opciones_mudanza, against du -sb --apparent-size of its
#    top-level folders; both totals are compared.
# Needs root (mount).
# Usage: bench/compare/mudanza.sh <build folder with -DQUORVANE_BENCH=ON> [MiB] [files of the measured drive]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
mib="${2:-4096}"
muchos="${3:-1000000}"
base="${TMPDIR:-/var/tmp}"
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
necesita hyperfine rsync curl mkfs.ext4 python3 du
carpeta_de_trabajo src "$base"
carpeta_de_trabajo img /dev/shm
mkdir -p "$img/m" "$img/medir"
truncate -s $(( mib * 2 + 2048 ))M "$img/e.img"
mkfs.ext4 -q -F "$img/e.img"
mount -o loop "$img/e.img" "$img/m"
al_salir "umount '$img/m'"
dst="$img/m"
echo "{\"C\": {\"carpeta\": \"/\"}, \"D\": {\"carpeta\": \"$src/d\", \"tipo\": \"fijo\"}, \"E\": {\"carpeta\": \"$dst\", \"tipo\": \"fijo\"}, \"M\": {\"carpeta\": \"$img/medir\", \"tipo\": \"fijo\"}}" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"

# 1. Three folders remade from hard links of kept originals before each run.
mkdir -p "$src/orig"
python3 - "$src/orig" "$mib" <<'PY'
import os, sys
raiz, mib = sys.argv[1], int(sys.argv[2])
tam = mib * 1048576 // 2000
for i in range(2000):
    d = os.path.join(raiz, ("Fotos", "Videos", "Trabajo")[i % 3], "s%02d" % (i % 10))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%04d.bin" % i), "wb") as f:
        f.write(os.urandom(tam))
PY
shell_web "$build/bin/quorvane"
cat > "$src/pasar.sh" <<FIN
curl -sf -X POST -H 'X-Quorvane-Token: $token' --data-binary '{"carpetas": ["D:\\\\Fotos", "D:\\\\Videos", "D:\\\\Trabajo"], "destino": "E:", "modo": "mover"}' '$base_url/ipc/mudanza_pasar' -o "$src/respuesta.json"
python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); sys.exit(0 if [p["estado"] for p in r["pasos"]] == ["hecho"] * 3 else 1)' "$src/respuesta.json"
FIN
cat > "$src/rehacer.sh" <<FIN
rm -rf "$src/d" "$dst/Quorvane - mudanza" "$dst/cp"
mkdir -p "$src/d" "$dst/cp"
cp -al "$src/orig/Fotos" "$src/orig/Videos" "$src/orig/Trabajo" "$src/d/"
sync
FIN
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/rehacer.sh" \
  -n "mudanza_pasar (web shell)" "sh $src/pasar.sh" \
  -n "cp -a + sync + rm -rf" "sh -c 'cp -a $src/d/Fotos $src/d/Videos $src/d/Trabajo $dst/cp/ && sync && rm -rf $src/d/Fotos $src/d/Videos $src/d/Trabajo'"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
sh "$src/rehacer.sh"
sh "$src/pasar.sh"
for c in Fotos Videos Trabajo; do
  [ -z "$(rsync -nai --checksum -O "$src/orig/$c/" "$dst/Quorvane - mudanza/D - $c/")" ] || { echo "$c differs"; exit 1; }
  [ -L "$src/d/$c" ] || { echo "no junction left for $c"; exit 1; }
done
rm -rf "$src/orig" "$src/d" "$dst/Quorvane - mudanza" "$dst/cp"

# 2. A drive of many small files in 10 top-level folders (each over the 1 MiB
#    below which a folder is not offered).
python3 - "$img/medir" "$muchos" <<'PY'
import os, sys
raiz, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(raiz, "c%d" % (i % 10), "s%03d" % (i % 997))
    if i < 10 * 997:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%d" % i), "wb") as f:
        f.write(b"x" * (16 + i % 7))
PY
hyperfine -N --warmup 1 --runs 5 \
  -n "opciones (measure)" "$build/bin/opciones_mudanza M" \
  -n "du -sb --apparent-size" "sh -c 'du -sb --apparent-size $img/medir/* > /dev/null'"
ours="$("$build/bin/opciones_mudanza" M | awk '{s += $1} END {print s}')"
theirs="$(du -sb --apparent-size "$img"/medir/* | awk '{s += $1} END {print s}')"
dirs="$(find "$img/medir" -mindepth 1 -type d | wc -l)"
# du counts each folder's own size too (4096 on tmpfs... its st_size): take it out.
folders_bytes="$(find "$img/medir" -mindepth 1 -type d -printf '%s\n' | awk '{s += $1} END {print s}')"
[ "$ours" = "$(( theirs - folders_bytes ))" ] || { echo "measures differ: $ours against $theirs less $folders_bytes of $dirs folders"; exit 1; }
echo "mudanza: both results checked"
