#!/usr/bin/env bash
# Archiving against the outside tools, in one hyperfine run per case:
# 1. a folder of 1 GiB in 50,000 files, source on the work folder's file system
#    (ext4), archived to a second ext4 (a loop-mounted image kept in /dev/shm,
#    so its flushes cost what a journal's do without filling the disk) against
#    cp -a + sync + rm -rf of the same folder; the archive is then checked with
#    rsync --checksum against a kept original;
# 2. the index update: 50 records of 200,000 names each in archivo.json, one
#    record more, against jq -c '. + $r' on the same file; both outputs are
#    checked to be the same JSON.
# Needs root (mount).
# Usage: bench/compare/archive.sh <build folder with -DQUORVANE_BENCH=ON> [files] [MiB]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
archivos="${2:-50000}"
mib="${3:-1024}"
base="${TMPDIR:-/var/tmp}"
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
necesita hyperfine rsync jq mkfs.ext4 python3
carpeta_de_trabajo src "$base"
carpeta_de_trabajo img /dev/shm
mkdir -p "$img/m" "$src/datos"
truncate -s $(( mib * 2 + 2048 ))M "$img/e.img"
mkfs.ext4 -q -F "$img/e.img"
mount -o loop "$img/e.img" "$img/m"
al_salir "umount '$img/m'"
dst="$img/m"
echo "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"$src\"}, \"E\": {\"carpeta\": \"$dst\", \"tipo\": \"fijo\"}}" > "$src/unidades.json"
export QUORVANE_UNIDADES="$src/unidades.json"

# 1. The folder, remade from hard links of a kept original before each run.
python3 - "$src/orig" "$archivos" "$mib" <<'PY'
import os, sys
raiz, n, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tam = mib * 1048576 // n
for i in range(n):
    d = os.path.join(raiz, "d%03d" % (i % 200), "s%02d" % (i % 7))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%06d.bin" % i), "wb") as f:
        f.write(os.urandom(tam))
PY
cat > "$src/rehacer.sh" <<FIN
rm -rf "$src/viejo" "$dst/Quorvane - Archivo" "$dst/cp" "$src/datos/archivo.json" "$src/viejo (archivada en E).txt"
cp -al "$src/orig" "$src/viejo"
sync
FIN
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/rehacer.sh" \
  -n archivar "$build/bin/archivar_carpeta archivar 'T:\viejo' E: 'T:\datos'" \
  -n "cp -a + sync + rm -rf" "sh -c 'cp -a $src/viejo $dst/cp && sync && rm -rf $src/viejo'"
sh "$src/rehacer.sh"
"$build/bin/archivar_carpeta" archivar 'T:\viejo' E: 'T:\datos'
[ -z "$(rsync -nai --checksum -O "$src/orig/" "$dst/Quorvane - Archivo/T/viejo/")" ] || { echo "the archive differs"; exit 1; }
[ ! -e "$src/viejo" ] || { echo "the archive left its source"; exit 1; }
[ "$(jq length "$src/datos/archivo.json")" = 1 ] || { echo "no record"; exit 1; }
rm -rf "$src/orig" "$dst/Quorvane - Archivo"

# 2. The index: 50 records of 200,000 names, and one more.
python3 - "$src/datos/archivo.json" "$src/nuevo.json" <<'PY'
import json, sys
def pack(nombres):
    nombres = sorted(n.replace("\t", " ").replace("\n", " ").replace("\r", " ") for n in nombres)
    out, antes = [], ""
    for n in nombres:
        k = 0
        while k < min(len(antes), len(n)) and antes[k] == n[k]:
            k += 1
        out.append("%d\t%s\n" % (k, n[k:]))
        antes = n
    return "".join(out)
def record(i):
    nombres = ["carpeta %03d\\sub %02d\\foto_%06d.jpg" % (j % 300, j % 17, (j * 7919 + i) % 1000003) for j in range(200000)]
    return {"id": "%x-%08x" % (1765700000 + i, i), "origen": "C:\\Users\\Usuario\\Fotos %d" % i,
            "destino": "E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Fotos %d" % i, "raiz_disco": "E:\\",
            "disco": "Copias (E:)", "fecha": 1765700000 + i, "bytes": 123456789 * i, "archivos": 200000,
            "dejado": "nota", "nombres": pack(nombres), "truncado": False}
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write(json.dumps([record(i) for i in range(50)], separators=(",", ":"), ensure_ascii=False))
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write(json.dumps([record(50)], separators=(",", ":"), ensure_ascii=False))
PY
cp "$src/datos/archivo.json" "$src/indice-antes.json"
echo "index: $(stat -c %s "$src/indice-antes.json") bytes"
cat > "$src/rehacer-indice.sh" <<FIN
cp "$src/indice-antes.json" "$src/datos/archivo.json"
FIN
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/rehacer-indice.sh" \
  -n "archivo.json + 1" "$build/bin/archivar_carpeta indice 'T:\datos' 'T:\nuevo.json'" \
  -n "jq -c '. + \$r'" "sh -c \"jq -c --slurpfile r $src/nuevo.json '. + \\\$r[0]' $src/indice-antes.json > $src/jq.json\""
sh "$src/rehacer-indice.sh"
"$build/bin/archivar_carpeta" indice 'T:\datos' 'T:\nuevo.json'
jq -c --slurpfile r "$src/nuevo.json" '. + $r[0]' "$src/indice-antes.json" > "$src/jq.json"
cmp "$src/datos/archivo.json" <(python3 -c "import json,sys; print(json.dumps(json.load(open(sys.argv[1])),separators=(',',':'),ensure_ascii=False),end='')" "$src/jq.json") ||
  { echo "the index differs from jq's"; exit 1; }
echo "archive: both results checked"
