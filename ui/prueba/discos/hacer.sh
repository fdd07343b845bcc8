#!/usr/bin/env bash
# hacer.sh [quorvane]: rebuilds ../salud.json, the preview's disk list and
# health answers, with the program's own --salud over the fixture disks:
# an NVMe system disk (GPT: EFI + C:), a SATA hard disk (D:) and a USB stick
# (E:), all image files in a temporary folder.
set -euo pipefail
aqui="$(cd "$(dirname "$0")" && pwd)"
programa="${1:-$aqui/../../../build-pruebas/bin/quorvane}"
t="$(mktemp -d)"
trap 'rm -rf "$t"' EXIT
truncate -s 256M "$t/sys.img"; truncate -s 128M "$t/hdd.img"; truncate -s 64M "$t/usb.img"
printf 'label: gpt\nstart=2048, size=32768, type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B\nstart=34816, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' | sfdisk -q "$t/sys.img"
printf 'label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n' | sfdisk -q "$t/hdd.img"
printf 'label: dos\nstart=2048, type=7\n' | sfdisk -q "$t/usb.img"
python3 "$aqui/paginas.py" "$t/p0"
mkdir -p "$t/d" "$t/e"
cat > "$t/unidades.json" <<J
{"C": {"carpeta": "/", "disco": {"numero": 0, "imagen": "$t/sys.img", "desplazamiento": 17825792}},
 "D": {"carpeta": "$t/d", "etiqueta": "Datos", "sistema": "NTFS", "disco": {"numero": 1, "imagen": "$t/hdd.img", "desplazamiento": 1048576}},
 "E": {"carpeta": "$t/e", "etiqueta": "USB", "disco": {"numero": 2, "imagen": "$t/usb.img", "desplazamiento": 1048576}}}
J
cat > "$t/discos.json" <<J
[{"numero": 0, "respaldo": "$t/sys.img", "modelo": "Samsung SSD 980 1TB", "serie": "S64DNX0R123456", "firmware": "3B4QFXO7",
  "bus": "NVMe", "medio": "SSD", "descarte": true, "windows": true, "paginas": "$t/p0",
  "pcie": {"actual": 3, "ancho": 4, "maximo": 4, "ancho_maximo": 4}},
 {"numero": 1, "respaldo": "$t/hdd.img", "modelo": "ST2000DM008-2FR102", "serie": "ZFL0A1B2", "firmware": "0001", "bus": "SATA", "medio": "HDD", "rpm": 7200},
 {"numero": 2, "respaldo": "$t/usb.img", "modelo": "SanDisk Ultra USB 3.0", "serie": "", "bus": "USB", "medio": "SSD"}]
J
HOME="$t" QUORVANE_UNIDADES="$t/unidades.json" QUORVANE_DISCOS="$t/discos.json" "$programa" --salud "$t/salud.json"
cp "$t/salud.json" "$aqui/../salud.json"
