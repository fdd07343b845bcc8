#!/usr/bin/env bash
# The archive screen's commands against the outside tools, through the web
# shell of the built program (curl on /ipc/...), one hyperfine run per case:
# 1. archivo_buscar of two words over an index of 50 archived folders holding
#    10,000,000 names in all (written in the archiving's own form by
#    archivo_generar.py, their drive away), against grep -F -i of one word
#    piped into grep -F -i of the other over a plain dump of the same full
#    paths; the hits are then checked to be grep's lines, in the same order;
# 2. archivo_devolver of a folder of 4 GiB in 200 files, archived (by the
#    archiving itself) to a second ext4 (a loop-mounted image), back to the
#    work folder's file system, against mv of the same archived tree plus
#    sync; the folder put back is then checked with diff -r against a kept
#    original, and the archive, the note and the record gone.
# Needs root (mount). The generator takes 20 minutes on a loaded machine: with
# QUORVANE_ARCHIVO_HECHO naming a folder that holds its archivo.json and
# volcado.txt (archivo_generar.py INDICE VOLCADO 50 200000), those are used.
# QUORVANE_ARCHIVO_ANTES: see the search below.
# Usage: bench/compare/archivo.sh <build folder with -DQUORVANE_BENCH=ON> [folders] [names each] [MiB] [files] [folder of the image]
# (the image in /dev/shm keeps the disk's share to the source and its copy).
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
carpetas="${2:-50}"
nombres="${3:-200000}"
mib="${4:-4096}"
archivos="${5:-200}"
base="${TMPDIR:-/var/tmp}"
imagen="${6:-$base}"
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
QUORVANE_BANCO_ROOT=necesario  # loop device, mount
source "$(dirname "$0")/comun.sh"
necesita hyperfine curl jq grep diff mkfs.ext4 python3
carpeta_de_trabajo src "$base"
carpeta_de_trabajo img "$imagen"
mkdir -p "$img/m" "$src/t"
truncate -s $(( mib * 2 + 2048 ))M "$img/e.img"
mkfs.ext4 -q -F "$img/e.img"
mount -o loop "$img/e.img" "$img/m"
al_salir "umount '$img/m'"
dst="$img/m"
t="$src/t"
echo "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"$t\", \"tipo\": \"fijo\"}, \"E\": {\"carpeta\": \"$dst\", \"tipo\": \"fijo\", \"etiqueta\": \"Copias\"}}" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
datos="$XDG_CONFIG_HOME/com.quorvane.app"
mkdir -p "$datos"

# web PROGRAM SCRIPT: the program's web shell started (stopped on exit) and
# SCRIPT written: SCRIPT COMMAND JSON OUTPUT, one call that fails on the
# command's refusal (422).
web() {
  local salida="$trabajo/salida-$(basename "$2").txt" url base_url token _
  QUORVANE_NAVEGADOR=ninguno ASAN_OPTIONS=detect_leaks=0 "$1" >"$salida" 2>/dev/null &
  al_salir "kill $!"
  for _ in $(seq 600); do grep -q '?t=' "$salida" && break; sleep 0.1; done
  url="$(head -n 1 "$salida")"
  base_url="${url%%/\?t=*}"
  token="$(curl -s -X POST -H "X-Quorvane-Codigo: ${url##*\?t=}" "$base_url/sesion" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"
  cat > "$2" <<FIN
curl -sf -X POST -H 'X-Quorvane-Token: $token' --data-binary "\$2" '$base_url/ipc/'"\$1" -o "\$3"
FIN
}
web "$build/bin/quorvane" "$src/pedir.sh"

# 1. The search. The names' drive (E:) holds no archive yet: every record is away.
if [[ -n "${QUORVANE_ARCHIVO_HECHO:-}" ]]; then
  cp "$QUORVANE_ARCHIVO_HECHO/archivo.json" "$datos/archivo.json"
  cp "$QUORVANE_ARCHIVO_HECHO/volcado.txt" "$src/volcado.txt"
  ambas="$(grep -F -i factura "$src/volcado.txt" | grep -c -F -i verano)"
else
  ambas="$(python3 "$raiz/bench/compare/archivo_generar.py" "$datos/archivo.json" "$src/volcado.txt" "$carpetas" "$nombres")"
fi
echo "index: $(stat -c %s "$datos/archivo.json") bytes; dump: $(stat -c %s "$src/volcado.txt") bytes, $(wc -l < "$src/volcado.txt") paths; both words: $ambas"
(( ambas > 0 && ambas < 500 )) || { echo "the words must match 1 to 499 paths, not $ambas"; exit 1; }
# With QUORVANE_ARCHIVO_ANTES naming another build (the version before a
# change), its program searches a copy of the same index in the same run.
antes=()
if [[ -n "${QUORVANE_ARCHIVO_ANTES:-}" ]]; then
  mkdir -p "$trabajo/antes/com.quorvane.app"
  cp "$datos/archivo.json" "$trabajo/antes/com.quorvane.app/"
  XDG_CONFIG_HOME="$trabajo/antes" web "$QUORVANE_ARCHIVO_ANTES/bin/quorvane" "$src/pedir_antes.sh"
  antes=(-n "archivo_buscar, before (web shell)"
    "sh $src/pedir_antes.sh archivo_buscar '{\"texto\": \"factura verano\"}' $src/aciertos_antes.json")
fi
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg); grep in LC_ALL=${LC_ALL:-} LANG=${LANG:-}"
hyperfine -N --warmup 2 --runs 10 \
  -n "archivo_buscar (web shell)" "sh $src/pedir.sh archivo_buscar '{\"texto\": \"factura verano\"}' $src/aciertos.json" \
  "${antes[@]}" \
  -n "grep -F -i | grep -F -i" "sh -c 'grep -F -i factura $src/volcado.txt | grep -F -i verano > $src/grep.txt'"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
