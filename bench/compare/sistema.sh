#!/usr/bin/env bash
# Times the model, leftover and driver finders over stores of 100,000 files
# each against `du -s --apparent-size` of the same folders (goal: at most half
# its time). Each tool run prints what it found to the error output once.
#   bench/compare/sistema.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
herramienta="$build/bin/buscar_sistema"
[[ -x "$herramienta" ]] || { echo "falta $herramienta: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "falta hyperfine" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
python3 "$raiz/bench/compare/generar_sistema.py" "$trabajo/c"
printf '{"C": {"carpeta": "%s", "tipo": "fijo"}}' "$trabajo/c" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
unset HF_HUB_CACHE HF_HOME XDG_CACHE_HOME OLLAMA_MODELS APPDATA ProgramData
export USERPROFILE='C:\Users\u' LOCALAPPDATA='C:\Users\u\AppData\Local' SystemRoot='C:\Windows'
modelos="$trabajo/c/Users/u/.cache/huggingface/hub"
restos="$trabajo/c/Users/u/AppData/Local"
drivers="$trabajo/c/Windows/System32/DriverStore/FileRepository"
for o in modelos restos drivers; do "$herramienta" "$o"; done
for d in "$modelos" "$restos" "$drivers"; do echo "$(find "$d" -type f | wc -l) archivos en $d"; done
echo "carga antes: $(cut -d' ' -f1-3 /proc/loadavg)"

hyperfine --warmup 2 --runs 10 \
  -n "du modelos" "du -s --apparent-size '$modelos' > /dev/null" \
  -n "buscar_sistema modelos" "'$herramienta' modelos 2> /dev/null" \
  -n "du restos" "du -s --apparent-size '$restos' > /dev/null" \
  -n "buscar_sistema restos" "'$herramienta' restos 2> /dev/null" \
  -n "du drivers" "du -s --apparent-size '$drivers' > /dev/null" \
  -n "buscar_sistema drivers" "'$herramienta' drivers 2> /dev/null"
echo "carga después: $(cut -d' ' -f1-3 /proc/loadavg)"
