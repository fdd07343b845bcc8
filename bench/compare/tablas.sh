#!/usr/bin/env bash
# The volume-table rows on one NTFS image of 1,000,000 files, each pair side by
# side in one hyperfine run, with the load average around each:
#   1. whole read in process (leer_tabla) against dd of the same $MFT bytes;
#   2. terminal analysis with QUORVANE_MFT through the elevated copy (the
#      --mft pipe) against the same analysis run elevated, in process;
#   3. catch-up of 10,006 journal changes merged into the saved copy
#      (ponerse_al_dia) against a whole read of the changed image.
#   bench/compare/tablas.sh [build folder] [runs] [folders of 1,000 files]   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
vueltas="${2:-8}"
carpetas="${3:-1000}"
for h in leer_tabla ponerse_al_dia generar_ntfs quorvane quorvane-herramienta; do
  [[ -x "$build/bin/$h" ]] || { echo "falta $build/bin/$h: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
command -v hyperfine >/dev/null && command -v mkntfs >/dev/null || { echo "faltan hyperfine o ntfs-3g" >&2; exit 2; }
carga() { echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"; }

source "$raiz/bench/compare/comun.sh"
img="$trabajo/v.img"
truncate -s 4G "$img"
mkntfs -F -q -Q -s 512 -c 4096 "$img" >/dev/null 2>&1
for ((i = 0; i < carpetas; i++)); do
  printf 'd\td%04d\nm\td%04d\t1000\t%d\n' "$i" "$i" "$(( (i % 2) * 100 ))"
done > "$trabajo/m.txt"
"$build/bin/generar_ntfs" "$img" "$trabajo/m.txt" /dev/null
printf '{"C": {"carpeta": "/"}, "N": {"carpeta": "%s", "volumen": "%s", "sistema": "NTFS"}}' "$trabajo" "$img" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
read -r desde largo tramos < <("$build/bin/leer_tabla" N ubicar)
echo "MFT: desde $desde, $largo bytes, $tramos tramos"
"$build/bin/leer_tabla" N

# The floor: the $MFT's own runs, each read with pread in 8 MiB requests
# (dd above reads one span from the first run's start, which need not be
# the table's bytes).
"$build/bin/leer_tabla" N tramos > "$trabajo/tramos.txt"
echo "tramos: $(wc -l < "$trabajo/tramos.txt"), $(awk '{s += $2} END {print s}' "$trabajo/tramos.txt") bytes"
cat > "$trabajo/pread.py" <<'PY'
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
buf = bytearray(8 << 20)
vista = memoryview(buf)
for linea in open(sys.argv[2]):
    desde, largo = map(int, linea.split())
    while largo > 0:
        n = os.preadv(fd, [vista[:min(largo, len(buf))]], desde)
        if n <= 0:
            sys.exit("lectura corta")
        desde += n
        largo -= n
PY
carga
hyperfine -N --warmup 2 --runs "$vueltas" \
  -n "leer_tabla" "'$build/bin/leer_tabla' N" \
  -n "pread de los tramos de la MFT" "python3 '$trabajo/pread.py' '$img' '$trabajo/tramos.txt'" \
  -n "python3 -c pass (el arranque del anterior)" "python3 -c pass" \
  -n "dd de la MFT" "dd if='$img' of=/dev/null bs=8M iflag=skip_bytes,count_bytes skip=$desde count=$largo status=none"
carga

# The terminal analysis: its own home, the stand-in PowerShell that starts the
# elevated copy, and the tables asked for.
mkdir -p "$trabajo/home"
analisis=(env HOME="$trabajo/home" XDG_CONFIG_HOME="$trabajo/home/.config" XDG_DATA_HOME="$trabajo/home/.local/share"
          QUORVANE_SYSTEMROOT="$build/bin/windows" QUORVANE_MFT=1)
"${analisis[@]}" QUORVANE_TRAZA=1 "$build/bin/quorvane" analizar 'N:\' 2>&1 >/dev/null | grep -a "tabla" || true
"${analisis[@]}" QUORVANE_TRAZA=1 QUORVANE_ELEVADO=1 "$build/bin/quorvane" analizar 'N:\' 2>&1 >/dev/null | grep -a "tabla" || true
carga
hyperfine -N --warmup 1 --runs "$vueltas" \
  -n "analizar por la copia elevada (--mft)" "${analisis[*]} '$build/bin/quorvane' analizar 'N:\\'" \
  -n "analizar elevado, en proceso" "${analisis[*]} QUORVANE_ELEVADO=1 '$build/bin/quorvane' analizar 'N:\\'"
carga

# The catch-up: the copy saved after a first read, 5,000 new files and 5,000
# deletions, and the matching journal.
base="C:${trabajo//\//\\}\\datos"
"$build/bin/ponerse_al_dia" diario "$img" "$img"
"$build/bin/ponerse_al_dia" N "$base" primera
cp -r "$trabajo/datos" "$trabajo/guardado"
cp --sparse=always "$img" "$trabajo/viejo.img"
{
  printf 'd\tnuevos\nm\tnuevos\t5000\t100\n'
  for ((i = 0; i < 5000; i++)); do printf 'x\td%04d/f%06d\n' $(( i / 1000 )) $(( i % 1000 )); done
} > "$trabajo/c.txt"
"$build/bin/generar_ntfs" "$img" "$trabajo/c.txt" /dev/null
"$build/bin/ponerse_al_dia" diario "$trabajo/viejo.img" "$img"
carga
hyperfine --warmup 1 --runs "$vueltas" \
  --prepare "rm -rf '$trabajo/datos' && cp -r '$trabajo/guardado' '$trabajo/datos'" \
  -n "cambios + fusión" "'$build/bin/ponerse_al_dia' N '$base' cambios" \
  -n "tabla entera" "'$build/bin/leer_tabla' N"
carga
rm -rf "$trabajo/datos" && cp -r "$trabajo/guardado" "$trabajo/datos"
"$build/bin/ponerse_al_dia" N "$base" cambios
