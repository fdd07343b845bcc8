#!/usr/bin/env bash
# The browsing commands beside the limit of a linear scan: grep -c -i over a
# text dump of the same names, and cat of the same arbol.bin (warm cache).
# Usage: bench/compare/resultados.sh <release build folder with -DQUORVANE_BENCH=ON>
set -euo pipefail
build="$(cd "${1:?release build folder}" && pwd)"
source "$(dirname "$0")/comun.sh"
datos="$trabajo"
"$build/bin/resultados_datos" "$datos"
uptime
# --output=pipe: GNU grep stops at the first match when its output is /dev/null.
hyperfine -N -i --output=pipe --warmup 3 --runs 20 \
  "grep -c -i cache $datos/carpetas.txt" \
  "grep -c -i zq9 $datos/carpetas.txt" \
  "grep -c -i vídeos-1 $datos/carpetas.txt" \
  "grep -c -i informes $datos/archivos.txt" \
  "cat $datos/arbol.bin"
"$build/bin/bench_resultados" --benchmark_min_time=1 --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
uptime
