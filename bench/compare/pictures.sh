#!/usr/bin/env bash
# Similar pictures on one generated folder (warm cache), side by side: our
# walk plus similar-pictures step on the pool (bin/fotos) against
# OMP_NUM_THREADS=1 findimagedupes -R on the same folder, in one hyperfine
# run; then the peak RSS of each and whether the planted near copies were
# grouped with their originals.
#   bench/compare/pictures.sh [build folder] [pictures] [runs]   (built with -DQUORVANE_BENCH=ON)
# The cache is warmed once by reading every picture (no hyperfine warm-up:
# one peer run takes minutes). Pictures: 1024 x 768 ImageMagick plasma at quality 90; a fifth of them are
# near copies of others (resized to 800 x 600, re-compressed at quality 60,
# or brightened by 15 %), a third of each kind.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$raiz/build-bench}" && pwd)"
total="${2:-2000}"
corridas="${3:-3}"
[[ -x "$build/bin/fotos" ]] || { echo "falta $build/bin/fotos: compila con -DQUORVANE_BENCH=ON" >&2; exit 2; }
source "$raiz/bench/compare/comun.sh"
# ImageMagick by its versioned name: another "convert" may come first on PATH.
necesita hyperfine convert-im6.q16 findimagedupes
im=convert-im6.q16
arbol="$trabajo/arbol"
mkdir -p "$arbol"
copias=$((total / 5))
originales=$((total - copias))
seq 0 $((originales - 1)) | xargs -P "$(nproc)" -I{} sh -c \
  "$im -seed \$((7 + {})) -size 1024x768 plasma: -quality 90 '$arbol/'\$(printf 'o%04d' {}).jpg"
seq 0 $((copias - 1)) | xargs -P "$(nproc)" -I{} sh -c '
  n=$(printf "o%04d" "$1"); a="$2/$n.jpg"
  case $(($1 % 3)) in
    0) '"$im"' "$a" -resize 800x600 -quality 90 "$2/${n}_r.jpg" ;;
    1) '"$im"' "$a" -quality 60 "$2/${n}_q.jpg" ;;
    2) '"$im"' "$a" -modulate 115 -quality 90 "$2/${n}_b.jpg" ;;
  esac' _ {} "$arbol"
echo "fotos: $(ls "$arbol" | wc -l) ($(du -sh --apparent-size "$arbol" | cut -f1))"

: > "$trabajo/c.img"
printf '{"C": {"carpeta": "%s", "volumen": "%s/c.img", "rotacional": false}}' "$arbol" "$trabajo" > "$trabajo/u.json"
export QUORVANE_UNIDADES="$trabajo/u.json"
cat "$arbol"/* > /dev/null  # warm
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine -i -r "$corridas" --export-markdown "$trabajo/h.md" \
  -n "fotos 'C:\\'" "'$build/bin/fotos' 'C:\\'" \
  -n "findimagedupes -R" "OMP_NUM_THREADS=1 findimagedupes -R '$arbol'"
cat "$trabajo/h.md"
echo "carga: $(cut -d' ' -f1-3 /proc/loadavg)"

# Peak RSS and the groups of one more run of each.
/usr/bin/time -f "fotos: pico %M KiB, %e s" "$build/bin/fotos" 'C:\' > "$trabajo/nuestros.tsv"
OMP_NUM_THREADS=1 /usr/bin/time -f "findimagedupes: pico %M KiB, %e s" findimagedupes -R "$arbol" > "$trabajo/ellos.txt" ||
  echo "findimagedupes: salida $?"
echo "findimagedupes: $(wc -l < "$trabajo/ellos.txt") grupos, $(wc -w < "$trabajo/ellos.txt") fotos en grupos"
python3 - "$trabajo/nuestros.tsv" "$trabajo/ellos.txt" "$copias" <<'PY'
import os, re, sys
nuestros, ellos, copias = sys.argv[1], sys.argv[2], int(sys.argv[3])
def nombre(r):
    return re.split(r"[\\/]", r.strip())[-1]
def grupos_de(pares):
    padre = {}
    def raiz(x):
        while padre.setdefault(x, x) != x:
            x = padre[x]
        return x
    for a, b in pares:
        padre[raiz(a)] = raiz(b)
    return raiz
pares = []
for l in open(nuestros, encoding="utf-8"):
    ruta, nota = l.rstrip("\n").split("\t")
    pares.append((nombre(ruta), nombre(nota.removeprefix("Parecida a "))))
nuestra = grupos_de(pares)
pares = []
for l in open(ellos, encoding="utf-8"):
    rutas = [nombre(r) for r in l.split()]
    pares += [(rutas[0], r) for r in rutas[1:]]
suya = grupos_de(pares)
for quien, raiz in (("fotos", nuestra), ("findimagedupes", suya)):
    bien = {"r": 0, "q": 0, "b": 0}
    for k in range(copias):
        clase = "rqb"[k % 3]
        o, c = "o%04d.jpg" % k, "o%04d_%s.jpg" % (k, clase)
        bien[clase] += raiz(o) == raiz(c)
    print(f"{quien}: agrupadas con su original: redimensionadas {bien['r']}, recomprimidas {bien['q']}, "
          f"aclaradas {bien['b']} de {copias} copias")
PY
