# The tree of many files of one size for the duplicate benches: 2,000 files
# of 1 MiB + 512 bytes, each of other content, a tenth with one equal copy.
# Usage: python3 iguales_generar.py FOLDER
import os, random, sys
raiz = sys.argv[1]
random.seed(7)
tam = (1 << 20) + 512
for i in range(2000):
    carpeta = os.path.join(raiz, "g%02d" % (i % 20))
    os.makedirs(carpeta, exist_ok=True)
    datos = os.urandom(tam)
    with open(os.path.join(carpeta, "f%04d.bin" % i), "wb") as f:
        f.write(datos)
    if i % 10 == 0:
        with open(os.path.join(carpeta, "f%04d copia.bin" % i), "wb") as f:
            f.write(datos)
