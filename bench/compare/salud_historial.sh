#!/usr/bin/env bash
# One health-history update of a salud.json of 50 serials x 200 snapshots
# against `jq .` parsing the same file; then eight salud_disco answers at once
# with the stand-in PowerShell delayed 1 s on every script.
#   bench/compare/salud_historial.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
herramienta="$build/bin/historial_salud"
[[ -x "$herramienta" ]] || { echo "falta $herramienta: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
command -v hyperfine >/dev/null && command -v jq >/dev/null || { echo "faltan hyperfine o jq" >&2; exit 2; }

source "$raiz/bench/compare/comun.sh"
mkdir -p "$trabajo/base" "$trabajo/datos"
"$herramienta" generar "$trabajo/base"
ls -l "$trabajo/base/salud.json"
cp "$trabajo/base/salud.json" "$trabajo/datos/salud.json"

hyperfine --warmup 2 --runs 20 \
  --prepare "cp '$trabajo/base/salud.json' '$trabajo/datos/salud.json'" \
  -n "jq . > /dev/null" "jq . '$trabajo/datos/salud.json' > /dev/null" \
  -n "historial_salud actualizar" "'$herramienta' actualizar '$trabajo/datos'"

# Eight image disks; every PowerShell script answers after 1 s.
discos="["
for n in 0 1 2 3 4 5 6 7; do
  truncate -s 1M "$trabajo/d$n.img"
  discos+="{\"numero\":$n,\"respaldo\":\"$trabajo/d$n.img\",\"serie\":\"B$n\",\"medio\":\"SSD\"}"
  [[ $n -lt 7 ]] && discos+=","
done
echo "$discos]" > "$trabajo/discos.json"
cat > "$trabajo/respuestas.json" <<'FIN'
[{"herramienta": "powershell.exe", "contiene": ["Get-WinEvent"], "salida": "[]", "espera_ms": 1000},
 {"herramienta": "powershell.exe", "contiene": ["Get-StorageReliabilityCounter"], "salida": "{}", "espera_ms": 1000}]
FIN
# A fresh history, as on a machine checked for the first time; then the large
# one, where the eight rewrites of salud.json queue behind its lock.
for datos in ocho datos; do
  mkdir -p "$trabajo/$datos"
  for i in 1 2 3; do
    echo -n "$datos: "
    QUORVANE_DISCOS="$trabajo/discos.json" QUORVANE_RESPUESTAS="$trabajo/respuestas.json" \
      "$herramienta" ocho "$trabajo/$datos"
  done
done
