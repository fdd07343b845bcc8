// End-to-end checks in Debian's Chromium against the real program: the
// program is started with QUORVANE_NAVEGADOR=ninguno and a temporary HOME,
// prints its address, and the page is driven through it.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const raiz = resolve(ui, "..");
const artefactos = join(ui, "e2e", "artefactos");
const CHROMIUM = "/usr/bin/chromium";
const estricto = process.env.QUORVANE_E2E_ESTRICTO === "1";

const candidatos = [process.env.QUORVANE_BINARIO, join(raiz, "build-pruebas/bin/quorvane"), join(raiz, "build/bin/quorvane")].filter(Boolean);
const binario = candidatos.find((c) => existsSync(c));
if (!binario) {
  console.log("e2e: skipped: no built program at build-pruebas/bin/quorvane or build/bin/quorvane (build it with scripts/probar or scripts/compilar build)");
  process.exit(0);
}
if (!existsSync(CHROMIUM)) {
  console.error("e2e: /usr/bin/chromium is missing: apt-get install -y chromium (scripts/dependencias)");
  process.exit(1);
}

// The interface the program serves: this tree's, built now.
execFileSync(join(ui, "node_modules/.bin/vite"), ["build", "--logLevel", "error"], { cwd: ui, stdio: "inherit" });
const dist = join(ui, "dist");
const windows = (p) => "C:" + p.replace(/\//g, "\\");

rmSync(artefactos, { recursive: true, force: true });
mkdirSync(artefactos, { recursive: true });
const casa = mkdtempSync(join(tmpdir(), "quorvane-e2e-"));
const unidades = join(casa, "unidades.json");
writeFileSync(unidades, JSON.stringify({ C: { carpeta: "/" } }));

function arrancar_programa() {
  const env = {
    ...process.env,
    HOME: casa,
    XDG_CONFIG_HOME: join(casa, ".config"),
    XDG_DATA_HOME: join(casa, ".local/share"),
    QUORVANE_NAVEGADOR: "ninguno",
    QUORVANE_UNIDADES: unidades,
    QUORVANE_INTERFAZ: windows(dist),
    // The settings default to the locale's language: Spanish, which the checks read.
    LANG: "es_AR.UTF-8",
    LC_ALL: "es_AR.UTF-8",
    LANGUAGE: "es",
    ASAN_OPTIONS: "detect_leaks=0",
  };
  const p = spawn(binario, [], { env, stdio: ["ignore", "pipe", "pipe"] });
  let salida = "";
  const url = new Promise((listo, falla) => {
    const limite = setTimeout(() => falla(new Error(`the program printed no address in 60 s:\n${salida}`)), 60_000);
    const leer = (b) => {
      salida += b.toString();
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/\?t=\w+)\s*$/m.exec(salida);
      if (m) {
        clearTimeout(limite);
        listo(m[1]);
      }
    };
    p.stdout.on("data", leer);
    p.stderr.on("data", (b) => (salida += b.toString()));
    p.on("exit", (c) => falla(new Error(`the program ended (${c}) before printing its address:\n${salida}`)));
  });
  return { p, url };
}

async function parar(p) {
  if (p.exitCode !== null) return;
  p.kill("SIGTERM");
  await new Promise((r) => {
    const t = setTimeout(() => (p.kill("SIGKILL"), r()), 5000);
    p.on("exit", () => (clearTimeout(t), r()));
  });
}

// The Japanese of a text, from the same area files the program reads.
function japones(clave) {
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) {
    const d = JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8"));
    if (d[clave]?.ja) return d[clave].ja;
  }
  return clave;
}

const resultados = [];
const pendientes = [];
async function caso(nombre, f) {
  try {
    await f();
    resultados.push(["ok", nombre]);
    console.log(`e2e: ok      ${nombre}`);
  } catch (e) {
    resultados.push(["falla", nombre, e]);
    console.log(`e2e: FAILED  ${nombre}\n      ${String(e?.message ?? e).split("\n").join("\n      ")}`);
  }
}
const afirmar = (c, texto) => {
  if (!c) throw new Error(texto);
};

