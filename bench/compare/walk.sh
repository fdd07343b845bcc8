#!/usr/bin/env bash
# Walks one generated tree (warm cache) three ways side by side: our size
# walk, gdu -n -p and du -s --apparent-size.
#   bench/compare/walk.sh [build folder] [folders] [files]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$raiz/build-bench}"
carpetas="${2:-100000}"
archivos="${3:-1000000}"
[[ -x "$build/bin/recorrer" ]] || { echo "falta $build/bin/recorrer: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "falta hyperfine" >&2; exit 2; }
# gdu is only for this comparison, never for CI.
command -v gdu >/dev/null || apt-get install -y -qq gdu >/dev/null

trabajo="$(mktemp -d)"
trap 'rm -rf "$trabajo"' EXIT
python3 "$raiz/tests/escaneo/arbol_referencia.py" "$trabajo/arbol" "$trabajo/ref.json" "$carpetas" "$archivos" >/dev/null
printf '{"C": {"carpeta": "%s/arbol/c"}, "D": {"carpeta": "%s/arbol/d"}}' "$trabajo" "$trabajo" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
"$build/bin/recorrer" 'C:\' 'D:\x'
hyperfine --warmup 2 --runs 7 \
  -n "recorrer" "'$build/bin/recorrer' 'C:\\' 'D:\\x'" \
  -n "gdu -n -p" "gdu -n -p '$trabajo/arbol' >/dev/null" \
  -n "du -s --apparent-size" "du -s --apparent-size '$trabajo/arbol' >/dev/null"
