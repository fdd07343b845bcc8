#!/usr/bin/env bash
# `quien_escribe` with 1,000 extra live processes (sleepers) beside one
# `pidstat -d` sample of every process (sysstat reads the same /proc files).
# Each call must stay under 50 ms.
# Usage: bench/compare/escritores.sh <build folder with -DQUORVANE_BENCH=ON> [processes]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
n="${2:-1000}"
source "$(dirname "$0")/comun.sh"
dormidos=()
al_salir 'for p in "${dormidos[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true'
for ((i = 0; i < n; i++)); do sleep 600 & dormidos+=($!); done
echo "processes now: $(ls -d /proc/[0-9]* 2>/dev/null | wc -l)"
"$build/bin/quien_escribe_muestra" 50 > "$trabajo/quien_escribe.txt"
python3 - "$trabajo/quien_escribe.txt" <<'PY'
import statistics, sys
filas = [l.split() for l in open(sys.argv[1]) if l.strip()]
ms = [float(f[1]) for f in filas]
print("quien_escribe over %s processes, %d calls: median %.2f ms, max %.2f ms" % (filas[-1][0], len(ms), statistics.median(ms), max(ms)))
PY
hyperfine -N --warmup 3 --runs 30 \
  "$build/bin/quien_escribe_muestra una" \
  "pidstat -d"
