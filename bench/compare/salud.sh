#!/usr/bin/env bash
# The health records of real (or emulated) drives through the layer's live
# pages, side by side with `smartctl -j -a` of the same devices: the decoded
# values compared, then one hyperfine run of both. The stand-in PowerShell of
# the reliability counters is timed alone as well, to be taken off our time.
# Run by hand as root in the capture guest (QEMU with an emulated NVMe and
# SATA disk), never in the test run.
# Usage: bench/compare/salud.sh <build folder with -DQUORVANE_BENCH=ON> <block device>:<pages device> ...
#   e.g. bench/compare/salud.sh build-bench /dev/nvme0n1:/dev/nvme0 /dev/sda:/dev/sda
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
shift
[ "$#" -gt 0 ] || { echo "uso: $0 <build> <bloque>:<paginas> ..." >&2; exit 2; }
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
dir="$trabajo"

python3 - "$dir/discos.json" "$@" <<'PY'
import json, sys
salida, pares = sys.argv[1], sys.argv[2:]
lista = []
for i, par in enumerate(pares, start=1):
    bloque, paginas = par.split(':', 1)
    bus = 'NVMe' if 'nvme' in paginas else 'SATA'
    lista.append({'numero': i, 'respaldo': bloque, 'paginas': paginas, 'bus': bus})
json.dump(lista, open(salida, 'w'))
PY
export QUORVANE_DISCOS="$dir/discos.json" QUORVANE_ELEVADO=1

i=1
for par in "$@"; do
  paginas="${par#*:}"
  "$build/bin/registro_salud" "$i" > "$dir/nuestro$i.json"
  smartctl -j -a "$paginas" > "$dir/smartctl$i.json" || true
  python3 - "$dir/nuestro$i.json" "$dir/smartctl$i.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1])); s = json.load(open(sys.argv[2]))
dif = []
def igual(que, a, b):
    if a != b: dif.append(f'{que}: nuestro {a!r}, smartctl {b!r}')
if 'nvme_smart_health_information_log' in s:
    l = s['nvme_smart_health_information_log']
    for k, campo in (('critical_warning', 'aviso_critico_nvme'), ('available_spare', 'reserva_pct'),
                     ('available_spare_threshold', 'reserva_umbral_pct'), ('percentage_used', 'desgaste_pct'),
                     ('power_on_hours', 'horas_encendido'), ('unsafe_shutdowns', 'apagados_inseguros'),
                     ('media_errors', 'errores_medio'), ('num_err_log_entries', 'entradas_registro_errores'),
                     ('power_cycles', 'ciclos_encendido')):
        igual(k, r[campo], l[k])
    igual('temperature', r['temperatura'], l['temperature'])
    igual('data_units_read', r['bytes_leidos'], l['data_units_read'] * 512000)
    igual('data_units_written', r['bytes_escritos'], l['data_units_written'] * 512000)
else:
    tabla = s.get('ata_smart_attributes', {}).get('table', [])
    igual('filas', len(r['atributos']), len(tabla))
    for a, b in zip(r['atributos'], tabla):
        for k, campo in (('id', 'id'), ('value', 'actual'), ('worst', 'peor'), ('thresh', 'umbral')):
            igual(f"{b['id']}.{k}", a[campo], b.get(k))
        igual(f"{b['id']}.raw", a['crudo'], b['raw']['value'])
print(sys.argv[1], 'igual a smartctl' if not dif else '\n  '.join(['distinto:'] + dif))
PY
  i=$((i + 1))
done

guion="$(python3 -c 'import sys; print(sys.argv[1])' '$d=Get-PhysicalDisk')"
cmd=()
i=1
for par in "$@"; do
  cmd+=("$build/bin/registro_salud $i" "smartctl -j -a ${par#*:}")
  i=$((i + 1))
done
cmd+=("$build/bin/windows/System32/WindowsPowerShell/v1.0/powershell.exe -Command '$guion'")
hyperfine --warmup 3 --runs 20 -N -i "${cmd[@]}"
