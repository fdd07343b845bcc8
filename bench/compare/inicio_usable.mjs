// When the start screen is usable (the rail and the drives drawn) in headless
// Chromium, through the program, against the first contentful paint of the
// same dist/ served by `python3 -m http.server`; alternated runs, each load in
// a fresh browser context and a new start of the program.
//   node bench/compare/inicio_usable.mjs [program] [dist folder] [runs] [--mapa-por-defecto]
// "first start": a new data folder each time (the first-run guide shows);
// "restart": one data folder started before, guide seen. With
// --mapa-por-defecto the program reads this machine's drives (its default
// map); otherwise C: is the run's work folder. Also prints the size of the
// first script (what index.html loads) before compression.
// Default program: build/bin/quorvane (a Release build that embeds the
// interface); default dist: <build>/src/interfaz/dist. Needs ui/node_modules.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir, loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const requerir = createRequire(join(raiz, "ui/package.json"));
const { chromium } = requerir("playwright-core");

const args = process.argv.slice(2).filter((a) => !a.startsWith("--"));
const mapa_por_defecto = process.argv.includes("--mapa-por-defecto");
const programa = resolve(args[0] ?? join(raiz, "build/bin/quorvane"));
const dist = resolve(args[1] ?? join(dirname(dirname(programa)), "src/interfaz/dist"));
const rondas = Number(args[2] ?? 15);

const indice = readFileSync(join(dist, "index.html"), "utf8");
const primer = /<script type="module"[^>]*src="\/([^"]+)"/.exec(indice)?.[1];
console.log(`first script: ${primer} ${primer ? statSync(join(dist, primer)).size : "?"} bytes`);
console.log(`load average before: ${loadavg().map((x) => x.toFixed(2)).join(" ")}`);

function esperar_linea(p, patron, ms) {
  return new Promise((listo, falla) => {
    let salida = "";
    const t = setTimeout(() => falla(new Error(`no address in ${ms} ms:\n${salida}`)), ms);
    const mirar = (b) => {
      salida += b.toString();
      const m = patron.exec(salida);
      if (m) {
        clearTimeout(t);
        listo(m[1]);
      }
    };
    p.stdout.on("data", mirar);
    p.stderr.on("data", mirar);
  });
}

const trabajo = mkdtempSync(join(tmpdir(), "quorvane-inicio-"));
let n_casa = 0;
function nueva_casa(guia_vista) {
  const casa = join(trabajo, `casa-${n_casa++}`);
  mkdirSync(casa);
  writeFileSync(join(casa, "unidades.json"), JSON.stringify({ C: { carpeta: casa } }));
  const entorno = {
    ...process.env,
    HOME: casa,
    XDG_CONFIG_HOME: join(casa, ".config"),
    XDG_DATA_HOME: join(casa, ".local/share"),
    QUORVANE_NAVEGADOR: "ninguno",
  };
  if (!mapa_por_defecto) entorno.QUORVANE_UNIDADES = join(casa, "unidades.json");
  else delete entorno.QUORVANE_UNIDADES;
  return { casa, entorno, guia_vista };
}

async function arrancar(entorno) {
  const p = spawn(programa, [], { env: entorno, stdio: ["ignore", "pipe", "pipe"] });
  const url = await esperar_linea(p, /^(http:\/\/127\.0\.0\.1:\d+\/\?t=\w+)\s*$/m, 30_000);
  return { p, url };
}
async function parar(p) {
  if (p.exitCode !== null || p.signalCode !== null) return;
  const fin = new Promise((r) => p.on("exit", r));
  p.kill("SIGTERM");
  const t = setTimeout(() => p.kill("SIGKILL"), 10_000);
  await fin;
  clearTimeout(t);
}

const python = spawn("python3", ["-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dist], {
  stdio: ["ignore", "pipe", "pipe"],
});
const puerto_py = await esperar_linea(python, /port (\d+)/, 10_000);

const navegador = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update"],
});

