#!/usr/bin/env bash
# `cuando_se_llena` through the running program's web shell with 26 fixed
# drives, 3,000 free-space samples and 500 saved analyses, against a python3
# script that reads the same libre.json and analisis.json, keeps the same
# points and calls scipy.stats.theilslopes per drive (pronostico_scipy.py).
# The newest sample is an hour old, so no call writes libre.json.
#   bench/compare/pronostico.sh [build folder]   (default build-bench)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
programa="$build/bin/quorvane"
[[ -x "$programa" ]] || { echo "falta $programa" >&2; exit 2; }
source "$raiz/bench/compare/comun.sh"
necesita hyperfine curl /usr/bin/python3

datos="$XDG_CONFIG_HOME/com.quorvane.app"
mkdir -p "$datos" "$trabajo/unidades"
letras=$(/usr/bin/python3 - "$trabajo" "$datos" <<'EOF'
import json, os, sys, time
trabajo, datos = sys.argv[1], sys.argv[2]
letras = [chr(c) for c in range(ord("A"), ord("Z") + 1)]
mapa = {}
for l in letras:
    os.makedirs(f"{trabajo}/unidades/{l}", exist_ok=True)
    mapa[l] = {"carpeta": f"{trabajo}/unidades/{l}", "etiqueta": f"Disco {l}", "tipo": "fijo"}
# C: holds the data folder: the system drive, on the same file system.
mapa["C"] = {"carpeta": "/"}
json.dump(mapa, open(f"{trabajo}/unidades.json", "w"))
s = os.statvfs(trabajo)
total = s.f_blocks * s.f_frsize
ahora = int(time.time())
def libre(i, t):
    # Each drive loses its own pace, with a daily wobble.
    return int(total * 0.4 + (ahora - t) / 86400 * (i + 1) * 2e7 + (t // 3600 % 24) * 1e6)
muestras = [{"fecha": ahora - 3600 - k * 6 * 3600, "discos": [[f"{l}:", total, libre(i, ahora - 3600 - k * 6 * 3600)] for i, l in enumerate(letras)]}
            for k in range(2999, -1, -1)]
json.dump(muestras, open(f"{datos}/libre.json", "w"), indent=2)
analisis = []
for k in range(500):
    fecha = ahora - 7200 - k * 86400
    analisis.append({"id": 500 - k, "fecha": fecha, "segundos": 30.0, "raices": [{"ruta": "A:\\", "bytes": 10**11, "archivos": 100000}],
                     "excluidas": 0, "archivos": 100000, "bytes": 10**11, "carpetas": 9000, "errores": 0, "cancelado": False,
                     "seguro": 10**9, "revisar": 2 * 10**9, "categorias": [],
                     "discos": [{"letra": f"{l}:", "etiqueta": f"Disco {l}", "total": total, "libre": libre(i, fecha)} for i, l in enumerate(letras)]})
json.dump(analisis, open(f"{datos}/analisis.json", "w"), indent=1)
print(total, " ".join(f"{l}:" for l in letras))
EOF
)
total="${letras%% *}"
letras="${letras#* }"
ls -l "$datos/libre.json" "$datos/analisis.json"

QUORVANE_NAVEGADOR=ninguno QUORVANE_UNIDADES="$trabajo/unidades.json" ASAN_OPTIONS=detect_leaks=0 "$programa" >"$trabajo/salida.txt" 2>/dev/null &
pid=$!
al_salir "kill $pid"
for _ in $(seq 600); do grep -q '?t=' "$trabajo/salida.txt" && break; sleep 0.1; done
url="$(head -n 1 "$trabajo/salida.txt")"
base="${url%%/\?t=*}"
token="$(curl -s -X POST -H "X-Quorvane-Codigo: ${url##*\?t=}" "$base/sesion" | /usr/bin/python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"
orden="curl -sf -X POST -H 'X-Quorvane-Token: $token' --data-binary '{}' '$base/ipc/cuando_se_llena' -o /dev/null"
# One answer kept, to check it holds every drive.
eval "${orden/ -o \/dev\/null/ -o $trabajo/respuesta.json}"
/usr/bin/python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(len(r), "forecasts;", sorted({p["estado"] for p in r}))' "$trabajo/respuesta.json"
antes="$(sha256sum "$datos/libre.json")"

echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 15 \
  -n "cuando_se_llena (web shell)" "$orden" \
  -n "python3 + scipy theilslopes" "/usr/bin/python3 '$raiz/bench/compare/pronostico_scipy.py' '$datos' $total $letras > /dev/null"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
[[ "$(sha256sum "$datos/libre.json")" == "$antes" ]] || { echo "libre.json changed" >&2; exit 1; }
