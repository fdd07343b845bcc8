#!/usr/bin/env bash
# The second analysis of an unchanged user profile (warm cache), side by side
# with gdu -n -p of the same folders: `quorvane analizar C:\ --json` with the
# content-hash cache in QUORVANE_HUELLAS, after one analysis that filled it.
# Beside them the same analysis without the variable, which the terminal
# then runs without a cache (every candidate whose samples match is read whole).
# The profile: about 20,000 files, small ones in AppData and Documents,
# pictures, tagged songs and videos made by ffmpeg, and big downloads with
# equal copies, so the duplicate, media and version steps all have work.
#   bench/compare/repetir_analisis.sh [build folder] [files]   (Release build)
# Wall times depend on how busy the machine is: the load average is printed
# before and after.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
archivos="${2:-20000}"
[[ -x "$build/bin/quorvane" ]] || { echo "falta $build/bin/quorvane" >&2; exit 2; }
source "$raiz/bench/compare/comun.sh"
necesita hyperfine gdu ffmpeg
c="$trabajo/c"
perfil="$c/Users/ana"
mkdir -p "$perfil/Music" "$perfil/Videos" "$perfil/Pictures"
# Media first (ffmpeg): 300 pictures, 120 songs with tags, 6 videos.
ffmpeg -loglevel error -f lavfi -i testsrc2=size=1280x960:rate=1 -frames:v 300 -q:v 3 "$perfil/Pictures/IMG_%04d.jpg"
for i in $(seq 1 120); do
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=$((200 + i * 7)):duration=60" -c:a libmp3lame -b:a 320k \
    -metadata artist="Artista $((i % 20))" -metadata title="Canción $((i % 90))" "$perfil/Music/pista $i.mp3"
done
for i in $(seq 1 6); do
  ffmpeg -loglevel error -f lavfi -i "testsrc2=size=1280x720:rate=30" -t 20 -c:v libx264 -preset ultrafast -b:v 12M \
    "$perfil/Videos/VID_2024010$i.mp4"
done
cp "$perfil/Videos/VID_20240101.mp4" "$perfil/Videos/VID_20240101 (copia).mp4"
python3 - "$perfil" "$archivos" <<'PY'
import os, random, shutil, sys
perfil, total = sys.argv[1], int(sys.argv[2])
random.seed(48)
hechos = sum(len(f) for _, _, f in os.walk(perfil))
def escribir(ruta, datos):
    os.makedirs(os.path.dirname(ruta), exist_ok=True)
    with open(ruta, "wb") as f:
        f.write(datos)
# Downloads: 30 big files of 20-50 MiB, 12 of them with one or two equal copies,
# 8 with an equal size and other content, dated installers among them.
dl = os.path.join(perfil, "Downloads")
for i in range(30):
    tam = (random.randint(20, 50) << 20) + random.randint(0, 4095)
    ruta = os.path.join(dl, "instalador_2023-0%d-1%d_v%d.zip" % (i % 9 + 1, i % 10, i) if i % 5 == 0 else "descarga %d.bin" % i)
    datos = os.urandom(tam)
    escribir(ruta, datos)
    hechos += 1
    if i < 12:
        for k in range(1 + i % 2):
            escribir(os.path.join(perfil, "Documents", "copias", "descarga %d (%d).bin" % (i, k)), datos)
            hechos += 1
    elif i < 20:
        otro = bytearray(datos)
        otro[len(otro) // 3] ^= 0x5A
        escribir(os.path.join(perfil, "Desktop", "parecido %d.bin" % i), bytes(otro))
        hechos += 1
# The rest: small files, most in AppData caches, some in Documents.
n = 0
while hechos < total:
    if n % 4 == 0:
        ruta = os.path.join(perfil, "Documents", "proyecto %d" % (n % 60), "notas %d.txt" % n)
    else:
        ruta = os.path.join(perfil, "AppData", "Local", "Programa %d" % (n % 25), "Cache", "%02x" % (n % 200), "e%06d" % n)
    escribir(ruta, os.urandom(random.randint(200, 24000)))
    hechos += 1
    n += 1
PY
: > "$trabajo/c.img"
mkdir -p "$trabajo/h"
printf '{"C": {"carpeta": "%s", "volumen": "%s/c.img", "rotacional": false}, "H": {"carpeta": "%s/h"}}' \
  "$c" "$trabajo" "$trabajo" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json" QUORVANE_HUELLAS='H:\huellas.txt' HOME="$perfil"
echo "perfil: $(find "$c" -type f | wc -l) archivos, $(du -sh --apparent-size "$c" | cut -f1)"
find "$c" -type f -print0 | xargs -0 cat > /dev/null  # warm
echo "primer análisis (llena huellas.txt):"
/usr/bin/time -f "%e s, %M KB" "$build/bin/quorvane" analizar 'C:\' --json - > "$trabajo/primero.json"
echo "huellas.txt: $(wc -l < "$trabajo/h/huellas.txt") líneas"
echo "segundo análisis, su traza y sus llamadas al sistema:"
QUORVANE_TRAZA=1 "$build/bin/quorvane" analizar 'C:\' --json - 2>&1 >/dev/null | grep -E "escaneo listo|armar: (repetidos|listo)|ubicaciones" || true
if command -v strace >/dev/null; then
  strace -f -c -o "$trabajo/strace.txt" "$build/bin/quorvane" analizar 'C:\' --json - >/dev/null 2>&1
  grep -E "statx|getdents64|pread64|openat|total" "$trabajo/strace.txt" || true
fi
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 10 \
  -n "quorvane analizar (segundo)" "'$build/bin/quorvane' analizar 'C:\\' --json - >/dev/null" \
  -n "gdu -n -p" "gdu -n -p '$c' >/dev/null" \
  -n "quorvane analizar sin QUORVANE_HUELLAS" "env -u QUORVANE_HUELLAS '$build/bin/quorvane' analizar 'C:\\' --json - >/dev/null"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
