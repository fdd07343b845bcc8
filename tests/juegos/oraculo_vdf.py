#!/usr/bin/python3
"""python3-vdf as the KeyValues reader's oracle.

oraculo_vdf.py CARPETA N: writes N documents (libraryfolders.vdf, app
manifests and localconfig.vdf shapes) with vdf.dumps, each mutated a little,
as CARPETA/NNNN.vdf, and beside it NNNN.json: {"clase": ..., "arbol": ...}
where arbol is what vdf.loads(mapper=VDFDict) read, as nested [key, value]
pairs in order (null when it refused the text). clase is "igual" when both
readers must agree, or the intended difference the mutation brings in:
"escape" (a backslash escape other than \\\\ and \\"), "profundidad" (more
than 64 levels) or "llave_suelta" (a stray "}" at the top).
"""
import json
import os
import random
import sys

import vdf

carpeta, total = sys.argv[1], int(sys.argv[2])
azar = random.Random(20240531)
LETRAS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.ñé漢"


def texto(n=8):
    return "".join(azar.choice(LETRAS) for _ in range(azar.randint(0, n))).strip() or "x"


def biblioteca():
    d = vdf.VDFDict()
    carpetas = vdf.VDFDict()
    for i in range(azar.randint(1, 4)):
        b = vdf.VDFDict()
        b["path"] = "D:\\\\" + texto() if azar.random() < 0.5 else "C:/Games/" + texto()
        b["label"] = texto()
        b["contentid"] = str(azar.randint(0, 2**63))
        apps = vdf.VDFDict()
        for _ in range(azar.randint(0, 5)):
            apps[str(azar.randint(1, 3_000_000))] = str(azar.randint(0, 2**40))
        b["apps"] = apps
        carpetas[str(i)] = b
    d["libraryfolders"] = carpetas
    return d


def manifiesto():
    a = vdf.VDFDict()
    a["appid"] = str(azar.randint(1, 3_000_000))
    a["Universe"] = "1"
    a["name"] = texto(20)
    a["StateFlags"] = "4"
    a["installdir"] = texto(12)
    a["LastUpdated"] = str(azar.randint(0, 2**32))
    a["SizeOnDisk"] = str(azar.randint(0, 2**45))
    if azar.random() < 0.5:
        a["LastPlayed"] = str(azar.randint(0, 2**32))
    depots = vdf.VDFDict()
    for _ in range(azar.randint(0, 3)):
        dep = vdf.VDFDict()
        dep["manifest"] = str(azar.randint(0, 2**63))
        dep["size"] = str(azar.randint(0, 2**40))
        depots[str(azar.randint(1, 3_000_000))] = dep
    a["InstalledDepots"] = depots
    d = vdf.VDFDict()
    d["AppState"] = a
    return d


def configuracion():
    apps = vdf.VDFDict()
    for _ in range(azar.randint(0, 20)):
        x = vdf.VDFDict()
        x["LastPlayed"] = str(azar.randint(0, 2**32))
        x["Playtime"] = str(azar.randint(0, 10**6))
        if azar.random() < 0.3:
            x["cloud"] = vdf.VDFDict([("last_sync_state", "synchronized")])
        apps[str(azar.randint(1, 3_000_000))] = x
    d = vdf.VDFDict()
    d["UserLocalConfigStore"] = vdf.VDFDict(
        [("Software", vdf.VDFDict([("Valve", vdf.VDFDict([("Steam", vdf.VDFDict([("apps", apps)]))]))]))])
    return d


def arbol(d):
    return [[k, arbol(v) if isinstance(v, dict) else v] for k, v in d.items()]


def mutar(lineas):
    """Line edits python3-vdf still reads; some bring in an intended difference."""
    clase = "igual"
    for _ in range(azar.randint(0, 3)):
        m = azar.randrange(9)
        i = azar.randrange(len(lineas))
        if m == 0:
            lineas.insert(i, "// " + texto())
        elif m == 1 and lineas[i].rstrip().endswith('"'):
            lineas[i] += " // " + texto()
        elif m == 2 and lineas[i].rstrip().endswith('"') and lineas[i].count('"') == 4:
            lineas[i] += " [$WIN32]"
        elif m == 3 and lineas[i].count('"') == 4:
            lineas.insert(i, lineas[i])  # a repeated key
        elif m == 4:
            lineas.insert(i, "")
        elif m == 5 and lineas[i].count('"') == 4:
            # Both texts bare when they hold only what python3-vdf takes bare
            # (ASCII letters, digits, "_" and "-").
            partes = lineas[i].split('"')
            if all(p and all(c.isascii() and (c.isalnum() or c in "_-") for c in p) for p in (partes[1], partes[3])):
                lineas[i] = partes[0] + partes[1] + " " + partes[3]
        elif m == 6 and lineas[i].count('"') == 4 and clase == "igual":
            partes = lineas[i].split('"')
            partes[3] += "\\n" if azar.random() < 0.5 else "\\t"
            lineas[i] = '"'.join(partes)
            clase = "escape"
        elif m == 7 and clase == "igual":
            hondo = ['"n%d"' % k + "\n{" for k in range(70)]
            lineas += hondo + ['"fondo" "1"'] + ["}"] * 70
            clase = "profundidad"
        elif m == 8 and clase == "igual":
            lineas.append("}")
            lineas.append('"despues" "1"')
            clase = "llave_suelta"
    return lineas, clase


os.makedirs(carpeta, exist_ok=True)
for n in range(total):
    doc = (biblioteca, manifiesto, configuracion)[n % 3]()
    lineas, clase = mutar(vdf.dumps(doc, pretty=True).split("\n"))
    texto_doc = "\n".join(lineas)
    if azar.random() < 0.1:
        texto_doc = "\ufeff" + texto_doc
    try:
        leido = arbol(vdf.loads(texto_doc, mapper=vdf.VDFDict))
    except SyntaxError:
        leido = None
    base = os.path.join(carpeta, "%04d" % n)
    with open(base + ".vdf", "w", encoding="utf-8") as f:
        f.write(texto_doc)
    with open(base + ".json", "w", encoding="utf-8") as f:
        json.dump({"clase": clase, "arbol": leido}, f, ensure_ascii=False)
