// First contentful paint of the start screen in headless Chromium: through the
// program (its embedded interface, its HTTP server) against the same dist/
// served by `python3 -m http.server`, in alternated runs, each in a fresh
// browser context.
//   node bench/compare/primera_pintura.mjs [program] [dist folder] [runs]
// Default program: build/bin/quorvane (a Release build that embeds the
// interface); default dist: <build>/src/interfaz/dist. Needs ui/node_modules.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const raiz = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const requerir = createRequire(join(raiz, "ui/package.json"));
const { chromium } = requerir("playwright-core");

const programa = resolve(process.argv[2] ?? join(raiz, "build/bin/quorvane"));
const dist = resolve(process.argv[3] ?? join(dirname(dirname(programa)), "src/interfaz/dist"));
const rondas = Number(process.argv[4] ?? 15);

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

const casa = mkdtempSync(join(tmpdir(), "quorvane-fcp-"));
writeFileSync(join(casa, "unidades.json"), JSON.stringify({ C: { carpeta: casa } }));
const entorno = {
  ...process.env,
  HOME: casa,
  XDG_CONFIG_HOME: join(casa, ".config"),
  XDG_DATA_HOME: join(casa, ".local/share"),
  QUORVANE_NAVEGADOR: "ninguno",
  QUORVANE_UNIDADES: join(casa, "unidades.json"),
};
// One start of the program per load: its address carries a one-time code.
async function arrancar() {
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

async function pintura(url) {
  const contexto = await navegador.newContext({ viewport: { width: 1280, height: 840 } });
  const pagina = await contexto.newPage();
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
  await contexto.close();
  return fcp;
}

const nuestros = [];
const planos = [];
for (let i = 0; i < rondas + 2; ++i) {
  // Two warm-up rounds, then alternated: ours first on even rounds.
  const orden = i % 2 === 0 ? ["q", "p"] : ["p", "q"];
  for (const lado of orden) {
    let t;
    if (lado === "q") {
      const { p, url } = await arrancar();
      t = await pintura(url);
      await parar(p);
    } else {
      t = await pintura(`http://127.0.0.1:${puerto_py}/`);
    }
    if (i >= 2) (lado === "q" ? nuestros : planos).push(t);
  }
}
await navegador.close();
python.kill("SIGTERM");
rmSync(casa, { recursive: true, force: true });

const mediana = (v) => {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const q = mediana(nuestros);
const p = mediana(planos);
console.log(`runs: ${rondas} each, alternated`);
console.log(`quorvane:        median ${q.toFixed(1)} ms  (min ${Math.min(...nuestros).toFixed(1)}, max ${Math.max(...nuestros).toFixed(1)})`);
console.log(`python http.server: median ${p.toFixed(1)} ms  (min ${Math.min(...planos).toFixed(1)}, max ${Math.max(...planos).toFixed(1)})`);
console.log(`ratio: ${(q / p).toFixed(2)} x`);
