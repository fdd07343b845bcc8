#!/usr/bin/env python3
# ffmpeg.exe and ffprobe.exe for the tests: runs Debian's program of that name.
# The tool gets Windows paths, as on Windows; they are mapped to host paths
# through the same drive map the layer reads (QUORVANE_UNIDADES). "file:" names
# are relative to the folder it was started in, as ffmpeg takes them.
# PRUEBA_REGISTRO logs each call; PRUEBA_SIN names encoders that fail;
# PRUEBA_MODO makes a wrong output (vacio, copia, falla, largo, t=<seconds>), or
# swaps the output's folder for a link to another one first (enlace=<host folder>).
import json, os, re, shutil, sys
args = sys.argv[1:]
# Started through a held descriptor, the script's own name is that descriptor's.
nombre = os.readlink(sys.argv[0]) if sys.argv[0].startswith("/proc/self/fd/") else sys.argv[0]
nombre = nombre.removesuffix(" (deleted)")
prog = "ffprobe" if nombre.endswith("ffprobe.exe") else "ffmpeg"
log = os.environ.get("PRUEBA_REGISTRO")
if log:
    with open(log, "a") as f:
        f.write(prog + "\x1f" + "\x1f".join(args) + "\n")
sin = os.environ.get("PRUEBA_SIN", "")
if prog == "ffmpeg" and "-c:v" in args and args[args.index("-c:v") + 1] in sin.split(","):
    sys.exit(1)
mapa = json.load(open(os.environ["QUORVANE_UNIDADES"]))
def host(a):
    m = re.match(r"^([A-Za-z]):\\(.*)$", a)
    if not m or m.group(1).upper() not in mapa:
        return a
    return os.path.join(mapa[m.group(1).upper()]["carpeta"], m.group(2).replace("\\", "/"))
args = [host(a) for a in args]
def archivo(a):
    return a[5:] if a.startswith("file:") else a
modo = os.environ.get("PRUEBA_MODO", "")
if prog == "ffmpeg" and "-progress" in args:
    salida = archivo(args[-1])
    if modo == "vacio":
        open(salida, "wb").close(); sys.exit(0)
    if modo == "copia":
        shutil.copyfile(archivo(args[args.index("-i") + 1]), salida); sys.exit(0)
    if modo == "falla":
        open(salida, "wb").write(b"x" * 100); sys.exit(3)
    if modo == "largo":
        i = args.index("-i")
        args = args[:i] + ["-stream_loop", "1"] + args[i:]
    if modo.startswith("enlace="):
        carpeta = os.path.dirname(os.path.abspath(salida))
        os.rename(carpeta, carpeta + ".real")
        os.symlink(modo[7:], carpeta)
    if modo.startswith("t="):
        args = args[:-3] + ["-t", modo[2:]] + args[-3:]
os.execvp(prog, [prog] + args)
