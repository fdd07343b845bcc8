#!/usr/bin/env bash
# The Recycle Bin in one hyperfine run, all on one file system with a private
# HOME and XDG_DATA_HOME: sending 5,000 small files and a folder of 200,000
# files against `gio trash` (goal: at most its time), listing a bin of 100,000
# entries against `trash-list` (goal: at least 10x faster), and deleting for
# good 1,000,000 files in 100,000 folders against `rm -rf` (goal: at most its
# time). The bin always holds the 100,000 listed entries, so every send meets
# a full bin; before each run the sent items are put back and the tree to
# delete is made again (hard links of one template, so both deleters unlink
# the same kind of entries). `aplicar` of the same 5,000 files as one Recycle
# Bin finding (the journal, each item reached beneath its drive and checked,
# the sends) is timed too, and beside it the same `aplicar` of an older build
# when ANTES names one (goal: at most 1.1x its time).
#   bench/compare/trash.sh [build folder]   (built with -DQUORVANE_BENCH=ON)
#   ANTES=/other/build-bench bench/compare/trash.sh
# Smaller counts (little disk or time): PEQUENOS GRANDE LISTA BORRAR CARPETAS RUNS.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
h="$build/bin/papelera_banco" ap="$build/bin/aplicar_banco"
for p in "$h" "$ap" ${ANTES:+"$ANTES/bin/aplicar_banco"}; do
  [[ -x "$p" ]] || { echo "falta $p: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
done
pequenos="${PEQUENOS:-5000}" grande="${GRANDE:-200000}" lista="${LISTA:-100000}"
borrar="${BORRAR:-1000000}" carpetas="${CARPETAS:-100000}" runs="${RUNS:-5}"

source "$raiz/bench/compare/comun.sh"
necesita hyperfine gio trash-list
w="$trabajo"
export HOME="$w/home" XDG_DATA_HOME="$w/xdg"
papelera="$XDG_DATA_HOME/Trash"
mkdir -p "$HOME" "$w/c"
printf '{"C": {"carpeta": "%s", "tipo": "fijo"}}' "$w/c" > "$w/unidades.json"
export QUORVANE_UNIDADES="$w/unidades.json"

"$h" crear "$w/c/pequenos" "$pequenos"
"$h" crear "$w/c/grande" "$grande"
"$h" llenar "$papelera" "$w/c/antes" "$lista"
"$h" crear "$w/plantilla" "$borrar" "$carpetas"
echo "$(find "$w/c/pequenos/d0" -type f | wc -l) pequeños, $(find "$w/c/grande/d0" -type f | wc -l) en la carpeta," \
  "$(ls "$papelera/info" | wc -l) en la papelera, $(find "$w/plantilla" -type f | wc -l) a borrar en" \
  "$(find "$w/plantilla" -mindepth 1 -type d | wc -l) carpetas"

# Puts back what a send moved and makes the tree to delete again; not timed.
cat > "$w/volver.sh" <<FIN
set -e
if [ -d "$papelera/files/d0" ]; then mv "$papelera/files/d0" "$w/c/grande/d0"; fi
find "$papelera/files" -maxdepth 1 -name 'f*.txt' -exec mv -t "$w/c/pequenos/d0" {} +
find "$papelera/info" -maxdepth 1 \( -name 'f*.trashinfo' -o -name 'd0*.trashinfo' \) -delete
[ -d "$w/c/borrar" ] || cp -al "$w/plantilla" "$w/c/borrar"
rm -rf "$w/c/datos"
sync
FIN
sh "$w/volver.sh"
# Each side checked once before timing: everything went, and the count is right.
"$h" enviar 'C:\pequenos\d0' && "$h" enviar-uno 'C:\grande\d0'
[ -z "$(ls "$w/c/pequenos/d0")" ] && [ ! -e "$w/c/grande/d0" ] || { echo "el envío dejó algo" >&2; exit 1; }
for a in "$ap" ${ANTES:+"$ANTES/bin/aplicar_banco"}; do
  sh "$w/volver.sh"
  echo "$a: $("$a" 'C:\pequenos\d0' 'C:\datos')"
  [ -z "$(ls "$w/c/pequenos/d0")" ] || { echo "aplicar dejó algo" >&2; exit 1; }
done
echo "listar: $("$h" listar) (trash-list: $(trash-list | wc -l))"
sh "$w/volver.sh"; gio trash "$w/c/pequenos/d0"/* "$w/c/grande/d0"
echo "con gio trash: $(ls "$papelera/info" | wc -l) en la papelera"
sh "$w/volver.sh"

echo "carga antes: $(uptime)"
antes=()
[[ -n "${ANTES:-}" ]] && antes=(-n "aplicar $pequenos archivos (antes)" "'$ANTES/bin/aplicar_banco' 'C:\\pequenos\\d0' 'C:\\datos'")
hyperfine --warmup 1 --runs "$runs" --prepare "sh $w/volver.sh" \
  -n "aplicar $pequenos archivos" "'$ap' 'C:\\pequenos\\d0' 'C:\\datos'" "${antes[@]}" \
  -n "enviar $pequenos archivos" "'$h' enviar 'C:\\pequenos\\d0' 2> /dev/null" \
  -n "gio trash $pequenos archivos" "gio trash '$w/c/pequenos/d0'/*" \
  -n "enviar carpeta de $grande" "'$h' enviar-uno 'C:\\grande\\d0' 2> /dev/null" \
  -n "gio trash carpeta de $grande" "gio trash '$w/c/grande/d0'" \
  -n "listar $lista" "'$h' listar > /dev/null" \
  -n "trash-list $lista" "trash-list > /dev/null" \
  -n "borrar $borrar en $carpetas carpetas" "'$h' borrar 'C:\\borrar' 2> /dev/null" \
  -n "rm -rf $borrar en $carpetas carpetas" "rm -rf '$w/c/borrar'"
echo "carga después: $(uptime)"
