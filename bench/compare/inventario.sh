#!/usr/bin/env bash
# A fresh discos_fisicos (stand-in PowerShell start, inventory answer, drive
# queries) over 16 loop-backed image disks with recorded pages, against
# lsblk -J -b -O plus sfdisk -J of each device; then the cached answer.
# Needs root for the loop devices.
# Usage: bench/compare/inventario.sh <build folder with -DQUORVANE_BENCH=ON>
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
QUORVANE_BANCO_ROOT=necesario  # loop devices, mounts or raw disks
source "$(dirname "$0")/comun.sh"
dir="$trabajo"
loops=()
al_salir 'for l in "${loops[@]}"; do losetup -d "$l" || true; done'

python3 - "$dir" <<'PY'
import json, os, sys
d = sys.argv[1]
def nvme(sn, mn):
    p = bytearray(4096)
    p[4:24] = sn.ljust(20).encode(); p[24:64] = mn.ljust(40).encode(); p[64:72] = b'FW01    '
    p[266:268] = (343).to_bytes(2, 'little'); p[268:270] = (358).to_bytes(2, 'little')
    return bytes(p)
def ata(w76, w77, w217):
    p = bytearray(512)
    for w, v in ((0, 0x40), (76, w76), (77, w77), (217, w217)): p[2*w:2*w+2] = v.to_bytes(2, 'little')
    return bytes(p)
for i in range(1, 17):
    os.makedirs(f'{d}/p{i}')
    if i % 2: open(f'{d}/p{i}/nvme-identify.bin', 'wb').write(nvme(f'SERIE{i:04}', f'Modelo NVMe {i}'))
    else: open(f'{d}/p{i}/ata-identify.bin', 'wb').write(ata(0x000E, 0x0004, 1 if i % 4 else 7200))
PY

entradas="["
sep=""
for i in $(seq 1 16); do
  img="$dir/d$i.img"
  truncate -s 256M "$img"
  printf 'label: gpt\nsize=32MiB, type=U\nsize=16MiB, type=E3C9E316-0B5C-4DB8-817D-F92DF00215AE\ntype=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' |
    sfdisk -q "$img" >/dev/null
  l="$(losetup -f --show "$img")"
  loops+=("$l")
  if (( i % 2 )); then bus='"NVMe", "medio": "SSD", "pcie": {"actual": 4, "ancho": 4}'; else bus='"SATA"'; fi
  entradas+="$sep{\"numero\": $i, \"respaldo\": \"$l\", \"bus\": $bus, \"paginas\": \"$dir/p$i\"}"
  sep=","
done
echo "$entradas]" > "$dir/discos.json"
export QUORVANE_DISCOS="$dir/discos.json"

discos="$("$build/bin/inventario_discos" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')"
echo "disks in one answer: $discos"
lista="${loops[*]}"
hyperfine -N --warmup 2 --runs 20 --output=pipe \
  "$build/bin/inventario_discos" \
  "sh -c 'lsblk -J -b -O; for l in $lista; do sfdisk -J \$l; done'"
"$build/bin/inventario_discos" --cache 2000
