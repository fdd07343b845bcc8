#!/usr/bin/env python3
"""Loopback HTTPS Bot API for the Telegram alert tests.

servidor_bot.py <cert> <key> <folder>
Each request appends {"metodo", "ruta", "cuerpo"} as one JSON line to
<folder>/peticiones; the reply is <folder>/respuesta.json: {"estado": n,
"tipo": content type, "hex": the body's bytes in hexadecimal} (or {"callar": true} to accept and say
nothing). "<folder>/listo" holds the port.
"""
import http.server
import json
import os
import ssl
import sys
import time

cert, key, carpeta = sys.argv[1:4]


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def responder(self, cuerpo):
        with open(os.path.join(carpeta, "peticiones"), "a") as f:
            f.write(json.dumps({"metodo": self.command, "ruta": self.path,
                                "cuerpo": cuerpo.decode("utf-8", "replace")}) + "\n")
        r = json.load(open(os.path.join(carpeta, "respuesta.json")))
        if r.get("callar"):
            time.sleep(30)
            return
        datos = bytes.fromhex(r["hex"])
        self.send_response(r.get("estado", 200))
        self.send_header("Content-Type", r.get("tipo", "application/json"))
        self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        self.wfile.write(datos)

    def do_GET(self):
        self.responder(b"")

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.responder(self.rfile.read(n))


servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(cert, key)
servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
servidor.daemon_threads = True
with open(os.path.join(carpeta, "listo.tmp"), "w") as f:
    f.write(str(servidor.server_address[1]))
os.rename(os.path.join(carpeta, "listo.tmp"), os.path.join(carpeta, "listo"))
servidor.serve_forever()
