#!/usr/bin/env python3
"""Generates a folder tree for the walk and measures it independently.

arbol_referencia.py <folder> <reference.json> [folders] [files] [seed]

<folder>/c and <folder>/d become drives C: and D:. The reference holds, per
walked folder (Windows path), [tam, local, archivos, newest], the per-root
type, age and size buckets, and every file of 20 MiB or more. Links are never
followed, "$Recycle.Bin" and "System Volume Information" are not walked, and
C:\\Users\\ana\\Videos is excluded, as the walk does.
"""
import ctypes, json, os, random, struct, sys, time

ATRIBUTOS = "user.quorvane.atributos"
OFFLINE, RECALL, HIDDEN, SYSTEM, PINNED = 0x1000, 0x400000, 0x2, 0x4, 0x80000
TIPOS = [
    "3gp avi flv m2ts m4v mkv mov mp4 mpeg mpg webm wmv",
    "arw bmp cr2 dng gif heic ico jpeg jpg kra nef png psd raw sai svg tif tiff webp",
    "aac flac m4a mp3 ogg opus wav wma",
    "doc docx epub md odt pdf ppt pptx rtf txt",
    "abf accdb csv db fdb gdb json ldf mdb mdf ost parquet pbit pbix pst sqlite xls xlsb xlsm xlsx xml",
    "7z bz2 cab gz rar tar xz zip",
    "apk appx dll exe img iso jar msi msix node",
    "c cpp cs css go h html java js jsx lib map o obj pdb php py pyc rb rlib rs scss ts tsx wasm",
    "backup bak bkp bundle old",
    "qcow2 vdi vhd vhdx vmdk",
    "bin cache crdownload dat dmp etl ldb log pak part sys temp tmp",
]
EXT = {e: i for i, fila in enumerate(TIPOS) for e in fila.split()}
EDADES = [2678400, 15811200, 31622400, 63158400, 157766400]
TAMANOS = [1048576, 10485760, 104857600, 1073741824]

libc = ctypes.CDLL(None, use_errno=True)
AT_SYMLINK_NOFOLLOW, STATX_ALL = 0x100, 0xFFF


def statx(ruta):
    buf = ctypes.create_string_buffer(256)
    if libc.statx(-100, os.fsencode(ruta), AT_SYMLINK_NOFOLLOW, STATX_ALL, buf) != 0:
        raise OSError(ctypes.get_errno(), ruta)
    mask = struct.unpack_from("<I", buf, 0)[0]
    btime = struct.unpack_from("<q", buf, 0x50)[0] if mask & 0x800 else None
    ctime = struct.unpack_from("<q", buf, 0x60)[0]
    mtime_s, mtime_ns = struct.unpack_from("<qI", buf, 0x70)
    return (btime if btime is not None else ctime), mtime_s


def cubo(valor, limites):
    i = 0
    while i < len(limites) and valor >= limites[i]:
        i += 1
    return i


def generar(base, carpetas, archivos, semilla):
    rnd = random.Random(semilla)
    c, d = os.path.join(base, "c"), os.path.join(base, "d")
    fijas = ["Users/ana/Documents", "Users/ana/Videos/peliculas", "Users/ana/OneDrive/fotos",
             "$Recycle.Bin/S-1-5", "System Volume Information", "Users/ana/.cache", "Windows/System32",
             "Proyectos/app/node_modules", "Oculta"]
    todas = []
    for f in fijas:
        os.makedirs(os.path.join(c, f), exist_ok=True)
        todas.append(os.path.join(c, f))
    os.makedirs(os.path.join(d, "x/dentro/$Recycle.Bin"), exist_ok=True)
    os.makedirs(os.path.join(d, "fuera"), exist_ok=True)
    todas.append(os.path.join(d, "x"))
    todas.append(os.path.join(d, "x/dentro/$Recycle.Bin"))
    os.setxattr(os.path.join(c, "Oculta"), ATRIBUTOS, str(HIDDEN).encode())
    padres = [os.path.join(c, "Users/ana/Documents"), os.path.join(c, "Proyectos"), os.path.join(d, "x"),
              os.path.join(c, "Users/ana/OneDrive/fotos"), os.path.join(c, "Oculta")]
    while len(todas) < carpetas:
        p = rnd.choice(padres)
        if p.count(os.sep) - base.count(os.sep) > 12:
            p = rnd.choice(padres[:5])
        n = os.path.join(p, "c%d" % len(todas) + rnd.choice(["", " Ñandú", ".d", "_X"]))
        os.mkdir(n)
        todas.append(n)
        padres.append(n)
    ahora = int(time.time())
    exts = list(EXT) + ["xyz", "", "abcdefghijk"]
    for i in range(archivos):
        carpeta = rnd.choice(todas)
        ext = rnd.choice(exts)
        nombre = "f%d%s" % (i, ("." + ext) if ext else "")
        ruta = os.path.join(carpeta, nombre)
        tam = rnd.choice([0, rnd.randint(1, 40000), rnd.randint(1, 3000000)])
        if i % 997 == 0:
            tam = 20 * 1048576 + rnd.randint(0, 5) * 1048576  # ties in the big-file list
        with open(ruta, "wb") as f:
            if tam:
                f.truncate(tam)
        r = rnd.random()
        if r < 0.01:
            mtime = -rnd.randint(1, 10**8)  # before 1970
        elif r < 0.02:
            mtime = ahora + rnd.randint(10**5, 10**9)  # in the future
        else:
            mtime = ahora - rnd.choice([10, 40, 100, 300, 500, 1000, 3000]) * 86400 - rnd.randint(0, 43200)
        os.utime(ruta, ns=(mtime * 10**9, mtime * 10**9))
        a = rnd.random()
        if a < 0.02:
            os.setxattr(ruta, ATRIBUTOS, str(OFFLINE).encode())
        elif a < 0.04:
            os.setxattr(ruta, ATRIBUTOS, str(RECALL | PINNED).encode())
        elif a < 0.05:
            os.setxattr(ruta, ATRIBUTOS, str(HIDDEN | SYSTEM).encode())
    # Links of every kind, one looping back to an ancestor; a name that is not UTF-8.
    os.symlink(c, os.path.join(c, "Users/ana/Documents/bucle"))
    os.symlink(os.path.join(c, "Windows"), os.path.join(d, "x/enlace"))
    os.symlink("/nada/aqui", os.path.join(c, "Proyectos/roto"))
    with open(os.path.join(os.fsencode(c), b"Proyectos/mal\xff.txt"), "wb") as f:
        f.write(b"12345")
    os.mkdir(os.path.join(os.fsencode(d), b"x/carpeta\xfe"))
    with open(os.path.join(os.fsencode(d), b"x/carpeta\xfe/dentro.txt"), "wb") as f:
        f.write(b"123")


