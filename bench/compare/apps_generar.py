#!/usr/bin/env python3
"""The installed-programs benchmark's world (bench/compare/apps.sh).

apps_generar.py T_HOST SALIDA CARPETAS ARCHIVOS
  T_HOST   host folder mapped as T:
  SALIDA   where registro.json and respuestas.json go
Writes CARPETAS program folders T:\\Grandes\\appNNN of ARCHIVOS files in all
(100 subfolders each), then a registry of 1,000 Uninstall entries (half with
a stated size, 50 with a small folder of their own to measure), 2,000
services, 200 UserAssist values, 500 Prefetch names and a Store answer of 20
packages. Prints the folders' Windows paths, one a line.
"""
import codecs
import json
import os
import sys

T, SALIDA, CARPETAS, ARCHIVOS = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
por_carpeta = ARCHIVOS // CARPETAS
for i in range(CARPETAS):
    base = os.path.join(T, "Grandes", f"app{i:03}")
    for j in range(por_carpeta):
        sub = os.path.join(base, f"d{j % 100:02}")
        if j < 100:
            os.makedirs(sub, exist_ok=True)
        fd = os.open(os.path.join(sub, f"f{j}.bin"), os.O_CREAT | os.O_WRONLY, 0o644)
        os.ftruncate(fd, (i * 7919 + j * 13) % 5000)
        os.close(fd)
    print(f"T:\\Grandes\\app{i:03}")

sz = lambda s: {"tipo": "REG_SZ", "dato": s}
dw = lambda n: {"tipo": "REG_DWORD", "dato": n}
entradas = {}
for i in range(1000):
    v = {"DisplayName": sz(f"Programa {i}"), "Publisher": sz(f"Editor {i % 37}"), "DisplayVersion": sz(f"{i % 9}.{i % 5}"),
         "InstallDate": sz(f"2023{1 + i % 12:02}{1 + i % 28:02}"),
         "UninstallString": sz(f'"T:\\Programas\\p{i}\\unins000.exe" /S')}
    if i % 2:
        v["EstimatedSize"] = dw(1000 + i)
    if i % 20 == 0:
        carpeta = os.path.join(T, "Programas", f"p{i}")
        os.makedirs(carpeta, exist_ok=True)
        for k in range(20):
            with open(os.path.join(carpeta, f"a{k}.dll"), "wb") as f:
                f.write(b"x" * (100 + k))
        v["InstallLocation"] = sz(f"T:\\Programas\\p{i}")
        v["DisplayIcon"] = sz(f"T:\\Programas\\p{i}\\p{i}.exe,0")
    entradas[f"{{{i:08X}-0000-0000-0000-000000000000}}"] = {"valores": v}
servicios = {f"Servicio{i}": {"valores": {"Start": dw(2 + i % 3), "ImagePath": sz(f'"T:\\Programas\\p{i % 1000}\\svc{i}.exe" -k')}}
             for i in range(2000)}
cuenta = {codecs.encode(f"T:\\Programas\\p{i}\\p{i}.exe", "rot13"): {"tipo": "REG_BINARY", "hex": "00" * 60 + (133444736000000000 + i).to_bytes(8, "little").hex()}
          for i in range(200)}


def bajo(ruta, nodo):
    for parte in reversed(ruta.split("\\")):
        nodo = {"claves": {parte: nodo}}
    return nodo


hklm = bajo(r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall", {"claves": entradas})
hklm["claves"]["SYSTEM"] = bajo(r"CurrentControlSet\Services", {"claves": servicios})
hkcu = bajo(r"Software\Microsoft\Windows\CurrentVersion\Explorer\UserAssist\{CEBFF5CD-ACE2-4F4F-9178-9926F41749EA}\Count",
            {"valores": cuenta})
os.makedirs(SALIDA, exist_ok=True)
with open(os.path.join(SALIDA, "registro.json"), "w") as f:
    json.dump({"HKEY_LOCAL_MACHINE": hklm, "HKEY_CURRENT_USER": hkcu}, f)
prefetch = os.path.join(T, "windows", "Prefetch")
os.makedirs(prefetch, exist_ok=True)
for i in range(500):
    open(os.path.join(prefetch, f"P{i}.EXE-{i:08X}.pf"), "wb").close()
paquetes = [{"Name": f"Contoso.App{i}", "PackageFullName": f"Contoso.App{i}_1.0.{i}.0_x64__abc", "InstallLocation": None,
             "Publisher": "CN=Contoso", "Version": f"1.0.{i}.0"} for i in range(20)]
with open(os.path.join(SALIDA, "respuestas.json"), "w") as f:
    json.dump([{"herramienta": "powershell.exe", "contiene": ["Get-AppxPackage"], "salida": json.dumps(paquetes)}], f)
