#!/usr/bin/env bash
# The video kind against the tool it drives, and the tool's fetch against
# curl, sha256sum and unzip, each side by side in one hyperfine run:
#  1. the whole kind on one clip (probe, track check, encode, checks, rename,
#     the original to the Recycle Bin) against the same ffmpeg command line
#     run alone;
#  2. fetch, digest and unpack of an 80 MB archive from a loopback HTTPS
#     server against `curl -o`, `sha256sum` and `unzip -q` of the same.
# Usage: bench/compare/video.sh <build folder with -DQUORVANE_BENCH=ON> [clip seconds] [runs]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
segundos="${2:-60}"
veces="${3:-2}"
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
source "$raiz/bench/compare/comun.sh"
t="$trabajo"
servidor=""
al_salir '[ -n "$servidor" ] && kill "$servidor" 2>/dev/null'
mkdir -p "$t/videos" "$t/herramienta" "$t/home" "$t/datos" "$t/www" "$t/solo"
echo "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"$t\"}}" > "$t/unidades.json"
export QUORVANE_UNIDADES="$t/unidades.json" HOME="$t/home" XDG_DATA_HOME="$t/home/.local/share"

# ffmpeg.exe and ffprobe.exe: Debian's programs behind the tests' wrapper,
# which gives them host paths for the Windows paths they receive.
cp "$raiz/tests/limpieza/envoltorio_ffmpeg.py" "$t/herramienta/ffmpeg.exe"
cp "$raiz/tests/limpieza/envoltorio_ffmpeg.py" "$t/herramienta/ffprobe.exe"
chmod +x "$t/herramienta/"*.exe

echo "making a ${segundos} s 1080p clip..."
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=1920x1080:rate=30" -f lavfi -i "sine=frequency=440" \
  -t "$segundos" -c:v mpeg4 -q:v 3 -c:a aac "$t/original.mov"
codificador=""
# The encoder the kind's probe picks on this machine (the first that works).
for c in hevc_nvenc hevc_qsv hevc_amf libsvtav1 libx265; do
  if ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc2=size=640x360:rate=30 -t 1 -c:v "$c" -f null - 2>/dev/null; then
    codificador="$c"; break
  fi
done
case "$codificador" in
  libsvtav1) calidad="-preset 8 -crf 32" ;;
  libx265) calidad="-preset medium -crf 24 -tag:v hvc1" ;;
  *) echo "no software encoder in this ffmpeg"; exit 1 ;;
esac
echo "encoder: $codificador"

cat > "$t/volver.sh" <<FIN
rm -rf "$t/videos"/* "$t/home/.local/share/Trash" "$t/solo"/*
cp "$t/original.mov" "$t/videos/clip.mov"
FIN
hyperfine -N --runs "$veces" --prepare "sh $t/volver.sh" \
  -n "video kind" "$build/bin/recomprimir_video achicar 'T:\\herramienta\\ffmpeg.exe' 'T:\\videos\\clip.mov'" \
  -n "ffmpeg alone" "ffmpeg -nostdin -hide_banner -nostats -loglevel error -y -i $t/videos/clip.mov -map 0:v:0 -map 0:a? -map_metadata 0 -c:v $codificador $calidad -c:a aac -b:a 160k -movflags +faststart -progress pipe:1 -f mp4 $t/solo/clip.mp4"
ls -l "$t/videos"

# 2. The fetch: an archive of about 80 MB (incompressible DLLs) served over TLS.
(cd "$t" && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=bench-ca >/dev/null 2>&1 &&
  openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 >/dev/null 2>&1 &&
  printf 'subjectAltName=IP:127.0.0.1\n' > ext.cnf &&
  openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile ext.cnf >/dev/null 2>&1)
python3 - "$t/www/tool.zip" <<'PY'
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("ffmpeg-9.1/bin/ffmpeg.exe", b"#!/bin/sh\n")
    z.writestr("ffmpeg-9.1/bin/ffprobe.exe", b"#!/bin/sh\n")
    for i in range(8):
        z.writestr(f"ffmpeg-9.1/bin/lib{i}.dll", os.urandom(10_000_000))
    z.writestr("ffmpeg-9.1/doc/README.txt", b"docs" * 1000)
PY
digesto=$(sha256sum "$t/www/tool.zip" | cut -c1-64)
(cd "$t" && exec python3 "$raiz/tests/limpieza/servidor_tls.py" www srv.pem srv.key puerto registro) &
servidor=$!
for _ in $(seq 100); do [ -f "$t/puerto" ] && break; sleep 0.1; done
url="https://127.0.0.1:$(cat "$t/puerto")/tool.zip"
echo "archive: $(stat -c %s "$t/www/tool.zip") bytes"
hyperfine -N --warmup 1 --runs 10 \
  --prepare "rm -rf $t/datos/ffmpeg $t/curl" \
  -n "ensure_ffmpeg" "$build/bin/recomprimir_video descargar 'T:\\datos' $url $digesto $t/ca.pem" \
  -n "curl + sha256sum + unzip" "sh -c 'mkdir -p $t/curl && curl -s --cacert $t/ca.pem -o $t/curl/x.zip $url && sha256sum $t/curl/x.zip >/dev/null && unzip -q -o $t/curl/x.zip -d $t/curl/out'"
