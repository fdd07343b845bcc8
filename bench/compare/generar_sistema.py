#!/usr/bin/env python3
"""Makes the model, leftover and driver stores of bench/compare/sistema.sh:
100,000 files each below <raiz> (drive C:), the big ones sparse.
   generar_sistema.py <raiz>"""
import os
import sys

ARCHIVOS = 100_000
MIB = 1 << 20
ANTIGUO = 1_600_000_000  # older than 180 days, so leftovers qualify


def archivo(ruta, tam=0, texto=b""):
    with open(ruta, "wb") as f:
        f.write(texto)
        if tam > len(texto):
            f.truncate(tam)  # sparse: size without blocks


def modelos(raiz):
    hub = os.path.join(raiz, "Users/u/.cache/huggingface/hub")
    for m in range(100):
        snap = os.path.join(hub, f"models--org{m}--modelo{m}", "snapshots", f"{m:040x}")
        os.makedirs(snap)
        archivo(os.path.join(snap, "model.safetensors"), 200 * MIB)
        for k in range(ARCHIVOS // 100 - 1):
            archivo(os.path.join(snap, f"parte{k}.json"), 0, b"{}")


def restos(raiz):
    local = os.path.join(raiz, "Users/u/AppData/Local")
    for a in range(400):
        programa = os.path.join(local, f"Programa{a}")
        for s in range(5):
            sub = os.path.join(programa, f"datos{s}")
            os.makedirs(sub)
            for k in range(ARCHIVOS // 2000):
                archivo(os.path.join(sub, f"d{k}.dat"), 1 * MIB if k == 0 else 0, b"x")
        for r, _, nombres in os.walk(programa):
            for n in nombres:
                os.utime(os.path.join(r, n), (ANTIGUO, ANTIGUO))


def drivers(raiz):
    repo = os.path.join(raiz, "Windows/System32/DriverStore/FileRepository")
    for p in range(1000):
        nombre = f"paquete{p}.inf"
        carpeta = os.path.join(repo, f"{nombre}_amd64_{p:016x}")
        os.makedirs(carpeta)
        inf = (f"[Version]\r\nProvider=%Fab%\r\nClass=Display\r\nDriverVer=01/02/2021,1.{p}.0.0\r\n"
               f"[Strings]\r\nFab=\"Fabricante {p % 7}\"\r\n").encode()
        archivo(os.path.join(carpeta, nombre), 0, inf)
        archivo(os.path.join(carpeta, "controlador.sys"), 8 * MIB)
        for k in range(ARCHIVOS // 1000 - 2):
            archivo(os.path.join(carpeta, f"recurso{k}.dll"), 0, b"MZ")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for paso in (modelos, restos, drivers):
        paso(sys.argv[1])
