#!/usr/bin/env bash
# The speed test on an ext4 folder mapped as V:, medians of 3 runs beside fio
# (--direct=1 --ioengine=io_uring --size=512M) with the same access patterns;
# then the time of one activity sample with 2,000 extra sleeping processes.
# Usage: bench/compare/velocidad.sh <build folder with -DQUORVANE_BENCH=ON> [folder on ext4]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
base="${2:-/var/tmp}"
source "$(dirname "$0")/comun.sh"
carpeta_de_trabajo dir "$base"
durmientes=()
al_salir 'for p in "${durmientes[@]}"; do kill "$p" 2>/dev/null || true; done'
mkdir "$dir/v"
printf '{"C": {"carpeta": "/"}, "V": {"carpeta": "%s"}}' "$dir/v" > "$dir/unidades.json"
export QUORVANE_UNIDADES="$dir/unidades.json"

mediana() { sort -g | sed -n 2p; }
nuestro=()
for i in 1 2 3; do nuestro+=("$("$build/bin/velocidad_disco" prueba V: 512)"); done
q_w="$(printf '%s\n' "${nuestro[@]}" | awk '{print $1}' | mediana)"
q_r="$(printf '%s\n' "${nuestro[@]}" | awk '{print $2}' | mediana)"
q_a="$(printf '%s\n' "${nuestro[@]}" | awk '{print $3}' | mediana)"

fio_bw() {  # MB/s (10^6) of one fio job
  fio --name=v --directory="$dir/v" --direct=1 --ioengine=io_uring --size=512M "$@" --output-format=json |
    python3 -c 'import json,sys; j=json.load(sys.stdin)["jobs"][0]; k="write" if j["write"]["io_bytes"] else "read"; print("%.2f" % (j[k]["bw_bytes"]/1e6))'
}
f_w=(); f_r=(); f_a=()
for i in 1 2 3; do
  # The file laid down first, as the speed test's own unmeasured pass does:
  # the measured pass overwrites allocated blocks in both.
  fio_bw --rw=write --bs=1M --iodepth=8 >/dev/null
  f_w+=("$(fio_bw --rw=write --bs=1M --iodepth=8 --sync=1 --fsync_on_close=1)")
  f_r+=("$(fio_bw --rw=read --bs=1M --iodepth=8)")
  f_a+=("$(fio_bw --rw=randread --bs=4k --iodepth=1 --runtime=3 --time_based)")
  rm -f "$dir/v"/v.*
done
m_w="$(printf '%s\n' "${f_w[@]}" | mediana)"
m_r="$(printf '%s\n' "${f_r[@]}" | mediana)"
m_a="$(printf '%s\n' "${f_a[@]}" | mediana)"
printf '%-28s %12s %12s %8s\n' "figure (MB/s, median of 3)" "quorvane" "fio" "ratio"
for fila in "sequential write:$q_w:$m_w" "sequential read:$q_r:$m_r" "random 4 KiB read:$q_a:$m_a"; do
  IFS=: read -r n q f <<<"$fila"
  printf '%-28s %12s %12s %8s\n' "$n" "$q" "$f" "$(python3 -c "print('%.2f' % ($q/$f))")"
done

antes="$("$build/bin/velocidad_disco" muestra 20)"
for i in $(seq 1 2000); do sleep 300 & durmientes+=("$!"); done
despues="$("$build/bin/velocidad_disco" muestra 20)"
echo "one sample (ms, processes): before $antes; with 2,000 more sleeping: $despues (goal under 50 ms)"