def windows(base, ruta):
    rel = os.path.relpath(ruta, base)
    letra, _, resto = rel.partition(os.sep)
    nombre = letra.upper() + ":\\" + resto.replace(os.sep, "\\")
    return nombre.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def medir(base, salida):
    ahora = int(time.time())
    nubes = [os.path.join(base, "c/Users/ana/OneDrive")]
    excluida = os.path.join(base, "c/Users/ana/Videos")
    carpetas, grandes, dist = {}, [], {}

    def caminar(ruta, raiz):
        tam = local = cuenta = nuevo = 0
        tipos, edades, tamanos = dist[raiz]
        with os.scandir(ruta) as it:
            entradas = list(it)
        for e in entradas:
            if e.is_symlink():
                continue
            if e.is_dir(follow_symlinks=False):
                if e.name.lower() in ("$recycle.bin", "system volume information") or e.path == excluida:
                    continue
                t = caminar(e.path, raiz)
                tam += t[0]; local += t[1]; cuenta += t[2]; nuevo = max(nuevo, t[3])
                continue
            st = os.lstat(e.path)
            b, m = statx(e.path)
            try:
                atr = int(os.getxattr(e.path, ATRIBUTOS, follow_symlinks=False))
            except OSError:
                atr = 0
            loc = 0 if atr & (OFFLINE | RECALL) else st.st_size
            tam += st.st_size; local += loc; cuenta += 1
            nuevo = max(nuevo, max(0, b, m))
            nombre = e.name.encode("utf-8", "surrogateescape").decode("utf-8", "replace").lower()
            punto = nombre.rfind(".")
            ext = nombre[punto + 1:] if punto >= 0 else ""
            ti = EXT.get(ext, 11) if 0 < len(ext) <= 10 else 11
            edad = ahora - max(m, 0) if max(m, 0) < ahora else 0
            for tabla, i in ((tipos, ti), (edades, cubo(edad, EDADES)), (tamanos, cubo(st.st_size, TAMANOS))):
                tabla[i][0] += st.st_size; tabla[i][1] += 1
            if st.st_size >= 20 * 1048576 and not any(ruta.startswith(x) for x in
                                                        (os.path.join(base, "c/Windows"),
                                                         os.path.join(base, "c/Proyectos/app/node_modules"))):
                grandes.append([windows(base, e.path), st.st_size])
        carpetas[windows(base, ruta)] = [tam, local, cuenta, nuevo]
        return tam, local, cuenta, nuevo

    for raiz in (os.path.join(base, "c"), os.path.join(base, "d/x")):
        dist[raiz] = ([[0, 0] for _ in range(12)], [[0, 0] for _ in range(6)], [[0, 0] for _ in range(5)])
        caminar(raiz, raiz)
    with open(salida, "w") as f:
        json.dump({"carpetas": carpetas, "grandes": grandes, "ahora": ahora,
                   "distribuciones": [dist[r] for r in (os.path.join(base, "c"), os.path.join(base, "d/x"))]}, f)


if __name__ == "__main__":
    base, salida = sys.argv[1], sys.argv[2]
    carpetas = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    archivos = int(sys.argv[4]) if len(sys.argv) > 4 else 200000
    semilla = int(sys.argv[5]) if len(sys.argv) > 5 else 7
    if not os.path.exists(os.path.join(base, "c", "Users")):
        generar(base, carpetas, archivos, semilla)
    medir(base, salida)
