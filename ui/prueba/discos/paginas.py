#!/usr/bin/env python3
# Writes the NVMe pages of the fixture's system disk: identify controller and
# the SMART / health information log (page 02h), in the NVMe base layout.
# With --sata, instead the SMART READ DATA page (ATA layout: revision word, 30
# entries of 12 bytes, checksum in byte 511) of a hard disk that has replaced
# 24 sectors with spares, which reads as a disk that needs attention.
import os, struct, sys

def identify(sn, mn, fr, wctemp_k, cctemp_k):
    p = bytearray(4096)
    struct.pack_into("<H", p, 0, 0x144D)
    p[4:24] = sn.ljust(20).encode()
    p[24:64] = mn.ljust(40).encode()
    p[64:72] = fr.ljust(8).encode()
    struct.pack_into("<HH", p, 266, wctemp_k, cctemp_k)
    return bytes(p)

def health_log(temp_c, spare, used, leidas, escritas, ciclos, horas, inseguros, medio):
    p = bytearray(512)
    struct.pack_into("<H", p, 1, temp_c + 273)
    p[3], p[4], p[5] = spare, 10, used
    for at, v in ((32, leidas), (48, escritas), (112, ciclos), (128, horas), (144, inseguros), (160, medio)):
        struct.pack_into("<QQ", p, at, v, 0)
    return bytes(p)

def smart_data(atributos):
    p = bytearray(512)
    struct.pack_into("<H", p, 0, 0x0010)
    for k, (ident, actual, crudo) in enumerate(atributos):
        at = 2 + 12 * k
        struct.pack_into("<BHBB", p, at, ident, 0x0033, actual, actual)
        p[at + 5:at + 11] = crudo.to_bytes(6, "little")
    p[511] = (256 - sum(p[:511]) % 256) % 256
    return bytes(p)

if sys.argv[1] == "--sata":
    carpeta = sys.argv[2]
    os.makedirs(carpeta, exist_ok=True)
    with open(os.path.join(carpeta, "smart-d0.bin"), "wb") as f:
        # reallocated sectors, power-on hours, power cycles, temperature, pending sectors
        f.write(smart_data([(5, 98, 24), (9, 72, 21_400), (12, 99, 1_310), (194, 112, 38), (197, 100, 0)]))
    sys.exit(0)

carpeta = sys.argv[1]
os.makedirs(carpeta, exist_ok=True)
with open(os.path.join(carpeta, "nvme-identify.bin"), "wb") as f:
    f.write(identify("S64DNX0R123456", "Samsung SSD 980 1TB", "3B4QFXO7", 355, 358))
with open(os.path.join(carpeta, "nvme-log02.bin"), "wb") as f:
    f.write(health_log(41, 100, 3, 9_000_000, 12_500_000, 812, 5230, 41, 0))