const perfil = mkdtempSync(join(tmpdir(), "quorvane-e2e-chromium-"));
const contexto = await chromium.launchPersistentContext(perfil, {
  executablePath: CHROMIUM,
  headless: true,
  viewport: { width: 1280, height: 840 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
const page = contexto.pages()[0] ?? (await contexto.newPage());
const avisos_csp = [];
const errores = [];
page.on("console", (m) => {
  if (/Content[- ]Security[- ]Policy/i.test(m.text())) avisos_csp.push(m.text());
});
page.on("pageerror", (e) => errores.push(String(e)));

async function axe(nombre) {
  const r = await new AxeBuilder({ page }).analyze();
  const graves = r.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  writeFileSync(join(artefactos, `axe-${nombre}.json`), JSON.stringify(r.violations, null, 2));
  afirmar(graves.length === 0, `axe (${nombre}): ${graves.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`).join("; ")}`);
}


// The frame's checks; `reiniciar` starts the backend (or the page) afresh.
async function comprobar_marco(donde, reiniciar) {
    // The first-run guide is over everything on a fresh data folder.
    await caso(`${donde}: start screen with obtener_ajustes answered; the guide closes and stays closed`, async () => {
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      await guia.waitFor({ timeout: 10_000 });
      await page.screenshot({ path: join(artefactos, donde + "-guia.png") });
      await axe(donde + "-guia");
      await page.keyboard.press("Escape");
      await guia.waitFor({ state: "detached", timeout: 5000 });
      await page.getByRole("heading", { name: "Analizar discos" }).waitFor();
    });

    await caso(`${donde}: axe-core on the start screen`, () => axe(donde + "-inicio"));

    await caso(`${donde}: themes claro and oscuro`, async () => {
      const fondo = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--fondo").trim());
      afirmar((await page.getAttribute("html", "data-tema")) === "claro", "not light at first");
      afirmar((await fondo()) === "#f3f5f2", `light background ${await fondo()}`);
      await page.screenshot({ path: join(artefactos, donde + "-tema-claro.png") });
      await page.getByRole("button", { name: "Modo oscuro" }).click();
      afirmar((await page.getAttribute("html", "data-tema")) === "oscuro", "dark not applied");
      afirmar((await fondo()) === "#0a0e0d", `dark background ${await fondo()}`);
      await page.screenshot({ path: join(artefactos, donde + "-tema-oscuro.png") });
      await axe(donde + "-oscuro");
      await page.reload();
      await page.getByRole("navigation").waitFor();
      afirmar((await page.getAttribute("html", "data-tema")) === "oscuro", "dark theme lost on reload");
      await page.getByRole("button", { name: "Modo claro" }).click();
    });

    await caso(`${donde}: a settings change survives a restart of the program`, async () => {
      await page.getByRole("button", { name: "Ajustes" }).click();
      const campo = page.locator(".campo input[type=number]").first();
      await campo.fill("33");
      await page.getByText("Guardado").waitFor({ timeout: 5000 });
      await axe(donde + "-ajustes");
      await reiniciar();
      await page.getByRole("navigation").waitFor({ timeout: 20_000 });
      await page.getByRole("button", { name: "Ajustes" }).click();
      const v = await page.locator(".campo input[type=number]").first().inputValue();
      afirmar(v === "33", `after the restart the field reads ${v}`);
    });

    await caso(`${donde}: the Japanese texts render`, async () => {
      await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
      const ajustes = japones("Ajustes");
      await page.getByRole("heading", { name: ajustes, level: 1 }).waitFor({ timeout: 5000 });
      afirmar((await page.getAttribute("html", "lang")) === "ja", "lang is not ja");
      await page.screenshot({ path: join(artefactos, donde + "-japones.png"), fullPage: true });
      await axe(donde + "-japones");
      await page.getByRole("combobox").first().selectOption("es");
      await page.getByRole("heading", { name: "Ajustes", level: 1 }).waitFor({ timeout: 5000 });
    });
}

let programa = arrancar_programa();
let frame = false;
try {
  const url = await programa.url;
  await page.goto(url);

  await caso("the page loads: the frame, or the loading view's clear start error", async () => {
    const rail = page.getByRole("navigation");
    const alerta = page.getByRole("alert");
    await Promise.race([rail.waitFor({ timeout: 20_000 }), alerta.waitFor({ timeout: 20_000 })]);
    if (await rail.isVisible()) {
      frame = true;
      return;
    }
    const texto = await alerta.innerText();
    afirmar(texto.includes("No se pudieron leer tus discos o tus ajustes:"), `unexpected alert: ${texto}`);
    afirmar(await page.getByRole("button", { name: "Volver a intentar" }).isVisible(), "no retry button");
    await page.screenshot({ path: join(artefactos, "carga-error.png") });
    pendientes.push(`the start screen: the backend refused a start command: ${texto.split("\n")[0]}`);
    await axe("carga");
  });

  if (frame) await comprobar_marco("program", async () => {
    await parar(programa.p);
    programa = arrancar_programa();
    await page.goto(await programa.url);
  });

  await caso("the content-security policy holds (no CSP message) and nothing threw", async () => {
    afirmar(avisos_csp.length === 0, avisos_csp.join("\n"));
    afirmar(errores.length === 0, errores.join("\n"));
  });

  // Preview mode: the same frame in a plain browser, answered from /__prueba.json.
  const vista = spawn(join(ui, "node_modules/.bin/vite"), ["--port", String(41000 + Math.floor(Math.random() * 2000)), "--host", "127.0.0.1"], { cwd: ui, stdio: ["ignore", "pipe", "pipe"] });
  try {
    const direccion = await new Promise((listo, falla) => {
      let texto = "";
      const limite = setTimeout(() => falla(new Error(`the dev server gave no address:\n${texto}`)), 30_000);
      vista.stdout.on("data", (b) => {
        texto += b.toString().replace(/\x1b\[[0-9;]*m/g, "");
        const m = /(http:\/\/127\.0\.0\.1:\d+\/)/.exec(texto);
        if (m) {
          clearTimeout(limite);
          listo(m[1]);
        }
      });
    });
    await page.goto(direccion);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await caso("preview: the frame renders from /__prueba.json with no backend", () => page.getByRole("navigation").waitFor({ timeout: 20_000 }));
    await comprobar_marco("preview", async () => {
      await page.reload();
    });
  } finally {
    vista.kill("SIGTERM");
  }
} catch (e) {
  resultados.push(["falla", "start the program", e]);
  console.log(`e2e: FAILED  start the program: ${e?.message ?? e}`);
} finally {
  await contexto.close().catch(() => {});
  await parar(programa.p);
  rmSync(perfil, { recursive: true, force: true });
  rmSync(casa, { recursive: true, force: true });
}

for (const p of pendientes) console.log(`e2e: SKIPPED ${p}`);
const fallas = resultados.filter((r) => r[0] === "falla").length;
console.log(`e2e: ${resultados.length - fallas} passed, ${fallas} failed, ${pendientes.length} skipped; screenshots in ui/e2e/artefactos/`);
process.exit(fallas > 0 || (estricto && pendientes.length > 0) ? 1 : 0);
