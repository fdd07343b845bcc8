#!/usr/bin/env python3
# Independent reader of arbol.bin: prints one line per node,
# "<parent>\t<tam>\t<local>\t<archivos>\t<newest>\t<name>", after checking
# that every parent comes before its children and nothing trails.
import struct, sys

data = open(sys.argv[1], 'rb').read()
(n,) = struct.unpack_from('<I', data, 0)
pos = 4
out = []
for i in range(n):
    parent, tam, local, archivos, newest, largo = struct.unpack_from('<iQQQQH', data, pos)
    pos += 4 + 32 + 2
    name = data[pos:pos + largo]
    pos += largo
    assert parent == -1 or 0 <= parent < i, (i, parent)
    out.append('%d\t%d\t%d\t%d\t%d\t%s' % (parent, tam, local, archivos, newest, name.decode('utf-8', 'replace')))
assert pos == len(data), (pos, len(data))
sys.stdout.write('\n'.join(out))
