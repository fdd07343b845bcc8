#!/usr/bin/env bash
# Peak memory of the whole volume-table read, bytes per record, on two NTFS
# images of 1,000,000 files in 1,000 folders: names of 7 characters
# ("f000123") and of 19 ("nombre-largof000123"). Each build given is run in
# alternated rounds on the same image, beside the floor (a plain C pread of
# the $MFT's runs, whose own peak is printed too), with the load average;
# every build's list of entries is compared byte for byte with the first's.
#   bench/compare/tabla_memoria.sh [runs] build-folder...   (built with -DQUORVANE_BENCH=ON)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
vueltas="${1:-3}"
shift || true
builds=()
for b in "${@:-$raiz/build-bench}"; do builds+=("$(cd "$b" && pwd)"); done
for b in "${builds[@]}"; do
  [[ -x "$b/bin/leer_tabla" ]] || { echo "falta $b/bin/leer_tabla: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
gen="${builds[0]}/bin/generar_ntfs"
source "$raiz/bench/compare/comun.sh"
necesita mkntfs
carga() { echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"; }
cc -O2 -o "$trabajo/pread" "$raiz/bench/compare/pread_tramos.c"
pico_kib() { python3 -c 'import resource,subprocess,sys; subprocess.run(sys.argv[1:],stdout=subprocess.DEVNULL,check=True); print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)' "$@"; }
for prefijo in "" nombre-largo; do
  img="$trabajo/v.img"
  rm -f "$img"
  truncate -s 4G "$img"
  mkntfs -F -q -Q -s 512 -c 4096 "$img" >/dev/null 2>&1
  for ((i = 0; i < 1000; i++)); do
    printf 'd\td%04d\nm\td%04d\t1000\t%d\t%s\n' "$i" "$i" "$(( (i % 2) * 100 ))" "$prefijo"
  done > "$trabajo/m.txt"
  "$gen" "$img" "$trabajo/m.txt" /dev/null
  printf '{"N": {"carpeta": "%s", "volumen": "%s", "sistema": "NTFS"}}' "$trabajo" "$img" > "$trabajo/u.json"
  export QUORVANE_UNIDADES="$trabajo/u.json"
  "${builds[0]}/bin/leer_tabla" N tramos > "$trabajo/tramos.txt"
  echo "== nombres de $(( ${#prefijo} + 7 )) caracteres"
  carga
  for ((v = 0; v < vueltas; v++)); do
    for b in "${builds[@]}"; do echo "$b: $("$b/bin/leer_tabla" N 2>&1 >/dev/null)"; done
    echo "pread de los tramos: pico_kib $(pico_kib "$trabajo/pread" "$img" "$trabajo/tramos.txt")"
  done
  carga
  "${builds[0]}/bin/leer_tabla" N volcar > "$trabajo/volcado0.txt" 2>/dev/null
  for b in "${builds[@]:1}"; do
    "$b/bin/leer_tabla" N volcar 2>/dev/null | cmp - "$trabajo/volcado0.txt" && echo "$b: las mismas entradas, byte a byte"
  done
done
