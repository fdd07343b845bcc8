#!/usr/bin/env bash
# The installed-games readers, one hyperfine run (warm cache):
#   - parsing a localconfig.vdf of 40,000 apps (about 7 MB) against
#     python3-vdf's vdf.load of the same file (goal: at least 20x faster);
#   - measuring 50 game folders of 1,000,000 files in all against
#     du -sb --apparent-size of them (goal: at most 0.5x).
#   bench/compare/games.sh [build folder] [apps] [folders] [files] [earlier medir_juegos]
#   (built with -DQUORVANE_BENCH=ON); an earlier build's medir_juegos, when
#   given, is timed in the same run beside the current one.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
apps="${2:-40000}"
carpetas="${3:-50}"
archivos="${4:-1000000}"
antes="${5:-}"
[[ -x "$build/bin/medir_juegos" ]] || { echo "falta $build/bin/medir_juegos: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
[[ -z "$antes" || -x "$antes" ]] || { echo "no se puede correr $antes" >&2; exit 2; }
[[ -z "$antes" ]] || antes="$(cd "$(dirname "$antes")" && pwd)/$(basename "$antes")"
source "$raiz/bench/compare/comun.sh"
necesita hyperfine du
/usr/bin/python3 -c 'import vdf' || { echo "falta python3-vdf: lo instala scripts/dependencias" >&2; exit 2; }
/usr/bin/python3 - "$trabajo/localconfig.vdf" "$apps" <<'PY'
import random, sys, vdf
azar = random.Random(7)
apps = vdf.VDFDict()
for i in range(int(sys.argv[2])):
    a = vdf.VDFDict()
    a["LastPlayed"] = str(azar.randint(1, 2**31))
    a["Playtime"] = str(azar.randint(0, 10**6))
    a["Playtime2wks"] = str(azar.randint(0, 1000))
    a["cloud"] = vdf.VDFDict([("last_sync_state", "synchronized"), ("quota_files", str(azar.randint(0, 999)))])
    apps[str(10 + i * 7)] = a
d = vdf.VDFDict([("UserLocalConfigStore", vdf.VDFDict([("Software", vdf.VDFDict([("Valve", vdf.VDFDict([("Steam", vdf.VDFDict([("apps", apps)]))]))]))]))])
with open(sys.argv[1], "w") as f:
    vdf.dump(d, f, pretty=True)
PY
echo "localconfig.vdf: $(du -b "$trabajo/localconfig.vdf" | cut -f1) bytes, $("$build/bin/medir_juegos" vdf "$trabajo/localconfig.vdf") apps"
por=$((archivos / carpetas))
lista=()
for ((i = 0; i < carpetas; i++)); do lista+=("T:\\Juegos\\juego$i"); done
/usr/bin/python3 - "$trabajo/t/Juegos" "$carpetas" "$por" <<'PY'
import os, sys
base, n, por = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    for j in range(por):
        sub = os.path.join(base, f"juego{i}", f"d{j % 100:02}", f"e{(j // 100) % 10}")
        if j < 1000:
            os.makedirs(sub, exist_ok=True)
        fd = os.open(os.path.join(sub, f"f{j}.pak"), os.O_CREAT | os.O_WRONLY, 0o644)
        os.ftruncate(fd, (i * 104729 + j * 31) % 9000)
        os.close(fd)
PY
printf '{"C": {"carpeta": "%s/c"}, "T": {"carpeta": "%s/t"}}' "$trabajo" "$trabajo" > "$trabajo/u.json"
mkdir -p "$trabajo/c"
export QUORVANE_UNIDADES="$trabajo/u.json"
nuestro="$("$build/bin/medir_juegos" carpetas "${lista[@]}")"
suyo="$(du -sbc --apparent-size "$trabajo"/t/Juegos/juego* | tail -1 | cut -f1)"
directorios="$(find "$trabajo"/t/Juegos/juego* -type d -printf '%s\n' | awk '{s+=$1} END {print s}')"
echo "medir_juegos: $nuestro bytes; du: $suyo bytes, de ellos carpetas: $directorios"
[[ "$nuestro" == "$((suyo - directorios))" ]] || { echo "no coinciden" >&2; exit 1; }
printf '%q ' "$build/bin/medir_juegos" carpetas "${lista[@]}" > "$trabajo/nuestro.sh"
previos=()
if [[ -n "$antes" ]]; then
  [[ "$("$antes" carpetas "${lista[@]}")" == "$nuestro" ]] || { echo "la versión anterior mide otra cosa" >&2; exit 1; }
  printf '%q ' "$antes" carpetas "${lista[@]}" > "$trabajo/antes.sh"
  previos=(-n "antes: medir_juegos vdf" "'$antes' vdf '$trabajo/localconfig.vdf' >/dev/null"
           -n "antes: medir_juegos carpetas" "bash '$trabajo/antes.sh' >/dev/null")
fi
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --warmup 2 --runs 7 \
  -n "medir_juegos vdf" "'$build/bin/medir_juegos' vdf '$trabajo/localconfig.vdf' >/dev/null" \
  -n "python3-vdf vdf.load" "/usr/bin/python3 -c 'import vdf; vdf.load(open(\"$trabajo/localconfig.vdf\"))'" \
  -n "medir_juegos carpetas" "bash '$trabajo/nuestro.sh' >/dev/null" \
  -n "du -sb --apparent-size" "du -sb --apparent-size '$trabajo'/t/Juegos/juego* >/dev/null" \
  "${previos[@]}"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
