#!/usr/bin/env python3
"""Token calls beside tokenless churn, against the real program.

  bench/compare/shell_churn.py [program] [threads] [sockets] [calls]
  (defaults: build/bin/quorvane, 8 threads, 200 sockets each, 60 calls)

Each thread keeps its sockets sending an unfinished header block and opens a
new one as soon as the program closes one, as fast as it can (the threads in
a process of their own, so their interpreter lock never delays a call). Meanwhile the calls, each on a connection of its own, one after another: how many failed,
median, p95 and max time; the same calls on the idle program first. The load
average (uptime) closes the report. 127.0.0.1 only, bounded in count and time.
"""
import http.client
import json
import multiprocessing
import os
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import threading
import time

raiz = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
programa = sys.argv[1] if len(sys.argv) > 1 else os.path.join(raiz, "build/bin/quorvane")
hilos_n = int(sys.argv[2]) if len(sys.argv) > 2 else 8
por_hilo = int(sys.argv[3]) if len(sys.argv) > 3 else 200
n_llamadas = int(sys.argv[4]) if len(sys.argv) > 4 else 60
casa = tempfile.mkdtemp(prefix="quorvane-churn-")
os.makedirs(casa + "/ui")
with open(casa + "/ui/index.html", "w") as f:
    f.write("<!doctype html>")
entorno = dict(os.environ, HOME=casa, XDG_CONFIG_HOME=casa + "/.config", XDG_DATA_HOME=casa + "/.local/share",
               QUORVANE_NAVEGADOR="ninguno", QUORVANE_INTERFAZ="C:" + (casa + "/ui").replace("/", "\\"))
p = subprocess.Popen([programa], env=entorno, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
m = re.match(r"http://127\.0\.0\.1:(\d+)/\?t=(\w+)", p.stdout.readline())
puerto, codigo = int(m[1]), m[2]
c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=10)
c.request("POST", "/sesion", headers={"X-Quorvane-Codigo": codigo})
r = c.getresponse()
cuerpo = r.read()
token = json.loads(cuerpo)["token"] if r.status == 200 else codigo
c.close()


def llamadas(n):
    """n command calls on connections of their own: sorted times (ms) and failures."""
    tiempos, fallos = [], []
    for _ in range(n):
        c = http.client.HTTPConnection("127.0.0.1", puerto, timeout=10)
        t = time.time()
        try:
            c.request("POST", "/ipc/obtener_ajustes", body="{}",
                      headers={"X-Quorvane-Token": token, "Content-Type": "application/json"})
            r = c.getresponse()
            r.read()
            if r.status != 200:
                fallos.append(str(r.status))
        except OSError as e:
            fallos.append(type(e).__name__)
        tiempos.append((time.time() - t) * 1000)
        c.close()
        time.sleep(0.05)
    return sorted(tiempos), fallos


def resumen(que, tiempos, fallos):
    p95 = tiempos[min(len(tiempos) - 1, int(round(0.95 * len(tiempos))) - 1)]
    print(f"{que}: {len(tiempos) - len(fallos)} of {len(tiempos)} succeeded, median {tiempos[len(tiempos) // 2]:.1f} ms,"
          f" p95 {p95:.1f} ms, max {tiempos[-1]:.1f} ms" + (f", failures {sorted(set(fallos))}" if fallos else ""))


CABECERA = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nX-Lento: 1\r\n" % puerto


def lento():
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", puerto))
    except BlockingIOError:
        pass
    return s


def agitar(fin, cuenta):
    sel = selectors.DefaultSelector()
    for _ in range(por_hilo):
        sel.register(lento(), selectors.EVENT_WRITE)
    tope = time.time() + 300
    while not fin.is_set() and time.time() < tope:
        for k, ev in sel.select(0.05):
            s = k.fileobj
            if ev & selectors.EVENT_WRITE:
                try:
                    s.send(CABECERA)
                    sel.modify(s, selectors.EVENT_READ)
                    continue
                except OSError:
                    pass
            else:
                try:
                    if s.recv(4096):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
            # Closed by the program (or never connected): a new one at once.
            sel.unregister(s)
            s.close()
            sel.register(lento(), selectors.EVENT_WRITE)
            with cuenta.get_lock():
                cuenta.value += 1
    for k in list(sel.get_map().values()):
        k.fileobj.close()


def churn(fin, cuenta):
    hilos = [threading.Thread(target=agitar, args=(fin, cuenta)) for _ in range(hilos_n)]
    [h.start() for h in hilos]
    [h.join() for h in hilos]


resumen(f"{n_llamadas} calls, idle", *llamadas(n_llamadas))
fin = multiprocessing.Event()
cuenta = multiprocessing.Value("l", 0)
agitador = multiprocessing.Process(target=churn, args=(fin, cuenta))
agitador.start()
time.sleep(2)
t0 = time.time()
tiempos, fallos = llamadas(n_llamadas)
duracion = time.time() - t0
resumen(f"{n_llamadas} calls beside {hilos_n} threads x {por_hilo} slow-header sockets reconnecting", tiempos, fallos)
fin.set()
agitador.join(30)
print(f"reconnections: {cuenta.value} in {duracion + 2:.0f} s")
print("load:", subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip())
p.terminate()
p.wait(15)
