#!/usr/bin/env python3
"""HTTPS server for the video tool download tests.

servidor_tls.py <folder> <cert> <key> <port file> <request log>
Serves the files of <folder>. Every request path is appended to the log.
Special paths: /ceros/<n> sends n zero bytes; /cortar/<name> sends half of
the file under a Content-Length of the whole and closes; /parar/<name> sends
half and then stalls.
"""
import http.server
import os
import ssl
import sys
import time

carpeta, cert, key, puerto, registro = sys.argv[1:6]


class Manejador(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(registro, "a") as f:
            f.write(self.path + "\n")
        partes = self.path.strip("/").split("/")
        if partes[0] == "ceros":
            n = int(partes[1])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            bloque = bytes(1 << 20)
            try:
                while n > 0:
                    k = min(n, len(bloque))
                    self.wfile.write(bloque[:k])
                    n -= k
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
            return
        modo = partes[0] if partes[0] in ("cortar", "parar") else None
        nombre = partes[-1]
        ruta = os.path.join(carpeta, nombre)
        if not os.path.isfile(ruta):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        datos = open(ruta, "rb").read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        try:
            if modo is None:
                self.wfile.write(datos)
                return
            self.wfile.write(datos[: len(datos) // 2])
            self.wfile.flush()
            if modo == "parar":
                time.sleep(120)
            self.close_connection = True
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass


servidor = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Manejador)
contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
contexto.load_cert_chain(cert, key)
servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
servidor.daemon_threads = True
with open(puerto + ".tmp", "w") as f:
    f.write(str(servidor.server_address[1]))
os.rename(puerto + ".tmp", puerto)
servidor.serve_forever()
