#!/usr/bin/env bash
# The installed-programs inventory, one hyperfine run (warm cache):
#   - the measuring pass of eight workers (its deadline lifted) over 100
#     program folders of 1,000,000 files in all, against du -sb
#     --apparent-size of the same folders (goal: at most 0.5x);
#   - beside it the whole `aplicaciones` on 1,000 Uninstall entries, 2,000
#     services, 200 UserAssist values and 500 Prefetch names.
#   bench/compare/apps.sh [build folder] [folders] [files]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
carpetas="${2:-100}"
archivos="${3:-1000000}"
[[ -x "$build/bin/medir_apps" ]] || { echo "falta $build/bin/medir_apps: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
source "$raiz/bench/compare/comun.sh"
necesita hyperfine du python3
mkdir -p "$trabajo/t/windows/System32/WindowsPowerShell/v1.0"
ln -s "$build/bin/windows/System32/WindowsPowerShell/v1.0/powershell.exe" \
  "$trabajo/t/windows/System32/WindowsPowerShell/v1.0/powershell.exe"
mapfile -t lista < <(python3 "$raiz/bench/compare/apps_generar.py" "$trabajo/t" "$trabajo/s" "$carpetas" "$archivos")
printf '{"C": {"carpeta": "%s/c"}, "T": {"carpeta": "%s/t"}}' "$trabajo" "$trabajo" > "$trabajo/u.json"
mkdir -p "$trabajo/c"
export QUORVANE_UNIDADES="$trabajo/u.json" QUORVANE_SYSTEMROOT="$trabajo/t/windows"
export QUORVANE_REGISTRO="$trabajo/s/registro.json" QUORVANE_RESPUESTAS="$trabajo/s/respuestas.json"
export QUORVANE_HERRAMIENTAS_LOG="$trabajo/herramientas.log"
hosts=()
for w in "${lista[@]}"; do hosts+=("$trabajo/t/${w#T:\\}"); done
hosts=("${hosts[@]//\\//}")
# Both sides must agree on the bytes before they are timed.
nuestro="$("$build/bin/medir_apps" carpetas "${lista[@]}")"
suyo="$(du -sbc --apparent-size "${hosts[@]}" | tail -1 | cut -f1)"
# du counts each folder itself (4096 bytes on ext4); the walk counts files only.
directorios="$(find "${hosts[@]}" -type d -printf '%s\n' | awk '{s+=$1} END {print s}')"
echo "medir_apps: $nuestro bytes; du: $suyo bytes, de ellos carpetas: $directorios"
[[ "$nuestro" == "$((suyo - directorios))" ]] || { echo "no coinciden" >&2; exit 1; }
echo "lista: $("$build/bin/medir_apps" lista) registros"
printf '%q ' "$build/bin/medir_apps" carpetas "${lista[@]}" > "$trabajo/nuestro.sh"
printf '%q ' du -sb --apparent-size "${hosts[@]}" > "$trabajo/du.sh"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 7 \
  -n "medir_apps (pasada de medida)" "bash '$trabajo/nuestro.sh' >/dev/null" \
  -n "du -sb --apparent-size" "bash '$trabajo/du.sh' >/dev/null" \
  -n "aplicaciones (1000 entradas)" "'$build/bin/medir_apps' lista >/dev/null"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
