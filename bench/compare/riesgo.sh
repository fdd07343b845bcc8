#!/usr/bin/env bash
# The two read-only reports of the Disks screen against plain outside tools,
# one hyperfine run each:
# 1. `riesgo_perdida` on a held tree of 5,000,000 folders
#    (bench/herramientas/riesgo_banco) against bench/compare/riesgo_indice.py,
#    which builds the same name index and copy rule from a dump of the same
#    folders; both answers compared as JSON (jq -S). `riesgo_banco generar`
#    times building the tree alone, so the command's own time is the
#    difference; every run of `perdida` also prints how long a thread that
#    keeps taking the held-result lock waited at most (the lock's hold).
# 2. `respaldos_google_drive` over a backed-up folder of 1,000,000 files (one
#    child holding 600,000; sparse files on tmpfs, so no page is spent on
#    them) against du -sb --apparent-size of it; the totals compared with
#    find's.
# Runs as a plain user: runuser -u nobody -- bench/compare/riesgo.sh <build folder with -DQUORVANE_BENCH=ON> [files]
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
archivos="${2:-1000000}"
aqui="$(cd "$(dirname "$0")" && pwd)"
source "$aqui/comun.sh"
necesita hyperfine python3 du find jq sqlite3
herramienta="$build/bin/riesgo_banco"
[[ -x "$herramienta" ]] || { echo "falta $herramienta: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
carpeta_de_trabajo shm /dev/shm
carga() { echo "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"; }

# C: is the work folder, so the profile is C:\home and its shell folders are
# the ones made here; R: holds the backed-up folder.
mkdir -p "$HOME"/{Desktop,Documents,Pictures,Videos,Music,Downloads} "$shm/r/Respaldo"
printf '{"C": {"carpeta": "%s"}, "R": {"carpeta": "%s", "tipo": "fijo"}}' "$trabajo" "$shm/r" > "$trabajo/unidades.json"
export QUORVANE_UNIDADES="$trabajo/unidades.json"
mkdir -p "$XDG_DATA_HOME/Google/DriveFS"
sqlite3 "$XDG_DATA_HOME/Google/DriveFS/root_preference_sqlite.db" \
  "create table roots (id integer primary key, root_path, last_seen_absolute_path);
   insert into roots (root_path, last_seen_absolute_path) values ('R:\\Respaldo', ''), ('D:\\Proyectos', NULL);"

# 1. The risk report.
"$herramienta" volcar "$trabajo"
ls -l "$trabajo/nodos.tsv"
"$herramienta" perdida "$trabajo/nuestro.json"
python3 "$aqui/riesgo_indice.py" "$trabajo" > "$trabajo/python.json"
cmp <(jq -S . "$trabajo/nuestro.json") <(jq -S . "$trabajo/python.json") || { echo "riesgo: the answers differ" >&2; exit 1; }
echo "riesgo: $(jq '.carpetas | length' "$trabajo/nuestro.json") folders, by copy: $(jq -c '[.carpetas[].copia] | group_by(.) | map({(.[0]): length}) | add' "$trabajo/nuestro.json"); both answers equal"
carga
# Python takes about a minute a run on this machine: no warm-up (the dump
# stays in the page cache from the comparison above), three runs.
hyperfine -N --warmup 0 --runs 3 \
  -n "riesgo_indice.py" "python3 $aqui/riesgo_indice.py $trabajo" \
  -n "riesgo_banco perdida" "$herramienta perdida" \
  -n "riesgo_banco generar" "$herramienta generar"
carga
for _ in 1 2 3; do "$herramienta" perdida; done
carga
rm -f "$trabajo/nodos.tsv"

# 2. The backed-up folder: `grande` holds 600,000 files in 12 × 50 folders,
#    nine more children share the rest in 10 × 5 folders each, 100 files lie
#    loose; sizes 0 to about 1 MB, the extensions of several content classes.
python3 - "$shm/r/Respaldo" "$archivos" <<'PY'
import os, sys
raiz, n = sys.argv[1], int(sys.argv[2])
grande = n * 6 // 10
ext = ("txt", "jpg", "mp4", "zip", "py", "bin", "safetensors", "dll", "npy", "wav", "pdf")
hechas = set()
for i in range(n):
    if i < grande:
        d = "grande/s%02d/t%02d" % (i % 12, (i // 12) % 50)
    elif i < grande + 100:
        d = ""
    else:
        k = i - grande - 100
        d = "c%d/s%d/t%d" % (k % 9, (k // 9) % 10, (k // 90) % 5)
    d = os.path.join(raiz, d)
    if d not in hechas:
        os.makedirs(d, exist_ok=True)
        hechas.add(d)
    fd = os.open(os.path.join(d, "f%d.%s" % (i, ext[i % 11])), os.O_CREAT | os.O_WRONLY, 0o644)
    os.ftruncate(fd, (i * 7919) % 1000003)
    os.close(fd)
PY
"$herramienta" respaldos "$trabajo/respaldos.json"
nuestros="$(jq -r '.[] | select(.ruta == "R:\\Respaldo") | "\(.bytes) \(.archivos)"' "$trabajo/respaldos.json")"
du_total="$(du -sb --apparent-size "$shm/r/Respaldo" | cut -f1)"
# du counts each folder's own size too: take it out.
carpetas_bytes="$(find "$shm/r/Respaldo" -type d -printf '%s\n' | awk '{s += $1} END {print s}')"
find_archivos="$(find "$shm/r/Respaldo" -type f | wc -l)"
[[ "$nuestros" == "$(( du_total - carpetas_bytes )) $find_archivos" ]] || { echo "respaldos: $nuestros against du $du_total less $carpetas_bytes, $find_archivos files" >&2; exit 1; }
echo "respaldos: $nuestros (bytes, files) as du and find count them"
carga
hyperfine -N --warmup 1 --runs 5 \
  -n "riesgo_banco respaldos" "$herramienta respaldos" \
  -n "du -sb --apparent-size" "du -sb --apparent-size $shm/r/Respaldo"
carga
