#!/usr/bin/env bash
# The surface test reading a 4 GiB image on ext4 whole, and a loop device over
# it (direct I/O to the image), in one hyperfine run each beside badblocks
# (read-only, 4 MiB a request) and dd with direct reads; ours in process and
# through the elevated copy's pipe. badblocks' read-only pass reads through
# the page cache (no O_DIRECT): the image's cached pages and the loop
# device's buffers are dropped before every run, for every reader.
# CPU seconds per GiB come from hyperfine's user and system times.
# Usage (root, for the loop device):
#   bench/compare/superficie.sh <build folder with -DQUORVANE_BENCH=ON> [folder on ext4] [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
base="${2:-/var/tmp}"
runs="${3:-3}"
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
carpeta_de_trabajo dir "$base"
loop=""
al_salir 'if [[ -n "$loop" ]]; then losetup -d "$loop" || true; fi'
img="$dir/disco.img"
# Written blocks (not a sparse file), so every read reaches the disk.
head -c 4G /dev/zero > "$img"
sync "$img"
loop="$(losetup -f --show -r --direct-io=on "$img")"
mkdir "$dir/datos"
printf '{"C": {"carpeta": "/"}, "V": {"carpeta": "%s"}}' "$dir" > "$dir/unidades.json"
printf '[{"numero": 1, "respaldo": "%s", "medio": "HDD", "serie": "IMAGEN"},
 {"numero": 2, "respaldo": "%s", "medio": "HDD", "serie": "LAZO"}]' "$img" "$loop" > "$dir/discos.json"
export QUORVANE_UNIDADES="$dir/unidades.json" QUORVANE_DISCOS="$dir/discos.json"
q="$build/bin/superficie_disco"
"$q" 1 'V:\datos' >/dev/null  # fails loudly here rather than inside hyperfine

for par in "1:$img:image on ext4" "2:$loop:loop device"; do
  IFS=: read -r n respaldo que <<<"$par"
  echo "== $que ($respaldo, 4 GiB)"
  hyperfine --runs "$runs" --style basic --export-json "$dir/h$n.json" \
    --prepare "dd if=$img iflag=nocache count=0 status=none; blockdev --flushbufs $loop" \
    -n "quorvane, in process" "QUORVANE_ELEVADO=1 $q $n 'V:\\datos'" \
    -n "quorvane, through the pipe" "$q $n 'V:\\datos'" \
    -n "badblocks -b 4096 -c 1024 -s" "badblocks -b 4096 -c 1024 -s $respaldo" \
    -n "dd bs=4M iflag=direct" "dd if=$respaldo of=/dev/null bs=4M iflag=direct status=none" >/dev/null
  python3 - "$dir/h$n.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
bb = r["badblocks -b 4096 -c 1024 -s"]["median"]
dd = r["dd bs=4M iflag=direct"]["median"]
print("%-30s %10s %10s %10s %14s" % ("reader", "median s", "÷ badblocks", "÷ dd", "CPU s per GiB"))
for nombre, x in r.items():
    cpu = (x["user"] + x["system"]) / 4
    print("%-30s %10.2f %10.3f %10.3f %14.3f" % (nombre, x["median"], x["median"] / bb, x["median"] / dd, cpu))
PY
done
