#!/usr/bin/env python3
"""The risk report from a dump of the held tree, as plain Python would build
it: the folders from nodos.tsv (nombre, padre, tam, local, reciente, one a
line, parents first), the outside lists from fuera.json, the index of
same-named folders of at least 100 MiB, the candidates and the copy rule.
Prints the report as JSON, for bench/compare/riesgo.sh to time beside
`riesgo_perdida` and to compare with its answer.
  riesgo_indice.py <carpeta>"""
import json
import os
import sys

MiB = 1048576
SIN_PADRE = 0xFFFFFFFF
NUNCA = {"amd", "efi", "boot", "steam", "intel", "nvidia", "windows", "drivers", "recovery", "msocache",
         "perflogs", "xboxgames", "gog games", "found.000", "epic games", "lost+found", "windowsapps",
         "programdata", "steamlibrary", "program files", "program files (x86)", "system volume information"}


def main():
    carpeta = sys.argv[1]
    fuera = json.load(open(os.path.join(carpeta, "fuera.json"), encoding="utf-8"))
    nombre, padre, tam, local, reciente = [], [], [], [], []
    with open(os.path.join(carpeta, "nodos.tsv"), encoding="utf-8") as f:
        for linea in f:
            n, p, t, l, r = linea.rstrip("\n").split("\t")
            nombre.append(n)
            padre.append(int(p))
            tam.append(int(t))
            local.append(int(l))
            reciente.append(int(r))
    hijos = [[] for _ in nombre]
    indice = {}
    for i, p in enumerate(padre):
        if p != SIN_PADRE:
            hijos[p].append(i)
            if tam[i] >= 100 * MiB:
                indice.setdefault(nombre[i].lower(), []).append(i)

    def raiz(i):
        while padre[i] != SIN_PADRE:
            i = padre[i]
        return i

    def ruta(i):
        partes = []
        while padre[i] != SIN_PADRE:
            partes.append(nombre[i])
            i = padre[i]
        r = "\\".join([nombre[i].rstrip("\\")] + partes[::-1])
        return r + "\\" if len(r) in (0, 2) else r

    raices = fuera["raices"]
    claves_raiz = [ruta(r).rstrip("\\").lower() for r in raices]
    candidatos = []
    for p in fuera["personales"]:
        p = p.rstrip("\\").lower()
        for r, base in zip(raices, claves_raiz):
            if p != base and not p.startswith(base + "\\"):
                continue
            nodo = r
            for parte in p[len(base):].split("\\"):
                if parte:
                    nodo = next((h for h in hijos[nodo] if nombre[h].lower() == parte), None)
                    if nodo is None:
                        break
            if nodo is not None:
                grandes = [h for h in hijos[nodo] if tam[h] >= 500 * MiB and not nombre[h].startswith(".")]
                candidatos += grandes if grandes else [nodo] if tam[nodo] >= 200 * MiB else []
            break
    sistema = fuera["sistema"].rstrip("\\").lower()
    for r, base in zip(raices, claves_raiz):
        if base != sistema:
            for h in hijos[r]:
                n = nombre[h].lower()
                if tam[h] >= 1024 * MiB and n not in NUNCA and not n.startswith(("$", ".", "quorvane - ")):
                    candidatos.append(h)

    drive = [g.rstrip("\\").lower() + "\\" for g in fuera["google_drive"]]
    filas = []
    for c in sorted(set(candidatos)):
        rc = ruta(c)
        clave = rc.rstrip("\\").lower() + "\\"
        copia, donde = "ninguna", None
        nube = next((n for p, n in fuera["nubes"] if clave.startswith(p)), None)
        if nube is not None:
            copia, donde = "nube", nube
        elif any(clave.startswith(g) for g in drive):
            copia, donde = "nube", "Google Drive"
        else:
            t, propia = tam[c] // 10, raiz(c)
            otro = next((o for o in indice.get(nombre[c].lower(), ()) if raiz(o) != propia and 9 * t <= tam[o] <= 11 * t), None)
            if otro is not None:
                copia, donde = "otro_disco", ruta(otro)
        filas.append({"ruta": rc, "nombre": nombre[c], "raiz": ruta(raiz(c)), "bytes": tam[c], "local": local[c],
                      "copia": copia, "donde": donde, "nuevo": reciente[c]})
    filas.sort(key=lambda f: -f["local"])
    print(json.dumps({"carpetas": filas, "analizados": [ruta(r) for r in raices]}, ensure_ascii=False))


main()
