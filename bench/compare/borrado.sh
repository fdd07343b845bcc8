#!/usr/bin/env bash
# The secure erase of a 2 GiB GPT image end to end (inventories, checks,
# elevation through the stand-in, clean all, verification) against
# dd of zeros with direct writes and a final flush, then wipefs -a.
# Each run starts from a fresh partition table (hyperfine --prepare).
# Usage: bench/compare/borrado.sh <build folder with -DQUORVANE_BENCH=ON>
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
source "$(dirname "$0")/comun.sh"
dir="$trabajo"
img="$dir/disco.img"
truncate -s 2G "$img"
tabla="printf 'label: gpt\n,512MiB,L\n,,L\n' | sfdisk -q $img"
sh -c "$tabla"
echo "[{\"numero\": 9, \"respaldo\": \"$img\", \"modelo\": \"Banco\", \"serie\": \"B1\", \"medio\": \"SSD\", \"bus\": \"SATA\"}]" \
  > "$dir/discos.json"
echo '{"HKEY_LOCAL_MACHINE": {"claves": {"SYSTEM": {"claves": {"CurrentControlSet": {"claves": {"Control": {"claves":
  {"Session Manager": {"claves": {"Memory Management": {}}}}}}}}}}}}' > "$dir/registro.json"
export QUORVANE_DISCOS="$dir/discos.json" QUORVANE_REGISTRO="$dir/registro.json" TMPDIR="$dir"
"$build/bin/borrar_disco" 9 Banco B1
cmp -n $((2 << 30)) "$img" /dev/zero && echo "erased: all zeros"
hyperfine -N --warmup 1 --runs 5 --prepare "sh -c \"$tabla\"" \
  "$build/bin/borrar_disco 9 Banco B1" \
  "sh -c 'dd if=/dev/zero of=$img bs=4M count=512 oflag=direct conv=fsync status=none && wipefs -a -q $img'"
