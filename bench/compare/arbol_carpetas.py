# A tree of `carpetas` folders under 50 parents, `n` files each of 0, 100,
# 3,000 or 9,000 bytes (written, not sparse), for the walk's thread scripts.
#   python3 arbol_carpetas.py RAIZ CARPETAS ARCHIVOS_POR_CARPETA
import os
import random
import sys

raiz, carpetas, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(5)
for i in range(carpetas):
    d = os.path.join(raiz, "n%d" % (i % 50), "c%05d" % i)
    os.makedirs(d, exist_ok=True)
    for k in range(n):
        with open(os.path.join(d, "f%03d.dat" % k), "wb") as f:
            f.write(b"x" * random.choice((0, 100, 3000, 9000)))
