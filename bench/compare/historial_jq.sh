#!/usr/bin/env bash
# Times one journal update (lock, load, merge, save) of a 50 MB historial.json
# against `jq .` merely parsing and printing the same file.
#   bench/compare/historial_jq.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
herramienta="$build/bin/historial_fusion"
[[ -x "$herramienta" ]] || { echo "falta $herramienta: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null && command -v jq >/dev/null || { echo "faltan hyperfine o jq" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
mkdir -p "$trabajo/base" "$trabajo/datos"
"$herramienta" generar "$trabajo/base"
ls -l "$trabajo/base/historial.json"
cp "$trabajo/base/historial.json" "$trabajo/datos/historial.json"

# Each run of ours starts from the same file, so both sides read equal bytes.
hyperfine --warmup 2 --runs 10 \
  --prepare "cp '$trabajo/base/historial.json' '$trabajo/datos/historial.json'" \
  -n "jq . > /dev/null" "jq . '$trabajo/datos/historial.json' > /dev/null" \
  -n "historial_fusion fusionar" "'$herramienta' fusionar '$trabajo/datos'"
