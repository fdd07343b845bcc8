#!/usr/bin/env python3
"""The web shell under hostile local clients, against the real program.

  bench/compare/shell_carga.py [program]     (default build/bin/quorvane)

1. 20 uploads of 60 MB with no token at once: peak memory of the program
   (VmHWM) before and after, and how the uploads were answered.
2. 200 connections that send one header line per second and never finish:
   the time of 20 command calls made meanwhile (goal: under 100 ms), and how
   many of the slow connections the program has closed ~6 s later.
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
entorno = dict(os.environ, HOME=casa, XDG_CONFIG_HOME=casa + "/.config", XDG_DATA_HOME=casa + "/.local/share",
               QUORVANE_NAVEGADOR="ninguno")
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

antes = pico()
grande = b"x" * (60 * 1000 * 1000)
respuestas = []


def subir():
    s = socket.create_connection(("127.0.0.1", puerto), timeout=60)
    s.sendall(b"POST /ipc/obtener_ajustes HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n"
              % (puerto, len(grande)))
    try:
        s.sendall(grande)
    except OSError:
        pass
    try:
        respuestas.append(s.recv(64).split(b"\r\n")[0].decode())
    except OSError as e:
        respuestas.append(type(e).__name__)
    s.close()


t0 = time.time()
hilos = [threading.Thread(target=subir) for _ in range(20)]
[h.start() for h in hilos]
[h.join() for h in hilos]
print(f"20 x 60 MB without a token: {time.time() - t0:.2f} s, answers {sorted(set(respuestas))}; "
      f"peak memory {antes} -> {pico()}")

lentos = []
for _ in range(200):
    s = socket.create_connection(("127.0.0.1", puerto))
    s.send(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % puerto)
    lentos.append(s)
fin = False


def goteo():
    n = 0
    while not fin and n < 30:
        for s in lentos:
            try:
                s.send(b"X-Lento: %d\r\n" % n)
            except OSError:
                pass
        n += 1
        time.sleep(1)


h = threading.Thread(target=goteo)
h.start()
time.sleep(2)
tiempos, fallos = [], 0
for _ in range(20):
    c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=10)
    t = time.time()
    try:
        c.request("POST", "/ipc/obtener_ajustes", body="{}",
                  headers={"X-Quorvane-Token": token, "Content-Type": "application/json"})
        r = c.getresponse()
        r.read()
        tiempos.append((time.time() - t) * 1000)
        fallos += r.status != 200
    except OSError:
        tiempos.append((time.time() - t) * 1000)
        fallos += 1
    c.close()
    time.sleep(0.2)
tiempos.sort()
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
fin = True
h.join()
for s in lentos:
    s.close()
p.terminate()
p.wait(15)
