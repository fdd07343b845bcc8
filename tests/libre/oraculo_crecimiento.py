#!/usr/bin/python3
"""Growth rows between two snapshot files, independent of the program:
folders compared by their lower-cased path, a new or vanished folder only
with its parent on the other side (trailing separators ignored there).
Prints one JSON row per line: [ruta, antes, ahora, diferencia]."""
import json
import sys

MIB = 1 << 20


def tabla(ruta):
    orden, bytes_, rutas = [], {}, {}
    for e in json.load(open(ruta, encoding="utf-8")):
        r, b = (e["ruta"], e["bytes"]) if isinstance(e, dict) else e
        k = r.lower()
        if k not in bytes_:
            orden.append(k)
        bytes_[k], rutas[k] = b, r
    return orden, bytes_, rutas


def padre(k):
    k = k.rstrip("\\/")
    corte = max(k.rfind("\\"), k.rfind("/"))
    return k[:corte] if corte >= 0 else ""


def tiene_padre(k, otra):
    p = padre(k)
    return p != "" and p.rstrip("\\/") in {x.rstrip("\\/") for x in otra}


o1, b1, r1 = tabla(sys.argv[1])
o2, b2, r2 = tabla(sys.argv[2])
filas = []
for k in o2:
    if k in b1:
        if abs(b2[k] - b1[k]) >= 20 * MIB:
            filas.append([r2[k], b1[k], b2[k], b2[k] - b1[k]])
    elif b2[k] >= 200 * MIB and tiene_padre(k, b1):
        filas.append([r2[k], 0, b2[k], b2[k]])
for k in o1:
    if k not in b2 and b1[k] >= 200 * MIB and tiene_padre(k, b2):
        filas.append([r1[k], b1[k], 0, -b1[k]])
filas.sort(key=lambda f: -abs(f[3]))
for f in filas[:400]:
    print(json.dumps(f, ensure_ascii=False, separators=(",", ":")))
