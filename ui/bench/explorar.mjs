// Explorar's first frame for a folder of 10,000 children, against a plain
// 10,000-row list rendered in the same page. The page runs with a stand-in
// shell (installed before the bundle loads) that answers the start commands
// and `hijos` with 10,000 folders. Run alone: node bench/explorar.mjs
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const HIJOS = 10_000;
const VECES = 7;

function concha(hijos) {
  const GIB = 1024 ** 3;
  const ninos = Array.from({ length: hijos }, (_, i) => {
    const tam = Math.floor(GIB * 50 * Math.pow(0.9993, i)) + 1;
    return { id: i + 1, nombre: `carpeta ${i}`, ruta: `C:\\Datos\\carpeta ${i}`, tam, local: i % 7 === 0 ? 0 : tam, archivos: 10 + i, carpetas: 0 };
  });
  const total = ninos.reduce((s, n) => s + n.tam, 0);
  const raiz = { id: 0, nombre: "C:\\Datos", ruta: "C:\\Datos", tam: total, local: total, archivos: 1e6, carpetas: hijos };
  const ajustes = {
    solo_mirar: false, programado: "nunca", hora: "13:00", aviso_libre_pct: 10, aviso_crece_gb: 5, limpieza_auto: false, limpieza_auto_reglas: [],
    seleccion: [], excluidas: [], apagados: [], clic_derecho: false, idioma: "es", guia_vista: true, anclar_visto: true, rapido: true, rapido_elegido: true, repetidos_mb: 20,
  };
  const disco = { letra: "C:", raiz: "C:\\", etiqueta: "W", sistema_archivos: "NTFS", total: total * 2, libre: total / 2, es_sistema: true, clase: "fijo", medio: "SSD" };
  const resumen = { hallazgos: [], grandes: [], raices: [raiz], discos: [disco], archivos: 1e6, bytes: total, carpetas: hijos + 1, errores: 0, segundos: 1, cancelado: false, registro_id: 1, fecha: 1_700_000_000, guardado: true, incremental: null, tipos: [], edades: [], tamanos: [] };
  const respuestas = {
    inicio: { discos: [disco], nubes: [] }, obtener_ajustes: ajustes, aspectos: [{ id: "a", titulo: "A", grupo: "", riesgo: "seguro", explicacion: "" }],
    historial: [], ultimo_analisis: resumen, lugares_anterior: null, pantalla_pedida: null, carpeta_pedida: null, anclada_en_barra: true, operacion_en_curso: [],
    crecimiento: { desde: 0, cambios: [] },
  };
  window.__QUORVANE__ = {
    async invoke(nombre, args) {
      if (nombre === "hijos") return args.id === 0 ? ninos : [];
      return nombre in respuestas ? structuredClone(respuestas[nombre]) : null;
    },
    async listen() {
      return () => {};
    },
    async version() {
      return "1.0.0";
    },
  };
}

const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");

// The production bundle, as the program serves it, on a preview server.
export async function servir_produccion() {
  const salida = mkdtempSync(join(tmpdir(), "quorvane-bench-dist-"));
  execFileSync(join(ui, "node_modules/.bin/vite"), ["build", "--outDir", salida, "--emptyOutDir", "--logLevel", "error"], { cwd: ui, stdio: "inherit" });
  const puerto = 45000 + Math.floor(Math.random() * 2000);
  const p = spawn(join(ui, "node_modules/.bin/vite"), ["preview", "--outDir", salida, "--port", String(puerto), "--strictPort", "--host", "127.0.0.1"], { cwd: ui, stdio: ["ignore", "pipe", "inherit"] });
  await new Promise((listo) => p.stdout.on("data", (b) => String(b).includes(String(puerto)) && listo()));
  return { direccion: `http://127.0.0.1:${puerto}/`, parar: () => (p.kill("SIGTERM"), rmSync(salida, { recursive: true, force: true })) };
}

export async function medir_primer_cuadro(contexto) {
  const servidor = await servir_produccion();
  const direccion = servidor.direccion;
  const page = await contexto.newPage();
  try {
    await page.addInitScript(concha, HIJOS);
    await page.goto(direccion);
    await page.getByRole("button", { name: "Explorar" }).and(page.locator(":enabled")).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Explorar" }).click();
    await page.locator(".mapa .caja").first().waitFor();
    const explorar = [];
    const lista = [];
    for (let i = 0; i < VECES; i++) {
      explorar.push(
        await page.evaluate(
          () =>
            new Promise((listo) => {
              const t0 = performance.now();
              document.querySelector(".mapa .caja").click();
              const mirar = () => {
                const cajas = document.querySelectorAll(".mapa .caja").length;
                const migas = document.querySelectorAll(".migas .miga").length;
                if (migas === 2 && cajas > 100) requestAnimationFrame(() => requestAnimationFrame(() => listo(performance.now() - t0)));
                else requestAnimationFrame(mirar);
              };
              mirar();
            }),
        ),
      );
      await page.getByRole("button", { name: "Todo lo analizado" }).click();
      await page.locator(".migas .miga").nth(1).waitFor({ state: "detached" });
      lista.push(
        await page.evaluate(
          (n) =>
            new Promise((listo) => {
              const t0 = performance.now();
              const ul = document.createElement("ul");
              for (let k = 0; k < n; k++) {
                const li = document.createElement("li");
                li.textContent = `carpeta ${k} · ${(50 * Math.pow(0.9993, k)).toFixed(1)} GB`;
                ul.appendChild(li);
              }
              document.querySelector("#contenido").appendChild(ul);
              requestAnimationFrame(() =>
                requestAnimationFrame(() => {
                  const ms = performance.now() - t0;
                  ul.remove();
                  listo(ms);
                }),
              );
            }),
          HIJOS,
        ),
      );
    }
    return { hijos: HIJOS, veces: VECES, explorar: mediana(explorar), lista: mediana(lista), todas: { explorar, lista } };
  } finally {
    await page.close();
    servidor.parar();
  }
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const perfil = mkdtempSync(join(tmpdir(), "quorvane-bench-"));
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    viewport: { width: 1280, height: 860 },
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run"],
  });
  try {
    console.log(JSON.stringify(await medir_primer_cuadro(contexto)));
  } finally {
    await contexto.close();
    rmSync(perfil, { recursive: true, force: true });
  }
}
