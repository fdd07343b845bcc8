#!/usr/bin/env python3
"""Loopback SMTP server for the e-mail alert tests (aiosmtpd).

servidor_smtp.py <modo> <port> <cert> <key> <folder>
modo: implicito (TLS from the first byte), starttls (STARTTLS required
before AUTH), sin_tls (never offers STARTTLS), sin_auth (STARTTLS but
neither PLAIN nor LOGIN), rechaza (550 to RCPT), largo (a 5 KB reply line to
MAIL), mudo (accepts and never speaks). Credentials: user "ana" (or the one
in <folder>/usuario), password from <folder>/clave. Each message is written to <folder>/mensaje-<n>.eml with
its envelope in <folder>/sobre-<n>.json; "<folder>/listo" holds the port.
"""
import asyncio
import json
import os
import socket
import ssl
import sys
import time

modo, puerto, cert, key, carpeta = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]


def listo(p):
    with open(os.path.join(carpeta, "listo.tmp"), "w") as f:
        f.write(str(p))
    os.rename(os.path.join(carpeta, "listo.tmp"), os.path.join(carpeta, "listo"))


if modo == "mudo":
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", puerto))
    s.listen(4)
    listo(s.getsockname()[1])
    conexiones = []
    for _ in range(4):
        c, _ = s.accept()
        conexiones.append(c)
    time.sleep(60)
    sys.exit(0)

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword  # noqa: E402

contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(cert, key)
cuenta = [0]


def autenticar(servidor, sesion, sobre, mecanismo, datos):
    clave = open(os.path.join(carpeta, "clave"), "rb").read()
    usuario = b"ana"
    if os.path.exists(os.path.join(carpeta, "usuario")):
        usuario = open(os.path.join(carpeta, "usuario"), "rb").read()
    ok = isinstance(datos, LoginPassword) and datos.login == usuario and datos.password == clave
    with open(os.path.join(carpeta, "auth"), "a") as f:
        f.write(mecanismo + "\n")
    return AuthResult(success=ok, handled=False)


class Manejador:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if modo == "largo":
            return "550 " + "x" * 5000
        envelope.mail_from = address
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if modo == "rechaza":
            return "550 5.1.1 <" + address + ">: mailbox\x01 unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        cuenta[0] += 1
        n = cuenta[0]
        with open(os.path.join(carpeta, "mensaje-%d.eml" % n), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(carpeta, "sobre-%d.json" % n), "w") as f:
            json.dump({"de": envelope.mail_from, "para": envelope.rcpt_tos, "tls": session.ssl is not None}, f)
        return "250 Message accepted"


def fabrica():
    excluidos = ["LOGIN", "PLAIN"] if modo == "sin_auth" else []
    return SMTP(
        Manejador(),
        hostname="prueba.local",
        tls_context=None if modo in ("implicito", "sin_tls") else contexto,
        require_starttls=modo not in ("implicito", "sin_tls"),
        authenticator=autenticar,
        # With implicit TLS the whole connection is encrypted already.
        auth_require_tls=modo not in ("sin_tls", "implicito"),
        auth_exclude_mechanism=excluidos,
    )


async def principal():
    bucle = asyncio.get_running_loop()
    servidor = await bucle.create_server(
        fabrica, "127.0.0.1", puerto, ssl=contexto if modo == "implicito" else None, reuse_address=True)
    listo(servidor.sockets[0].getsockname()[1])
    await asyncio.sleep(120)


asyncio.run(principal())
