#!/usr/bin/env bash
# BLAKE3 of a 1 GiB file of random bytes (in the page cache), one thread: the
# in-tree hash with each kernel the processor has, against b3sum.
#   bench/compare/blake3_b3sum.sh [build folder] [MiB]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
mib="${2:-1024}"
[[ -x "$build/bin/b3_archivo" ]] || { echo "falta $build/bin/b3_archivo: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null && command -v b3sum >/dev/null || { echo "faltan hyperfine o b3sum" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$trabajo/datos.bin"
printf '{"B": {"carpeta": "%s"}}' "$trabajo" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
esperado="$(b3sum --no-names "$trabajo/datos.bin")"
nuestros=()
for k in avx512 avx2 sse41 portable; do
  h="$("$build/bin/b3_archivo" 'B:\datos.bin' "$k" 2>/dev/null)" || continue
  [[ "${h%% *}" == "$esperado" ]] || { echo "$k: $h, b3sum: $esperado" >&2; exit 1; }
  nuestros+=(-n "b3_archivo $k" "'$build/bin/b3_archivo' 'B:\\datos.bin' $k")
done
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 10 -N \
  -n "b3sum --no-mmap --num-threads 1" "b3sum --no-mmap --num-threads 1 '$trabajo/datos.bin'" \
  "${nuestros[@]}"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
