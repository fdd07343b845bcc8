#!/usr/bin/env python3
"""comprobar_correo.py <message> <subject> <body file> <transfer encoding> <from> <to>

Parses the message with Python's email package (policy.default) and checks
the decoded subject, the body (the expected text with CR LF) and transfer
encoding of the one text part (the message itself, or the only part of a
multipart/mixed one), From / To, that each line of the raw Subject fits in 78 characters and each
of its encoded words holds whole UTF-8 characters (RFC 2047), and that Date is within 5 s of when the server wrote the message
(not of now: a loaded machine can take longer than that to get here). Prints what differs.
"""
import base64
import email
import email.policy
import email.utils
import os
import re
import sys

ruta, asunto, cuerpo, codificacion, de, para = sys.argv[1:7]
m = email.message_from_bytes(open(ruta, "rb").read(), policy=email.policy.default)
esperado = open(cuerpo, encoding="utf-8").read().replace("\n", "\r\n")
fallos = []
if m["Subject"] != asunto:
    fallos.append("Subject %r" % m["Subject"])
crudo = email.message_from_bytes(open(ruta, "rb").read(), policy=email.policy.compat32)["Subject"]
lineas = ("Subject: " + crudo).split("\r\n")
if any(len(l) > 78 for l in lineas):
    fallos.append("Subject lines %r" % lineas)
for palabra in re.findall(r"=\?utf-8\?b\?([^?]*)\?=", crudo, re.I):
    try:
        base64.b64decode(palabra).decode("utf-8")
    except UnicodeDecodeError:
        fallos.append("encoded word %r splits a character" % palabra)
parte = m
if m.is_multipart():
    partes = list(m.iter_parts())
    if m.get_content_type() != "multipart/mixed" or len(partes) != 1:
        fallos.append("%s with %d parts" % (m.get_content_type(), len(partes)))
    parte = partes[0]
if parte["Content-Transfer-Encoding"] != codificacion:
    fallos.append("Content-Transfer-Encoding %r" % parte["Content-Transfer-Encoding"])
if parte.get_content_type() != "text/plain" or parte.get_content_charset() != "utf-8":
    fallos.append("Content-Type %r" % parte["Content-Type"])
texto = parte.get_payload(decode=True).decode("utf-8")
if texto != esperado:
    fallos.append("body %r" % texto)
if m["From"].addresses[0].display_name != "Quorvane" or m["From"].addresses[0].addr_spec != de:
    fallos.append("From %r" % str(m["From"]))
if len(m["To"].addresses) != 1 or m["To"].addresses[0].addr_spec != para or m["To"].addresses[0].display_name:
    fallos.append("To %r" % str(m["To"]))
fecha = email.utils.parsedate_to_datetime(m["Date"])
if abs(fecha.timestamp() - os.path.getmtime(ruta)) > 5 or fecha.utcoffset().total_seconds() != 0 or "+0000" not in m["Date"]:
    fallos.append("Date %r" % m["Date"])
print("; ".join(fallos))
sys.exit(1 if fallos else 0)
