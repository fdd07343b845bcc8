#!/usr/bin/env bash
# The compaction of a 4 GiB dynamic VHDX holding 1 GiB written and then
# zeroed, end to end as achicar_disco_virtual runs it (the list from the
# registry, wsl --shutdown, the share-mode-0 wait, elevation through the
# stand-in PowerShell, cmd.exe's pipeline into diskpart, the 700 ms log
# reader) beside the same qemu-img convert alone, in one hyperfine run.
# Each run starts from the same zeroed image (hyperfine --prepare).
# Usage: bench/compare/virtuales.sh <build folder with -DQUORVANE_BENCH=ON> [folder]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
base="${2:-/var/tmp}"
source "$(dirname "$0")/comun.sh"
carpeta_de_trabajo dir "$base"
mkdir -p "$dir/wsl" "$dir/tmp"
qemu-img create -q -f vhdx -o subformat=dynamic "$dir/base.vhdx" 4G
qemu-io -f vhdx -c 'write -P 0xab 0 1G' "$dir/base.vhdx" >/dev/null
qemu-io -f vhdx -c 'write -P 0 0 1G' "$dir/base.vhdx" >/dev/null
printf '{"C": {"carpeta": "/"}, "V": {"carpeta": "%s"}}' "$dir" > "$dir/unidades.json"
cat > "$dir/registro.json" <<JSON
{"HKEY_CURRENT_USER": {"claves": {"Software": {"claves": {"Microsoft": {"claves": {"Windows": {"claves":
 {"CurrentVersion": {"claves": {"Lxss": {"claves": {"{1}": {"valores": {
  "BasePath": {"tipo": "REG_SZ", "dato": "V:\\\\wsl"},
  "DistributionName": {"tipo": "REG_SZ", "dato": "Banco"}}}}}}}}}}}}}}}}
JSON
export QUORVANE_UNIDADES="$dir/unidades.json" QUORVANE_REGISTRO="$dir/registro.json" TMP='V:\tmp\'
preparar="cp --sparse=always $dir/base.vhdx $dir/wsl/ext4.vhdx"
$preparar
echo "before: $(stat -c %s "$dir/wsl/ext4.vhdx") bytes; ours: $("$build/bin/achicar_virtual" 'V:\wsl\ext4.vhdx')"
qemu-img check -q -f vhdx "$dir/wsl/ext4.vhdx" && echo "qemu-img check: no errors"
hyperfine -N --warmup 1 --runs 5 --prepare "$preparar" \
  "$build/bin/achicar_virtual 'V:\\wsl\\ext4.vhdx'" \
  "qemu-img convert -f vhdx -O vhdx -o subformat=dynamic $dir/wsl/ext4.vhdx $dir/wsl/nuevo.vhdx"
