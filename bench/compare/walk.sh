#!/usr/bin/env bash
# Walks one generated tree (warm cache) three ways side by side: our size
# walk, gdu -n -p and du -s --apparent-size; beside them the floor of the
# walk's kernel calls on one thread (recorrido_suelo.c).
#   bench/compare/walk.sh [build folder] [folders] [files] [build before]   (built with -DQUORVANE_BENCH=ON)
# With a fourth argument, that build's walk runs beside, on the same tree.
# Wall times depend on how busy the machine is: the load average is printed
# before and after, and hyperfine's user and system times show the CPU each
# command spent, which the load does not change much.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
carpetas="${2:-100000}"
archivos="${3:-1000000}"
antes="${4:-}"
[[ -x "$build/bin/recorrer" ]] || { echo "falta $build/bin/recorrer: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
source "$raiz/bench/compare/comun.sh"
necesita hyperfine gdu cc
python3 "$raiz/tests/escaneo/arbol_referencia.py" "$trabajo/arbol" "$trabajo/ref.json" "$carpetas" "$archivos" >/dev/null
# The walk's threads follow a probe of the disk's reads, but this tree's
# files are sparse and the probe reads none, so the drive's own word decides:
# the map names each drive's volume as an image not marked rotational, and
# the walk runs the processor count's threads this compares.
: > "$trabajo/c.img"
: > "$trabajo/d.img"
printf '{"C": {"carpeta": "%s/arbol/c", "volumen": "%s/c.img", "rotacional": false}, "D": {"carpeta": "%s/arbol/d", "volumen": "%s/d.img", "rotacional": false}}' \
  "$trabajo" "$trabajo" "$trabajo" "$trabajo" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
"$build/bin/recorrer" 'C:\' 'D:\x'
# The floor beside them: the walk's kernel calls on one thread and nothing
# else, without and with the stored attributes' read.
cc -O2 -o "$trabajo/suelo" "$raiz/bench/compare/recorrido_suelo.c"
"$trabajo/suelo" "$trabajo/arbol" atributos
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
comandos=(-n "recorrer" "'$build/bin/recorrer' 'C:\\' 'D:\\x' 2>/dev/null")
[[ -n "$antes" ]] && comandos+=(-n "recorrer antes" "'$antes/bin/recorrer' 'C:\\' 'D:\\x' 2>/dev/null")
hyperfine --warmup 2 --runs 7 "${comandos[@]}" \
  -n "gdu -n -p" "gdu -n -p '$trabajo/arbol' >/dev/null" \
  -n "du -s --apparent-size" "du -s --apparent-size '$trabajo/arbol' >/dev/null" \
  -n "suelo: statx" "'$trabajo/suelo' '$trabajo/arbol' statx >/dev/null" \
  -n "suelo: statx + listxattrat" "'$trabajo/suelo' '$trabajo/arbol' atributos >/dev/null"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bin/recorrer" 'C:\' 'D:\x'
# Peak memory a file, net of what the walk holds for an empty drive, beside
# gdu's peak on the same tree (max RSS from /usr/bin/time; ncdu 1 streams its
# export without holding the tree, so it is no peer here).
mkdir -p "$trabajo/vacio"
printf '{"C": {"carpeta": "%s/vacio", "volumen": "%s/c.img", "rotacional": false}}' "$trabajo" "$trabajo" > "$trabajo/u-vacio.json"
lleno=$("$build/bin/recorrer" 'C:\' 'D:\x' 2>&1 | sed -n 's/.*rss_max \([0-9]*\) KiB.*/\1/p')
vacio=$(QUORVANE_UNIDADES="$trabajo/u-vacio.json" "$build/bin/recorrer" 'C:\' 2>&1 | sed -n 's/.*rss_max \([0-9]*\) KiB.*/\1/p')
gdu_kib=$( { /usr/bin/time -f '%M' gdu -n -p "$trabajo/arbol" >/dev/null; } 2>&1 | tail -1)
echo "memoria: recorrer $lleno KiB (vacío $vacio KiB): $(( (lleno - vacio) * 1024 / archivos )) B netos por archivo; gdu $gdu_kib KiB"

