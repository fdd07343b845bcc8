#!/usr/bin/env bash
# The volume-table rows on one NTFS image of 1,000,000 files, each pair side by
# side in one hyperfine run, with the load average around each:
#   1. whole read in process (leer_tabla) against the floor, a plain C pread
#      of the $MFT's own runs (and dd of the span from the first run);
#   2. terminal analysis with QUORVANE_MFT through the elevated copy (the
#      --mft pipe) against the same analysis run elevated, in process;
#   3. catch-ups of 1,000, 10,000 and 100,000 journal changes (half new files,
#      half deletions) merged into the saved copy (ponerse_al_dia) against a
#      whole read of the changed image and the floor, in one run each, so
#      that the catch-up's cost is seen to grow with the changes.
# Each pair's ratio of means is printed as "razón: ...".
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
cc -O2 -o "$trabajo/pread" "$raiz/bench/compare/pread_tramos.c"
piso=("$trabajo/pread" "$img" "$trabajo/tramos.txt")
# Mean of a hyperfine export's command named $2, and the ratio of two.
media() { python3 -c 'import json,sys; print(next(r["mean"] for r in json.load(open(sys.argv[1]))["results"] if r["command"] == sys.argv[2]))' "$1" "$2"; }
razon() { python3 -c 'import sys; print(f"{float(sys.argv[2]) / float(sys.argv[3]):.3f} x ({sys.argv[1]})")' "$1" "$2" "$3"; }
carga
hyperfine -N --warmup 2 --runs "$vueltas" --export-json "$trabajo/entera.json" \
  -n "leer_tabla" "'$build/bin/leer_tabla' N" \
  -n "pread de los tramos de la MFT" "${piso[*]}" \
  -n "dd de la MFT" "dd if='$img' of=/dev/null bs=8M iflag=skip_bytes,count_bytes skip=$desde count=$largo status=none"
echo "razón: $(razon "tabla entera / pread de los tramos" "$(media "$trabajo/entera.json" leer_tabla)" \
  "$(media "$trabajo/entera.json" "pread de los tramos de la MFT")")"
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

# The catch-ups: the copy saved after a first read, then for each size half
# new files and half deletions, and the matching journal. Each size starts
# from the first image and the first copy.
base="C:${trabajo//\//\\}\\datos"
"$build/bin/ponerse_al_dia" diario "$img" "$img"
"$build/bin/ponerse_al_dia" N "$base" primera
cp -r "$trabajo/datos" "$trabajo/guardado"
cp --sparse=always "$img" "$trabajo/viejo.img"
for cambios in 1000 10000 100000; do
  cp --sparse=always "$trabajo/viejo.img" "$img"
  mitad=$((cambios / 2))
  {
    printf 'd\tnuevos\nm\tnuevos\t%d\t100\n' "$mitad"
    for ((i = 0; i < mitad; i++)); do printf 'x\td%04d/f%06d\n' $(( i / 1000 )) $(( i % 1000 )); done
  } > "$trabajo/c.txt"
  "$build/bin/generar_ntfs" "$img" "$trabajo/c.txt" /dev/null
  "$build/bin/ponerse_al_dia" diario "$trabajo/viejo.img" "$img"
  echo "== $cambios cambios"
  carga
  # Each run starts from the first copy, flushed to the disk as a copy saved
  # by an earlier analysis is: the patch's flush then writes only its pages.
  hyperfine --warmup 1 --runs "$vueltas" --export-json "$trabajo/c$cambios.json" \
    --prepare "rm -rf '$trabajo/datos' && cp -r '$trabajo/guardado' '$trabajo/datos' && sync -f '$trabajo/datos/diario/N.bin'" \
    -n "cambios + fusión" "'$build/bin/ponerse_al_dia' N '$base' cambios" \
    -n "tabla entera" "'$build/bin/leer_tabla' N" \
    -n "pread de los tramos de la MFT" "${piso[*]}"
  carga
  j="$trabajo/c$cambios.json"
  echo "razón: $(razon "$cambios cambios / tabla entera" "$(media "$j" "cambios + fusión")" "$(media "$j" "tabla entera")")"
  echo "razón: $(razon "$cambios cambios / pread de los tramos" "$(media "$j" "cambios + fusión")" \
    "$(media "$j" "pread de los tramos de la MFT")")"
  echo "razón: $(razon "tabla entera / pread de los tramos" "$(media "$j" "tabla entera")" \
    "$(media "$j" "pread de los tramos de la MFT")")"
  rm -rf "$trabajo/datos" && cp -r "$trabajo/guardado" "$trabajo/datos"
  "$build/bin/ponerse_al_dia" N "$base" cambios
done
