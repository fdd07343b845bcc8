#!/usr/bin/python3
"""The fill-up forecast of every drive with scipy, for the side-by-side run of
bench/compare/pronostico.sh: reads the same libre.json and analisis.json,
keeps what the program keeps (the drive's size within 1 %, nothing in the
future, the last 90 days, the trend restarted after a rise past the cut),
takes every n // 250-th point and calls scipy.stats.theilslopes per drive.

  pronostico_scipy.py DATA_FOLDER TOTAL LETTER...   (prints one slope a line)"""
import json
import os
import sys
import time

from scipy import stats

carpeta, total = sys.argv[1], int(sys.argv[2])
letras = sys.argv[3:]
ahora = int(time.time())
obs = {}
for m in json.load(open(os.path.join(carpeta, "libre.json"))):
    for d in m["discos"]:
        letra, t, l = (d[0], d[1], d[2]) if isinstance(d, list) else (d["letra"], d["total"], d["libre"])
        obs.setdefault(letra.upper(), []).append((m["fecha"], t, l))
for a in json.load(open(os.path.join(carpeta, "analisis.json"))):
    for d in a["discos"]:
        obs.setdefault(d["letra"].upper(), []).append((a["fecha"], d["total"], d["libre"]))
corte = max(total * 0.05, 10 * 1024**3)
for letra in letras:
    puntos = {}
    for t, tot, l in sorted(obs.get(letra, []), key=lambda o: o[0]):
        if abs(tot - total) <= total * 0.01 and t <= ahora:
            puntos.setdefault(t, l)
    ajuste = [(t, l) for t, l in sorted(puntos.items()) if ahora - t <= 90 * 86400]
    for i in range(len(ajuste) - 1, 0, -1):
        if ajuste[i][1] - ajuste[i - 1][1] > corte:
            ajuste = ajuste[i:]
            break
    paso = max(1, len(ajuste) // 250)
    ajuste = ajuste[::paso]
    print(repr(stats.theilslopes([l for _, l in ajuste], [t for t, _ in ajuste])[0] * 86400.0))