sh "$src/pedir.sh" archivo_buscar '{"texto": "factura verano"}' "$src/aciertos.json"
if ((${#antes[@]})); then
  cmp "$src/aciertos.json" "$src/aciertos_antes.json" || { echo "the build before gives other hits"; exit 1; }
  rm -rf "$trabajo/antes/com.quorvane.app/archivo.json"
fi
grep -F -i factura "$src/volcado.txt" | grep -F -i verano > "$src/grep.txt"
[ "$(jq length "$src/aciertos.json")" = "$(wc -l < "$src/grep.txt")" ] || { echo "hit counts differ"; exit 1; }
cmp <(jq -r '.[].ruta' "$src/aciertos.json") "$src/grep.txt" || { echo "hits differ from grep's lines"; exit 1; }
[ "$(jq '[.[] | select(.conectado)] | length' "$src/aciertos.json")" = 0 ] || { echo "a hit of an away drive is connected"; exit 1; }
echo "search: $(wc -l < "$src/grep.txt") hits, the same lines as grep's"
rm -f "$src/volcado.txt" "$src/grep.txt" "$datos/archivo.json"

# 2. The put-back. The folder is archived once, by the archiving; the archived
# tree is kept as hard links on E: and the records and the note as copies, so
# each run starts from the same archived state.
python3 - "$t/viejo" "$archivos" "$mib" <<'PY'
import os, sys
raiz, n, mib = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tam = mib * 1048576 // n
for i in range(n):
    d = os.path.join(raiz, "d%02d" % (i % 10))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%03d.bin" % i), "wb") as f:
        f.write(os.urandom(tam))
PY
cp -al "$t/viejo" "$src/orig"
"$build/bin/archivar_carpeta" archivar 'T:\viejo' E: 'C:'"$(echo "$datos" | tr / '\\')"
lugar="$dst/Quorvane - Archivo/T/viejo"
[ -d "$lugar" ] && [ ! -e "$t/viejo" ] || { echo "the archiving did not leave its archive"; exit 1; }
id="$(jq -r '.[0].id' "$datos/archivo.json")"
mkdir -p "$src/estado"
cp "$datos/archivo.json" "$dst/Quorvane - Archivo/catalogo.json" "$t"/viejo\ \(*\).txt "$src/estado/"
cp -al "$lugar" "$dst/guardado"
cat > "$src/rehacer.sh" <<FIN
rm -rf "$t/viejo" "$dst/Quorvane - Archivo/T"
mkdir -p "$dst/Quorvane - Archivo/T"
cp -al "$dst/guardado" "$lugar"
cp "$src/estado/archivo.json" "$datos/archivo.json"
cp "$src/estado/catalogo.json" "$dst/Quorvane - Archivo/catalogo.json"
cp "$src/estado/"viejo\ \(*\).txt "$t/"
sync
FIN
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/rehacer.sh" \
  -n "archivo_devolver (web shell)" "sh $src/pedir.sh archivo_devolver '{\"id\": \"$id\"}' $src/devuelto.json" \
  -n "mv + sync" "sh -c 'mv \"$lugar\" $t/viejo && sync'"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
sh "$src/rehacer.sh"
sh "$src/pedir.sh" archivo_devolver "{\"id\": \"$id\"}" "$src/devuelto.json"
diff -r "$src/orig" "$t/viejo" || { echo "the folder put back differs"; exit 1; }
[ ! -e "$dst/Quorvane - Archivo/T" ] && [ -d "$dst/Quorvane - Archivo" ] ||
  { echo "the archive is still there, or the archive folder went"; exit 1; }
! ls "$t"/viejo\ \(*\).txt 2>/dev/null || { echo "the note is still there"; exit 1; }
[ "$(jq length "$datos/archivo.json")" = 0 ] && [ "$(jq length "$dst/Quorvane - Archivo/catalogo.json")" = 0 ] ||
  { echo "the record is still there"; exit 1; }
[ "$(jq '.carpetas | length' "$src/devuelto.json")" = 0 ] || { echo "the listing still shows it"; exit 1; }
rm -rf "$src/orig" "$t/viejo" "$dst/guardado"
echo "archivo: both results checked"
