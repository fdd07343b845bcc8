#!/usr/bin/env bash
# files_identical of two equal files (4 GiB by default, in the page cache)
# against cmp, side by side in one hyperfine run.
#   bench/compare/iguales_cmp.sh [build folder] [MiB]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
mib="${2:-4096}"
[[ -x "$build/bin/archivos_iguales" ]] || { echo "falta $build/bin/archivos_iguales: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null && command -v cmp >/dev/null || { echo "faltan hyperfine o cmp" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$trabajo/a.bin"
cp "$trabajo/a.bin" "$trabajo/b.bin"  # a second file, not a link: both are read
printf '{"B": {"carpeta": "%s"}}' "$trabajo" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
cmp "$trabajo/a.bin" "$trabajo/b.bin"
"$build/bin/archivos_iguales" 'B:\a.bin' 'B:\b.bin' || { echo "archivos_iguales: distintos" >&2; exit 1; }
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 10 -N \
  -n "cmp" "cmp '$trabajo/a.bin' '$trabajo/b.bin'" \
  -n "archivos_iguales" "'$build/bin/archivos_iguales' 'B:\\a.bin' 'B:\\b.bin'"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
