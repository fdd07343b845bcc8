#!/usr/bin/env bash
# The size walk cold on the machine's own disk with the default drive map
# (C: = /, no QUORVANE_UNIDADES), beside gdu -n -p and du -s: the walk as it
# chooses its threads (the disk's probe), with 3 and 8 threads fixed, and,
# with a second argument, a build from before that choice (the disk's
# rotating flag). The page cache is dropped before every run (echo 3 >
# /proc/sys/vm/drop_caches: the whole machine's, so needs root).
#   bench/compare/walk_frio.sh [build folder] [build before] [folders] [files per folder]   (-DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
antes="${2:-}"
carpetas="${3:-10000}"
por_carpeta="${4:-20}"
[[ -x "$build/bin/recorrer" ]] || { echo "falta $build/bin/recorrer: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
QUORVANE_BANCO_ROOT=necesario  # drop_caches
source "$raiz/bench/compare/comun.sh"
necesita hyperfine gdu
unset QUORVANE_UNIDADES
arbol="$trabajo/arbol"
python3 "$raiz/bench/compare/arbol_carpetas.py" "$arbol" "$carpetas" "$por_carpeta"
sync
disco="$(findmnt -n -o SOURCE --target "$arbol")"
echo "$arbol en $disco, rotacional: $(lsblk -d -n -o ROTA "$disco" 2>/dev/null || echo '?')"
w="C:${arbol//\//\\}"
"$build/bin/recorrer" "$w"
comandos=(-n "elegidos" "'$build/bin/recorrer' '$w' 2>/dev/null")
[[ -n "$antes" ]] && comandos+=(-n "antes, elegidos" "'$antes/bin/recorrer' '$w' 2>/dev/null")
for h in 3 8; do comandos+=(-n "$h hilos" "'$build/bin/recorrer' --hilos $h '$w' 2>/dev/null"); done
comandos+=(-n "gdu -n -p" "gdu -n -p '$arbol' >/dev/null" -n "du -s" "du -s --apparent-size '$arbol' >/dev/null")
echo "frío, carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --runs 5 --prepare "sync; echo 3 > /proc/sys/vm/drop_caches" "${comandos[@]}"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
