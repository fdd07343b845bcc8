#!/usr/bin/env bash
# The executor's `mover` of 200 files (4 GiB in all) to a second file system
# (tmpfs), side by side in one hyperfine run with cp of the same files and a
# sync; then the same move within one file system, where the new names must
# be the old inodes (a link: no file data read).
# Usage: bench/compare/move.sh <build folder with -DQUORVANE_BENCH=ON> [total MiB]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
total_mib="${2:-4096}"
base="${TMPDIR:-/var/tmp}"
source "$(dirname "$0")/comun.sh"
carpeta_de_trabajo src "$base"
carpeta_de_trabajo otro /dev/shm
[ "$(stat -f -c %i "$src")" != "$(stat -f -c %i "$otro")" ] || { echo "need two file systems"; exit 1; }
mkdir -p "$src/datos" "$src/mismo" "$otro/e" "$otro/cp"
tam=$(( total_mib * 1048576 / 200 ))
for i in $(seq -w 1 200); do head -c "$tam" /dev/urandom > "$src/datos/f$i.bin"; done
echo "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"$src\"}, \"E\": {\"carpeta\": \"$otro/e\"}, \"M\": {\"carpeta\": \"$src/mismo\"}}" \
  > "$src/unidades.json"
export QUORVANE_UNIDADES="$src/unidades.json"
movidos="$otro/e/Quorvane - movido desde T/datos"
# Put the files back before each timed run (not timed), and empty cp's target.
cat > "$src/volver.sh" <<FIN
if [ -d "$movidos" ]; then mv "$movidos"/* "$src/datos/"; rm -rf "$otro/e/Quorvane - movido desde T"; fi
rm -rf "$otro/cp"/*
sync
FIN
hyperfine -N --warmup 1 --runs 5 --prepare "sh $src/volver.sh" \
  -n mover "$build/bin/mover_archivos 'T:\datos' E:" \
  -n "cp + sync" "sh -c 'cp $src/datos/* $otro/cp/ && sync'"
sh "$src/volver.sh"

# One file system: every moved file keeps its inode.
ls -i "$src/datos" | sort -k2 > "$src/antes"
"$build/bin/mover_archivos" 'T:\datos' M:
ls -i "$src/mismo/Quorvane - movido desde T/datos" | sort -k2 > "$src/despues"
if cmp -s "$src/antes" "$src/despues"; then echo "one file system: 200 links, no data copied"; else echo "one file system: inodes changed"; exit 1; fi
