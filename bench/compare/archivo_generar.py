#!/usr/bin/env python3
"""The archive search's world (bench/compare/archivo.sh).

archivo_generar.py INDICE VOLCADO CARPETAS NOMBRES
  INDICE   archivo.json to write: CARPETAS records of NOMBRES names each,
           in the form the archiving writes (compact JSON, names front-coded)
  VOLCADO  the same names as full paths (origen, one backslash, the name),
           one a line, in the record's order: what grep reads
Names are made from a fixed seed: about 1 in 200 file names holds "Factura"
(any case) and, independently, about 1 in 200 a folder "verano", so the two
words together match about NOMBRES * CARPETAS / 40,000 paths; neither word
occurs in any `origen`. A tenth of the names carry accented letters.
Prints the number of paths holding both words (lower-cased), as a check
that it stays under the search's 500 hits.
"""
import json
import multiprocessing
import os
import random
import sys

INDICE, VOLCADO, CARPETAS, NOMBRES = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])

SILABAS = ["ba", "co", "di", "fe", "gu", "la", "mo", "pi", "ru", "se", "ta", "zo", "bri", "cla", "dre", "lu",
           "mar", "nie", "pol", "sol", "tre", "vi", "xo", "qui"]
rnd = random.Random(20261217)


def palabra():
    return "".join(rnd.choice(SILABAS) for _ in range(rnd.randint(2, 4)))


def sin_las_buscadas(lista):
    return [p for p in lista if "factura" not in p.lower() and "verano" not in p.lower()]


ARRIBA = sin_las_buscadas(["Fotos %d" % a for a in range(2005, 2025)] + ["Documentos", "Música", "Vídeos",
                          "Diseño", "Escuela", "Trabajo", "Viajes", "Recetas", "Año %d" % 2019, "Proyectos"])
MEDIO = sin_las_buscadas([palabra() for _ in range(400)])
RAIZ = sin_las_buscadas([palabra() for _ in range(400)])
EXT = ["jpg", "png", "pdf", "docx", "mp3", "txt", "xlsx", "mov"]
PLANTADAS_MEDIO = ["verano", "Verano 2019", "fotos del VERANO"]
PLANTADAS_RAIZ = ["Factura", "factura_luz", "FACTURA gas"]


def nombres_de(i):
    rnd = random.Random(i)
    vistos = set()
    out = []
    j = 0
    while len(out) < NOMBRES:
        r = rnd.getrandbits(48)
        j += 1
        arriba = ARRIBA[r % len(ARRIBA)]
        medio = PLANTADAS_MEDIO[(r >> 8) % 3] if (r >> 10) % 200 == 0 else MEDIO[(r >> 18) % len(MEDIO)]
        raiz = PLANTADAS_RAIZ[(r >> 27) % 3] if (r >> 29) % 200 == 0 else RAIZ[(r >> 37) % len(RAIZ)]
        n = "%s\\%s\\%s_%06d.%s" % (arriba, medio, raiz, j, EXT[(r >> 45) % len(EXT)])
        if n not in vistos:
            vistos.add(n)
            out.append(n)
    return out


def pack(nombres):
    # Sorted by bytes; the shared count in bytes, cut back to a character boundary.
    crudos = sorted(n.encode("utf-8") for n in nombres)
    partes, antes = [], b""
    for n in crudos:
        k = len(os.path.commonprefix((antes, n)))
        while k > 0 and ((k < len(n) and 0x80 <= n[k] < 0xC0) or (k < len(antes) and 0x80 <= antes[k] < 0xC0)):
            k -= 1
        partes.append(b"%d\t%s\n" % (k, n[k:]))
        antes = n
    return b"".join(partes).decode("utf-8"), crudos


def carpeta(i):
    origen = "C:\\Users\\Usuario\\Respaldo %02d" % i
    texto, crudos = pack(nombres_de(i))
    base = origen.encode("utf-8") + b"\\"
    volcado = b"".join(base + n + b"\n" for n in crudos)
    ambas = sum(1 for n in crudos if b"factura" in n.lower() and b"verano" in n.lower())
    registro = {"id": "%x-%08x" % (1700000000 + i * 86400, i), "origen": origen,
                "destino": "E:\\Quorvane - Archivo\\C\\Users\\Usuario\\Respaldo %02d" % i,
                "raiz_disco": "E:\\", "disco": "Copias (E:)", "fecha": 1700000000 + i * 86400,
                "bytes": 1000000 * len(crudos), "archivos": len(crudos), "dejado": "nota",
                "nombres": texto, "truncado": False}
    return volcado, ambas, registro


if __name__ == "__main__":
    ambas = 0
    registros = []
    # Three workers at most: the machine is shared. Each record has its own seed.
    with multiprocessing.Pool(3) as pool, open(VOLCADO, "wb") as volcado:
        for parte, n, registro in pool.imap(carpeta, range(CARPETAS)):
            volcado.write(parte)
            ambas += n
            registros.append(registro)
    with open(INDICE, "w", encoding="utf-8") as f:
        f.write(json.dumps(registros, separators=(",", ":"), ensure_ascii=False))
    print(ambas)
