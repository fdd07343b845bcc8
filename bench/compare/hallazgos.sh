#!/usr/bin/env bash
# Times the findings run's list-driven steps and final assembly over 300,000
# items with 20,000 kept copies against `sort -f -u` of a text dump of the
# same paths (goal: at most twice its time). `armar_hallazgos generar` shows
# the part of our time spent only building the input in memory.
#   bench/compare/hallazgos.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
herramienta="$build/bin/armar_hallazgos"
[[ -x "$herramienta" ]] || { echo "falta $herramienta: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "falta hyperfine" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
# E: holds the analysis's empty folders, whose times the run reads.
mkdir -p "$trabajo/e"
printf '{"C": {"carpeta": "/"}, "E": {"carpeta": "%s", "tipo": "fijo"}}' "$trabajo/e" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
"$herramienta" carpetas
"$herramienta" volcar "$trabajo/rutas.txt"
wc -l -c "$trabajo/rutas.txt"
"$herramienta" armar
echo "carga antes: $(cut -d' ' -f1-3 /proc/loadavg)"

# sort in the C locale: byte order with ASCII case folding, its fastest form.
hyperfine --warmup 2 --runs 15 \
  -n "sort -f -u" "LC_ALL=C sort -f -u '$trabajo/rutas.txt' > /dev/null" \
  -n "armar_hallazgos armar" "'$herramienta' armar 2> /dev/null" \
  -n "armar_hallazgos generar" "'$herramienta' generar"
echo "carga después: $(cut -d' ' -f1-3 /proc/loadavg)"
