#!/usr/bin/env python3
"""The risk report's algorithm written out on its own, as a second opinion.

Reads a dump {nodos: [[nombre, padre, tam, local, reciente, [hijos]]],
raices, personales, google_drive, nubes: [[prefijo, nombre]], sistema} from
the file named first and prints the report as JSON."""
import json
import sys

MiB = 1048576
NUNCA = {"amd", "efi", "boot", "steam", "intel", "nvidia", "windows", "drivers", "recovery", "msocache",
         "perflogs", "xboxgames", "gog games", "found.000", "epic games", "lost+found", "windowsapps",
         "programdata", "steamlibrary", "program files", "program files (x86)", "system volume information"}
SIN_PADRE = 0xFFFFFFFF


def main():
    d = json.load(open(sys.argv[1], encoding="utf-8"))
    nodos = d["nodos"]

    def ruta(i):
        cadena = []
        while True:
            cadena.append(i)
            if nodos[i][1] == SIN_PADRE:
                break
            i = nodos[i][1]
        r = nodos[cadena[-1]][0].rstrip("\\")
        for j in reversed(cadena[:-1]):
            r += "\\" + nodos[j][0]
        return r + "\\" if len(r) in (0, 2) else r

    def raiz(i):
        while nodos[i][1] != SIN_PADRE:
            i = nodos[i][1]
        return i

    raices = d["raices"]
    analizados = [ruta(r) for r in raices]
    indice = {}
    for i, n in enumerate(nodos):
        if n[1] != SIN_PADRE and n[2] >= 100 * MiB:
            indice.setdefault(n[0].lower(), []).append(i)

    candidatos = []
    for p in d["personales"]:
        p = p.rstrip("\\").lower()
        for r in raices:
            base = ruta(r).rstrip("\\").lower()
            if p == base or p.startswith(base + "\\"):
                nodo = r
                for parte in p[len(base):].split("\\"):
                    if not parte:
                        continue
                    nodo = next((h for h in nodos[nodo][5] if nodos[h][0].lower() == parte), None)
                    if nodo is None:
                        break
                if nodo is not None:
                    grandes = [h for h in nodos[nodo][5] if nodos[h][2] >= 500 * MiB and not nodos[h][0].startswith(".")]
                    candidatos += grandes
                    if not grandes and nodos[nodo][2] >= 200 * MiB:
                        candidatos.append(nodo)
                break
    sistema = d["sistema"].rstrip("\\").lower()
    for r in raices:
        if ruta(r).rstrip("\\").lower() == sistema:
            continue
        for h in nodos[r][5]:
            n = nodos[h][0].lower()
            if nodos[h][2] >= 1024 * MiB and n not in NUNCA and not n.startswith(("$", ".", "quorvane - ")):
                candidatos.append(h)

    filas = []
    for c in sorted(set(candidatos)):
        n = nodos[c]
        rc = ruta(c)
        clave = rc.rstrip("\\").lower() + "\\"
        copia, donde = "ninguna", None
        for prefijo, nombre in d["nubes"]:
            if clave.startswith(prefijo):
                copia, donde = "nube", nombre
                break
        if copia == "ninguna":
            for g in d["google_drive"]:
                if clave.startswith(g.rstrip("\\").lower() + "\\"):
                    copia, donde = "nube", "Google Drive"
                    break
        if copia == "ninguna":
            t = n[2] // 10
            for o in indice.get(n[0].lower(), []):
                if raiz(o) != raiz(c) and 9 * t <= nodos[o][2] <= 11 * t:
                    copia, donde = "otro_disco", ruta(o)
                    break
        filas.append({"ruta": rc, "nombre": n[0], "raiz": ruta(raiz(c)), "bytes": n[2], "local": n[3],
                      "copia": copia, "donde": donde, "nuevo": n[4]})
    filas.sort(key=lambda f: -f["local"])  # stable: equal values keep node order
    print(json.dumps({"carpetas": filas, "analizados": analizados}, ensure_ascii=False))


main()
