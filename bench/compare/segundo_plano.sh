#!/usr/bin/env bash
# The scheduled run against the outside tools, in one hyperfine run: the
# built program with --segundo-plano over a mapped F: of 500,000 files, its
# data folder holding a 50 MB historial.json (the benchmark journal of
# bench/generar_historial.cpp), 3,000 free-space samples and 30 saved
# analyses with their 30 folder snapshots, the automatic cleanup on with no
# rule chosen (so the journal is read, merged and rewritten, and nothing is
# recycled), against du -sb --apparent-size of the same tree followed by jq
# rewriting the same historial.json. Each run starts from the same data
# folder. Afterwards: the analysis counted what find counts, the new record
# and snapshot are there, 30 snapshots kept, the journal holds the same
# entries, and a sample was added.
#   runuser -u nobody -- bench/compare/segundo_plano.sh <build folder with -DQUORVANE_BENCH=ON> [files] [earlier build]
# An earlier build folder runs its program in the same hyperfine run, before and after side by side.
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
archivos="${2:-500000}"
anterior=()
if [[ -n "${3:-}" ]]; then
  anterior=(-n "earlier build --segundo-plano" "$(cd "$3" && pwd)/bin/quorvane --segundo-plano")
fi
base="${TMPDIR:-/var/tmp}"
source "$(dirname "$0")/comun.sh"
necesita hyperfine jq du find python3
carpeta_de_trabajo f "$base"
echo "{\"C\": {\"carpeta\": \"/\"}, \"F\": {\"carpeta\": \"$f\", \"tipo\": \"fijo\", \"etiqueta\": \"Datos\"}}" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
# No desktop session: the notification becomes a trace line.
export DBUS_SESSION_BUS_ADDRESS= QUORVANE_NAVEGADOR=ninguno
datos="$XDG_CONFIG_HOME/com.quorvane.app"
guardado="$trabajo/guardado"
mkdir -p "$guardado"

# The tree: a user's folders, a tenth of a percent of files over 1 MiB (each
# of its own size, so none is hashed as a duplicate), some dumps and temp
# files that rules find. Sizes are apparent (sparse files), so it costs no disk.
python3 - "$f" "$archivos" <<'PY'
import os, sys
raiz, n = sys.argv[1], int(sys.argv[2])
arriba = ["Documentos", "Fotos", "Música", "Proyectos", "AppData\\Local\\Temp", "Descargas", "Vídeos", "dumps"]
hechas = set()
for i in range(n):
    a = arriba[i % len(arriba)].replace("\\", "/")
    d = os.path.join(raiz, "Users", "Usuario", a, "c%02d" % (i // 8 % 40), "s%03d" % (i // 320 % 50))
    if d not in hechas:
        os.makedirs(d, exist_ok=True)
        hechas.add(d)
    ext = ".dmp" if a == "dumps" else ".tmp" if a.endswith("Temp") else (".jpg", ".pdf", ".docx", ".txt")[i % 4]
    tam = 3_000_000 + i if i % 1000 == 7 else (i * 2654435761) % 65536
    with open(os.path.join(d, "f%06d%s" % (i, ext)), "wb") as h:
        h.truncate(tam)
PY

# The data folder: settings, the journal, samples, analyses and snapshots.
mkdir -p "$datos/fotos"
"$build/bin/historial_fusion" generar "$datos"
python3 - "$datos" "$f" <<'PY'
import json, os, sys, time
datos, f = sys.argv[1], sys.argv[2]
ahora = int(time.time())
s = os.statvfs(f)
total = s.f_blocks * s.f_frsize
json.dump({"idioma": "es", "seleccion": ["F:\\"], "limpieza_auto": True, "limpieza_auto_reglas": []},
          open(f"{datos}/ajustes.json", "w"))
# One sample every five hours, the newest seven hours old: the run adds one.
muestras = [{"fecha": ahora - 7 * 3600 - k * 5 * 3600,
             "discos": [["C:", total, total // 3 + k * 10**6], ["F:", total, total // 2 + k * 10**6]]}
            for k in range(2999, -1, -1)]
json.dump(muestras, open(f"{datos}/libre.json", "w"), indent=2)
analisis = []
for k in range(30):
    i = 30 - k
    fecha = ahora - 86400 * (k + 1)
    analisis.append({"id": i, "fecha": fecha, "segundos": 20.0, "raices": [{"ruta": "F:\\", "bytes": 17 * 10**9, "archivos": 500000}],
                     "excluidas": 0, "archivos": 500000, "bytes": 17 * 10**9, "carpetas": 16000, "errores": 0,
                     "cancelado": False, "seguro": 10**9, "revisar": 2 * 10**9, "categorias": [],
                     "discos": [{"letra": "F:", "etiqueta": "Datos", "total": total, "libre": total // 2}]})
    carpetas = [{"ruta": "F:\\Users\\Usuario\\%s\\c%02d" % (a, c), "bytes": 60 * 2**20 + i * 10**6 + c}
                for a in ("Documentos", "Fotos", "Proyectos", "Descargas") for c in range(40)]
    json.dump(carpetas, open(f"{datos}/fotos/{i}.json", "w"), separators=(",", ":"))
json.dump(analisis, open(f"{datos}/analisis.json", "w"), indent=1)
PY
cp -a "$datos/." "$guardado/"
ls -l "$datos/historial.json" "$datos/libre.json" "$datos/analisis.json"
cat > "$trabajo/rehacer.sh" <<FIN
rm -rf "$datos"
cp -a "$guardado" "$datos"
FIN

echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
hyperfine -N --warmup 1 --runs 5 --prepare "sh $trabajo/rehacer.sh" \
  -n "quorvane --segundo-plano" "$build/bin/quorvane --segundo-plano" "${anterior[@]}" \
  -n "du -sb --apparent-size + jq ." "sh -c 'du -sb --apparent-size $f > /dev/null && jq . $datos/historial.json > $datos/historial.json.jq && mv $datos/historial.json.jq $datos/historial.json'"
echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"

sh "$trabajo/rehacer.sh"
QUORVANE_TRAZA=1 "$build/bin/quorvane" --segundo-plano 2> "$trabajo/traza.txt"
r="$(jq -c '.[0] | [.id, .archivos, .bytes]' "$datos/analisis.json")"
esperado="[31,$(find "$f" -type f | wc -l),$(find "$f" -type f -printf '%s\n' | awk '{s += $1} END {printf "%.0f", s}')]"
[ "$r" = "$esperado" ] || { echo "the analysis counted $r, find $esperado"; exit 1; }
[ -f "$datos/fotos/31.json" ] && [ "$(ls "$datos/fotos" | wc -l)" = 30 ] || { echo "snapshots: $(ls "$datos/fotos")"; exit 1; }
[ -f "$datos/ultimo/arbol.bin" ] && [ -f "$datos/ultimo/resumen.json" ] || { echo "no last analysis"; exit 1; }
[ "$(jq -c 'map(.id) | sort' "$datos/historial.json")" = "$(jq -c 'map(.id) | sort' "$guardado/historial.json")" ] ||
  { echo "the journal lost or gained entries"; exit 1; }
[ "$(jq '.[-1].fecha' "$datos/libre.json")" -gt "$(jq '.[-1].fecha' "$guardado/libre.json")" ] || { echo "no sample added"; exit 1; }
echo "segundo plano: checked; notification: $(grep -o 'aviso: .*' "$trabajo/traza.txt" || echo none)"
