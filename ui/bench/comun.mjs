// What the screen benches share: the production bundle on a preview server,
// the start answers of the stand-in shell, the median, and running a bench
// alone in headless Chromium.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const VECES = 7;
export const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

// Two animation frames after `hacer`, until `listo()` holds: a full frame.
// It runs in the page: pass it as text (`cuadro.toString()`).
export const cuadro = (hacer, listo) =>
  new Promise((fin) => {
    const t0 = performance.now();
    hacer();
    const mirar = () => (listo() ? requestAnimationFrame(() => requestAnimationFrame(() => fin(performance.now() - t0))) : requestAnimationFrame(mirar));
    mirar();
  });

// The same stretch with three clocks for each named condition, all in one
// run. `cuadros` is `cuadro`'s: two more frames after the frame in which the
// condition is seen. When the change comes asynchronously it is seen in an
// animation-frame callback, and that frame already shows it, so this clock
// counts one frame more than for a change made in `hacer` itself. `justo`
// stops at the frame after the first frame that shows the change, on either
// side. `pintado` stops once that first frame is drawn: a message posted from
// its animation-frame callback runs after its style, layout and paint.
// It runs in the page: pass it as text (`relojes.toString()`).
export const relojes = (hacer, condiciones) =>
  new Promise((fin) => {
    const t0 = performance.now();
    const r = {};
    const nombres = Object.keys(condiciones);
    const marcar = (n, k) => {
      (r[n] ??= {})[k] = performance.now() - t0;
      if (nombres.every((x) => r[x] && Object.keys(r[x]).length === 3)) fin(r);
    };
    const visto = (n, en_cuadro) => {
      const con_cambio = (f) => (en_cuadro ? f() : requestAnimationFrame(f));
      con_cambio(() => {
        const c = new MessageChannel();
        c.port1.onmessage = () => marcar(n, "pintado");
        c.port2.postMessage(null);
        requestAnimationFrame(() => marcar(n, "justo"));
      });
      requestAnimationFrame(() => requestAnimationFrame(() => marcar(n, "cuadros")));
    };
    const faltan = new Set(nombres);
    hacer();
    const mirar = (en_cuadro) => {
      for (const n of [...faltan])
        if (condiciones[n]()) {
          faltan.delete(n);
          visto(n, en_cuadro);
        }
      if (faltan.size) requestAnimationFrame(() => mirar(true));
    };
    mirar(false);
  });

// The production bundle, as the program serves it, on a preview server.
export async function servir_produccion() {
  const salida = mkdtempSync(join(tmpdir(), "quorvane-bench-dist-"));
  execFileSync(join(ui, "node_modules/.bin/vite"), ["build", "--outDir", salida, "--emptyOutDir", "--logLevel", "error"], { cwd: ui, stdio: "inherit" });
  return servir(salida);
}

// A preview server of a built folder, on a free port: a port taken by
// another process makes the server quit, and the next one is tried.
export async function servir(salida) {
  for (;;) {
    const puerto = 45000 + Math.floor(Math.random() * 2000);
    const p = spawn(join(ui, "node_modules/.bin/vite"), ["preview", "--outDir", salida, "--port", String(puerto), "--strictPort", "--host", "127.0.0.1"], { cwd: ui, stdio: ["ignore", "pipe", "ignore"] });
    const arriba = await new Promise((listo) => {
      p.stdout.on("data", (b) => String(b).includes(String(puerto)) && listo(true));
      p.on("exit", () => listo(false));
    });
    if (arriba) return { direccion: `http://127.0.0.1:${puerto}/`, parar: () => (p.kill("SIGTERM"), rmSync(salida, { recursive: true, force: true })) };
  }
}

// The answers every start asks for: default settings, one system disk C:,
// nothing analysed yet. A bench's shell adds or replaces its own; these go
// into the page as data, since its shell runs there and sees no module.
export function respuestas_de_inicio(disco = {}) {
  const ajustes = {
    solo_mirar: false, programado: "nunca", hora: "13:00", aviso_libre_pct: 10, aviso_crece_gb: 5, limpieza_auto: false, limpieza_auto_reglas: [],
    seleccion: [], excluidas: [], apagados: [], clic_derecho: false, idioma: "es", guia_vista: true, anclar_visto: true, rapido: true, rapido_elegido: true, repetidos_mb: 20,
  };
  const c = { letra: "C:", raiz: "C:\\", etiqueta: "W", sistema_archivos: "NTFS", total: 1e12, libre: 3e11, es_sistema: true, clase: "fijo", medio: "SSD", ...disco };
  return {
    inicio: { discos: [c], nubes: [] }, obtener_ajustes: ajustes, aspectos: [], historial: [], ultimo_analisis: null, lugares_anterior: null,
    pantalla_pedida: null, carpeta_pedida: null, anclada_en_barra: true, operacion_en_curso: [],
  };
}

// `medir(contexto)` printed as one JSON line when `url` is the script run.
export async function correr_solo(url, medir) {
  if (!process.argv[1] || resolve(process.argv[1]) !== fileURLToPath(url)) return;
  const perfil = mkdtempSync(join(tmpdir(), "quorvane-bench-"));
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 860 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
  });
  try {
    console.log(JSON.stringify(await medir(contexto)));
  } finally {
    await contexto.close();
    rmSync(perfil, { recursive: true, force: true });
  }
}
