#!/usr/bin/env bash
# Exact duplicates on one generated tree (warm cache), side by side: our walk
# plus duplicate step (bin/repetidos, 1 MiB minimum; also with the drive on a
# rotating disk) against jdupes -r -q -X size+=:1M, with rmlint and fdupes -r
# on the same tree beside them; then 2,200 files of one size against jdupes;
# then huellas.txt of 1,000,000 lines read and written back against sort -u of it.
#   bench/compare/duplicates.sh [build folder] [MiB of files]   (built with -DQUORVANE_BENCH=ON)
# Wall times depend on how busy the machine is: the load average is printed
# before and after.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
mib="${2:-4096}"
[[ -x "$build/bin/repetidos" ]] || { echo "falta $build/bin/repetidos: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
source "$raiz/bench/compare/comun.sh"
necesita hyperfine jdupes rmlint fdupes
# 1-64 MiB files: groups of 2-4 equal copies, files with equal samples and
# another middle, files alone of a shared size, hard links of some copies.
python3 - "$trabajo/arbol" "$mib" <<'PY'
import os, random, sys
raiz, total = sys.argv[1], int(sys.argv[2]) << 20
random.seed(23)
n = 0
def escribir(datos):
    global n
    carpeta = os.path.join(raiz, "d%02d" % (n % 37))
    os.makedirs(carpeta, exist_ok=True)
    ruta = os.path.join(carpeta, "f%05d.bin" % n)
    n += 1
    with open(ruta, "wb") as f:
        f.write(datos)
    return ruta
hecho = 0
while hecho < total:
    tam = random.randint(1, 64) << 20
    tam += random.randint(0, 4095)
    datos = os.urandom(tam)
    clase = random.random()
    if clase < 0.45:
        copias = random.randint(2, 4)
        rutas = [escribir(datos) for _ in range(copias)]
        if random.random() < 0.3:
            os.link(rutas[0], rutas[0] + ".enlace")
        hecho += copias * tam
    elif clase < 0.75:
        otro = bytearray(datos)
        otro[tam // 4] ^= 0xFF
        escribir(datos)
        escribir(bytes(otro))
        hecho += 2 * tam
    else:
        escribir(datos)
        escribir(os.urandom(tam))
        hecho += 2 * tam
PY
: > "$trabajo/c.img"
mkdir -p "$trabajo/h"
printf '{"C": {"carpeta": "%s/arbol", "volumen": "%s/c.img", "rotacional": false}, "H": {"carpeta": "%s/h"}}' \
  "$trabajo" "$trabajo" "$trabajo" > "$trabajo/u.json"
# The same drive as this machine's default map gives it when its disk reports
# rotating: the full reads go one file at a time.
printf '{"C": {"carpeta": "%s/arbol", "volumen": "%s/c.img", "rotacional": true}, "H": {"carpeta": "%s/h"}}' \
  "$trabajo" "$trabajo" "$trabajo" > "$trabajo/u-giratorio.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
du -sh --apparent-size "$trabajo/arbol"
cat "$trabajo/arbol"/*/* > /dev/null  # warm
"$build/bin/repetidos" 1 'C:\'
echo "jdupes: $(jdupes -r -q -X size+=:1M "$trabajo/arbol" | grep -c . ) rutas en grupos"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
# rmlint keeps an earlier output aside under a new name: each run starts without one.
hyperfine --warmup 1 --runs 5 --prepare "rm -f '$trabajo'/rmlint.fdupes*" \
  -n "repetidos" "'$build/bin/repetidos' 1 'C:\\'" \
  -n "repetidos, disco giratorio" "QUORVANE_UNIDADES='$trabajo/u-giratorio.json' '$build/bin/repetidos' 1 'C:\\'" \
  -n "jdupes -r -q -X size+=:1M" "jdupes -r -q -X size+=:1M '$trabajo/arbol' >/dev/null" \
  -n "rmlint" "cd '$trabajo' && rmlint -T df --size 1M -o fdupes:'$trabajo/rmlint.fdupes' '$trabajo/arbol'" \
  -n "fdupes -r -G 1048576" "fdupes -r -G 1048576 '$trabajo/arbol' >/dev/null"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"

# Many files of one size: 2,000 small files (1 MiB + 512 bytes) of other
# content, a tenth of them with one equal copy.
python3 "$raiz/bench/compare/iguales_generar.py" "$trabajo/iguales"
printf '{"C": {"carpeta": "%s/iguales", "volumen": "%s/c.img", "rotacional": false}}' "$trabajo" "$trabajo" > "$trabajo/u-iguales.json"
cat "$trabajo/iguales"/*/* > /dev/null  # warm
QUORVANE_UNIDADES="$trabajo/u-iguales.json" "$build/bin/repetidos" 1 'C:\'
echo "jdupes: $(jdupes -r -q -X size+=:1M "$trabajo/iguales" | grep -c . ) rutas en grupos"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 1 --runs 5 \
  -n "repetidos, 2,200 archivos de un tamaño" "QUORVANE_UNIDADES='$trabajo/u-iguales.json' '$build/bin/repetidos' 1 'C:\\'" \
  -n "jdupes -r -q -X size+=:1M" "jdupes -r -q -X size+=:1M '$trabajo/iguales' >/dev/null"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
rm -rf "$trabajo/iguales"

# The cache file alone: an empty drive, 1,000,000 records read and written back.
python3 - "$trabajo/h/huellas.txt" <<'PY'
import os, sys
with open(sys.argv[1], "w") as f:
    for i in range(1_000_000):
        h = os.urandom(64).hex()
        f.write("c:\\users\\ana\\carpeta %d\\archivo %d.bin\t%d\t%d\t%s\t%s\t305419896\t%d\n"
                % (i % 1000, i, 20971520 + i, 1700000000 + i, h[:64], h[64:], 1000 + i))
PY
cp "$trabajo/h/huellas.txt" "$trabajo/huellas.copia"
hyperfine --warmup 1 --runs 5 \
  -n "huellas.txt leído y escrito" "'$build/bin/repetidos' 1 --huellas 'H:\\huellas.txt' 'H:\\x'" \
  -n "sort -u" "sort -u '$trabajo/huellas.copia' -o '$trabajo/ordenado'"
wc -l "$trabajo/h/huellas.txt"
