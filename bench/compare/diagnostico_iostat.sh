#!/usr/bin/env bash
# diagnosticar_disco end to end against iostat watching the same disk for the
# same time: the command samples 3.1 s, iostat reports for 3 s (this sysstat takes whole
# seconds only, so 1 s four times in place of 0.5 s seven times).
# The stand-in PowerShell answers the volume-security and event scripts at
# once. Usage: bench/compare/diagnostico_iostat.sh [build folder] [runs]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
veces="${2:-5}"
source "$raiz/bench/compare/comun.sh"
disco="$(df --output=source / | tail -1 | sed 's#/dev/##; s#p\?[0-9]*$##')"
echo "disk: $disco"
for i in $(seq "$veces"); do
  t0=$(date +%s.%N); iostat -x -d "$disco" 1 4 > /dev/null; t1=$(date +%s.%N)
  d=$("$build/bin/diagnosticar" C)
  printf 'iostat %.3f s   diagnosticar %s\n' "$(echo "$t1 - $t0" | bc)" "$d"
done