// Notes the time (from navigation start) of the first frame that holds the
// rail and at least one drive of the start screen.
function vigia() {
  const mirar = () => {
    if (window.__usable !== undefined) return;
    if (document.querySelector("nav.riel") && document.querySelector("button.lugar")) window.__usable = performance.now();
  };
  new MutationObserver(mirar).observe(document, { childList: true, subtree: true });
}

async function medir(url, usable) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 840 } });
  const pagina = await contexto.newPage();
  await pagina.addInitScript(vigia);
  await pagina.goto(url, { waitUntil: "load" });
  const fcp = await pagina.evaluate(
    () =>
      new Promise((listo) => {
        const ya = performance.getEntriesByName("first-contentful-paint")[0];
        if (ya) return listo(ya.startTime);
        new PerformanceObserver((l) => {
          const e = l.getEntriesByName("first-contentful-paint")[0];
          if (e) listo(e.startTime);
        }).observe({ type: "paint", buffered: true });
      }),
  );
  let listo = null;
  if (usable) {
    await pagina.waitForFunction(() => window.__usable !== undefined, null, { timeout: 60_000 });
    listo = await pagina.evaluate(() => window.__usable);
  }
  await contexto.close();
  return { fcp, listo };
}

// The restart's data folder: one start that closes the guide, so later
// starts find settings as a returning user has them.
const vuelta = nueva_casa(true);
{
  const { p, url } = await arrancar(vuelta.entorno);
  const contexto = await navegador.newContext();
  const pagina = await contexto.newPage();
  await pagina.goto(url);
  await pagina.locator("nav.riel").waitFor({ timeout: 60_000 });
  await pagina.locator('[role="dialog"]').first().waitFor({ timeout: 10_000 });
  await pagina.keyboard.press("Escape");
  await pagina.locator('[role="dialog"]').first().waitFor({ state: "detached", timeout: 10_000 });
  await pagina.waitForTimeout(1500);
  await contexto.close();
  await parar(p);
}

const filas = { primer: [], vuelta: [], fcp_nuestro: [], python: [] };
const lados = ["primer", "vuelta", "python"];
for (let i = 0; i < rondas + 2; ++i) {
  // Two warm-up rounds, then the three sides in a rotating order.
  const orden = lados.map((_, k) => lados[(k + i) % lados.length]);
  for (const lado of orden) {
    if (lado === "python") {
      const { fcp } = await medir(`http://127.0.0.1:${puerto_py}/`, false);
      if (i >= 2) filas.python.push(fcp);
      continue;
    }
    const c = lado === "primer" ? nueva_casa(false) : vuelta;
    const { p, url } = await arrancar(c.entorno);
    const { fcp, listo } = await medir(url, true);
    await parar(p);
    if (lado === "primer") rmSync(c.casa, { recursive: true, force: true });
    if (i >= 2) {
      filas[lado].push(listo);
      filas.fcp_nuestro.push(fcp);
    }
  }
}
await navegador.close();
python.kill("SIGTERM");
rmSync(trabajo, { recursive: true, force: true });

const mediana = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const linea = (nombre, v) =>
  console.log(`${nombre.padEnd(34)} median ${mediana(v).toFixed(1)} ms  (min ${Math.min(...v).toFixed(1)}, max ${Math.max(...v).toFixed(1)})`);
const py = mediana(filas.python);
console.log(`runs: ${rondas} each, rotated; load average ${loadavg().map((x) => x.toFixed(2)).join(" ")}; map: ${mapa_por_defecto ? "default" : "C: = work folder"}`);
linea("python http.server, first paint", filas.python);
linea("quorvane, first paint", filas.fcp_nuestro);
linea("quorvane first start, usable", filas.primer);
linea("quorvane restart, usable", filas.vuelta);
console.log(`ratio usable/plain first paint: first start ${(mediana(filas.primer) / py).toFixed(2)} x, restart ${(mediana(filas.vuelta) / py).toFixed(2)} x`);
