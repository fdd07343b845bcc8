#!/usr/bin/env bash
# The activity sampler's disk rates beside iostat's for the same disk under a
# steady fio load (direct reads and writes at fixed rates) on an ext4 folder.
# The sampler pairs its 500 ms samples; this sysstat takes whole-second
# intervals only, so iostat -x runs at 1 s and the pairs are joined in twos.
# Medians of the per-second rates, MB/s (10^6 bytes; iostat's kB are 1,024).
# Usage: bench/compare/actividad_iostat.sh <build folder with -DQUORVANE_BENCH=ON> [folder on ext4] [seconds]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
base="${2:-/var/tmp}"
segundos="${3:-20}"
source "$(dirname "$0")/comun.sh"
carpeta_de_trabajo dir "$base"
carga=""
al_salir 'if [[ -n "$carga" ]]; then kill "$carga" 2>/dev/null || true; wait "$carga" 2>/dev/null || true; fi'
fuente="$(findmnt -no SOURCE -T "$dir")"
disco="$(lsblk -no PKNAME "$fuente" 2>/dev/null | head -1)"
[[ -n "$disco" ]] || disco="$(basename "$fuente")"
printf '{"C": {"carpeta": "/"}, "V": {"carpeta": "%s"}}' "$dir" > "$dir/unidades.json"
export QUORVANE_UNIDADES="$dir/unidades.json"

fio --name=carga --directory="$dir" --size=1G --rw=write --bs=1M --direct=1 --ioengine=io_uring >/dev/null
fio --name=carga --directory="$dir" --size=1G --rw=randrw --rwmixread=50 --bs=256k --direct=1 \
  --ioengine=io_uring --iodepth=4 --rate=40m,20m --time_based --runtime=$((segundos + 10)) >/dev/null &
carga=$!
sleep 3
iostat -d -x -y 1 "$segundos" "$disco" > "$dir/iostat.txt" &
vigia=$!
"$build/bin/velocidad_disco" tasas V: "$segundos" > "$dir/nuestro.txt"
wait "$vigia"
python3 - "$dir/iostat.txt" "$dir/nuestro.txt" "$disco" <<'PY'
import statistics, sys
cabecera, filas = None, []
for l in open(sys.argv[1]):
    c = l.split()
    if c and c[0].startswith("Device"):
        cabecera = c
    elif c and c[0] == sys.argv[3] and cabecera:
        filas.append((float(c[cabecera.index("rkB/s")]) * 1024 / 1e6, float(c[cabecera.index("wkB/s")]) * 1024 / 1e6))
pares = [tuple(map(float, l.split()[1:3])) for l in open(sys.argv[2]) if l.strip()]
nuestro = [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in zip(pares[0::2], pares[1::2])]
print("disk %s: %d iostat windows, %d sampler windows (from %d pairs)" % (sys.argv[3], len(filas), len(nuestro), len(pares)))
print("%-14s %12s %12s %8s" % ("MB/s, median", "sampler", "iostat", "ratio"))
for i, nombre in ((0, "read"), (1, "written")):
    q = statistics.median(x[i] for x in nuestro)
    s = statistics.median(x[i] for x in filas)
    print("%-14s %12.2f %12.2f %8.3f" % (nombre, q, s, q / s if s else float("nan")))
PY
