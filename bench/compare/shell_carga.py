#!/usr/bin/env python3
"""The web shell under hostile local clients, against the real program.

  bench/compare/shell_carga.py [program]     (default build/bin/quorvane)

1. 20 uploads of 60 MB with no token at once: peak memory of the program
   (VmHWM) before and after, and how the uploads were answered.
2. 200 connections that send one header line per second and never finish:
   the time of 20 command calls made meanwhile (goal: under 100 ms), and how
   many of the slow connections the program has closed ~6 s later.
3. 16 PRI requests announcing and sending 60 MB each, no token: peak memory
   and how they were answered.
4. 200 connections that ask for a 2 MB interface file four times and never
   read, beside 200 PRI requests that dribble a body: the time of 20 command
   calls made meanwhile (goal: under 50 ms).
Everything goes to 127.0.0.1 only, bounded in count and time.
"""
import http.client
import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

raiz = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
programa = sys.argv[1] if len(sys.argv) > 1 else os.path.join(raiz, "build/bin/quorvane")
casa = tempfile.mkdtemp(prefix="quorvane-carga-")
# A built interface of one large file (the bundle's size class); drive C: is
# the host's root by default.
os.makedirs(casa + "/ui")
with open(casa + "/ui/index.html", "w") as f:
    f.write("<!doctype html>")
with open(casa + "/ui/grande.js", "wb") as f:
    f.write(b"g" * (2 << 20))
entorno = dict(os.environ, HOME=casa, XDG_CONFIG_HOME=casa + "/.config", XDG_DATA_HOME=casa + "/.local/share",
               QUORVANE_NAVEGADOR="ninguno", QUORVANE_INTERFAZ="C:" + (casa + "/ui").replace("/", "\\"))
p = subprocess.Popen([programa], env=entorno, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
m = re.match(r"http://127\.0\.0\.1:(\d+)/\?t=(\w+)", p.stdout.readline())
puerto, codigo = int(m[1]), m[2]


def pico():
    with open(f"/proc/{p.pid}/status") as f:
        return next(l.split()[1] for l in f if l.startswith("VmHWM")) + " kB"


# The page's trade; a program that still puts the token in the address
# answers 404 here and the code is the token.
c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=10)
c.request("POST", "/sesion", headers={"X-Quorvane-Codigo": codigo})
r = c.getresponse()
cuerpo = r.read()
token = json.loads(cuerpo)["token"] if r.status == 200 else codigo

grande = b"x" * (60 * 1000 * 1000)


def enviar_entero(cabecera, respuestas):
    """The header block, then the 60 MB body: the answer's status line."""
    s = socket.create_connection(("127.0.0.1", puerto), timeout=60)
    s.sendall(cabecera)
    try:
        s.sendall(grande)
    except OSError:
        pass
    try:
        respuestas.append(s.recv(64).split(b"\r\n")[0].decode())
    except OSError as e:
        respuestas.append(type(e).__name__)
    s.close()


def a_la_vez(n, cabecera, que):
    antes = pico()
    respuestas = []
    t0 = time.time()
    hilos = [threading.Thread(target=enviar_entero, args=(cabecera, respuestas)) for _ in range(n)]
    [h.start() for h in hilos]
    [h.join() for h in hilos]
    print(f"{n} x 60 MB {que}: {time.time() - t0:.2f} s, answers {sorted(set(respuestas))}; "
          f"peak memory {antes} -> {pico()}")


def llamadas(n):
    """n command calls on connections of their own: sorted times (ms) and failures."""
    tiempos, fallos = [], 0
    for _ in range(n):
        c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=10)
        t = time.time()
        try:
            c.request("POST", "/ipc/obtener_ajustes", body="{}",
                      headers={"X-Quorvane-Token": token, "Content-Type": "application/json"})
            r = c.getresponse()
            r.read()
            fallos += r.status != 200
        except OSError:
            fallos += 1
        tiempos.append((time.time() - t) * 1000)
        c.close()
        time.sleep(0.2)
    return sorted(tiempos), fallos


class Goteo:
    """A thread sending `trozo(n)` to every socket each `pausa` s, `veces` times."""

    def __init__(self, sockets, trozo, veces, pausa):
        self.fin = False
        self.hilo = threading.Thread(target=self.correr, args=(sockets, trozo, veces, pausa))
        self.hilo.start()

    def correr(self, sockets, trozo, veces, pausa):
        n = 0
        while not self.fin and n < veces:
            for s in sockets:
                try:
                    s.send(trozo(n))
                except OSError:
                    pass
            n += 1
            time.sleep(pausa)

    def parar(self):
        self.fin = True
        self.hilo.join()


a_la_vez(20, b"POST /ipc/obtener_ajustes HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n"
         % (puerto, len(grande)), "without a token")

lentos = []
for _ in range(200):
    s = socket.create_connection(("127.0.0.1", puerto))
    s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % puerto)
    lentos.append(s)
g = Goteo(lentos, lambda n: b"X-Lento: %d\r\n" % n, 30, 1)
time.sleep(2)
tiempos, fallos = llamadas(20)
print(f"20 calls beside 200 slow connections: median {tiempos[10]:.1f} ms, max {tiempos[-1]:.1f} ms, "
      f"{fallos} failed")
time.sleep(4)
cerrados = 0
for s in lentos:
    s.setblocking(False)
    try:
        cerrados += s.recv(16) == b""
    except BlockingIOError:
        pass
    except OSError:
        cerrados += 1
print(f"slow connections closed by the program after ~{2 + 4 + 20 * 0.2:.0f} s: {cerrados} of 200")
g.parar()
for s in lentos:
    s.close()

PRI = b"PRI /x HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: 60000000\r\n\r\n" % puerto
a_la_vez(16, PRI, "PRI bodies")

lectores, goteros = [], []
pedido = b"GET /grande.js HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % puerto
for _ in range(200):
    s = socket.create_connection(("127.0.0.1", puerto))
    s.send(pedido * 4)
    lectores.append(s)
    g = socket.create_connection(("127.0.0.1", puerto))
    g.send(PRI + b"x")
    goteros.append(g)
g = Goteo(goteros, lambda n: b"x", 100, 0.1)
time.sleep(1)
tiempos, fallos = llamadas(20)
print(f"20 calls beside 200 clients that never read 4 x 2 MB and 200 dribbling PRI bodies: "
      f"median {tiempos[10]:.1f} ms, max {tiempos[-1]:.1f} ms, {fallos} failed")
g.parar()
for s in lectores + goteros:
    s.close()
p.terminate()
p.wait(15)
