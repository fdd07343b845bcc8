// End-to-end run of the start screen and Explorar in Debian's Chromium:
// against the real program when one is built (a fixture folder as drive F:),
// and in preview mode (the dev server's /__prueba.json) for the whole road:
// three levels down the treemap, a search, a folder jump, a text preview,
// both themes, axe-core. Also measures Explorar's first frame for a folder of
// 10,000 children against a plain 10,000-row list (ui/bench/explorar.mjs).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import { medir_primer_cuadro } from "../bench/explorar.mjs";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const raiz = resolve(ui, "..");
// A folder of its own: the frame's run empties e2e/artefactos.
const artefactos = join(ui, "e2e", "artefactos-explorar");
const CHROMIUM = "/usr/bin/chromium";
if (!existsSync(CHROMIUM)) {
  console.error("e2e explorar: /usr/bin/chromium is missing (scripts/dependencias)");
  process.exit(1);
}
rmSync(artefactos, { recursive: true, force: true });
mkdirSync(artefactos, { recursive: true });

const resultados = [];
const pendientes = [];
let page;
async function caso(nombre, f) {
  try {
    await f();
    resultados.push(["ok", nombre]);
    console.log(`e2e explorar: ok      ${nombre}`);
  } catch (e) {
    resultados.push(["falla", nombre, e]);
    await page.screenshot({ path: join(artefactos, `fallo-${resultados.length}.png`), fullPage: true }).catch(() => {});
    console.log(`e2e explorar: FAILED  ${nombre}\n      ${String(e?.message ?? e).split("\n").join("\n      ")}`);
  }
}
const afirmar = (c, texto) => {
  if (!c) throw new Error(texto);
};
async function axe(page, nombre) {
  const r = await new AxeBuilder({ page }).analyze();
  const graves = r.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  writeFileSync(join(artefactos, `axe-${nombre}.json`), JSON.stringify(r.violations, null, 2));
  afirmar(graves.length === 0, `axe (${nombre}): ${graves.map((v) => `${v.id}: ${v.help} (${v.nodes.map((n) => n.target.join(" ")).join(", ")})`).join("; ")}`);
}
async function temas(page, nombre) {
  for (const tema of ["claro", "oscuro"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-tema", t), tema);
    await page.waitForTimeout(150);
    await page.screenshot({ path: join(artefactos, `${nombre}-${tema}.png`), fullPage: true });
    await axe(page, `${nombre}-${tema}`);
  }
  await page.evaluate(() => document.documentElement.setAttribute("data-tema", "claro"));
}
const caja = (page, inicio) => page.locator(".mapa .caja").filter({ has: page.locator(".caja-nombre", { hasText: inicio }) }).first();

const perfil = mkdtempSync(join(tmpdir(), "quorvane-e2e-explorar-"));
const contexto = await chromium.launchPersistentContext(perfil, {
  executablePath: CHROMIUM,
  headless: true,
  viewport: { width: 1280, height: 860 },
  args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
});
page = contexto.pages()[0] ?? (await contexto.newPage());
const errores = [];
page.on("pageerror", (e) => errores.push(String(e)));

// The real program, when built: analyse a fixture folder mapped as F:.
const binario = [process.env.QUORVANE_BINARIO, join(raiz, "build-pruebas/bin/quorvane"), join(raiz, "build/bin/quorvane")].filter(Boolean).find((c) => existsSync(c));
if (!binario) pendientes.push("against the real program: no built program at build-pruebas/bin/quorvane or build/bin/quorvane");
else {
  // The interface the program serves: this tree's, built now.
  execFileSync(join(ui, "node_modules/.bin/vite"), ["build", "--logLevel", "error"], { cwd: ui, stdio: "inherit" });
  const casa = mkdtempSync(join(tmpdir(), "quorvane-e2e-casa-"));
  const f = join(casa, "fijo");
  for (const d of ["uno/dos/tres/cuatro", "uno/otra", "fotos"]) mkdirSync(join(f, d), { recursive: true });
  writeFileSync(join(f, "uno/dos/tres/nota.txt"), "hola desde la prueba\n".repeat(200));
  writeFileSync(join(f, "uno/dos/tres/grande.bin"), Buffer.alloc(3 * 1024 * 1024, 7));
  writeFileSync(join(f, "uno/dos/tres/cuatro/cuarto.bin"), Buffer.alloc(2 * 1024 * 1024, 4));
  writeFileSync(join(f, "uno/otra/otro.bin"), Buffer.alloc(2 * 1024 * 1024, 1));
  writeFileSync(join(f, "fotos/foto.bin"), Buffer.alloc(1024 * 1024 + 1, 2));
  const unidades = join(casa, "unidades.json");
  writeFileSync(unidades, JSON.stringify({ C: { carpeta: "/" }, F: { carpeta: f, etiqueta: "Prueba", tipo: "fijo" } }));
  const p = spawn(binario, [], {
    env: {
      ...process.env,
      HOME: casa,
      XDG_CONFIG_HOME: join(casa, ".config"),
      XDG_DATA_HOME: join(casa, ".local/share"),
      QUORVANE_NAVEGADOR: "ninguno",
      QUORVANE_UNIDADES: unidades,
      QUORVANE_INTERFAZ: "C:" + join(ui, "dist").replace(/\//g, "\\"),
      LANG: "es_AR.UTF-8",
      LC_ALL: "es_AR.UTF-8",
      LANGUAGE: "es",
      ASAN_OPTIONS: "detect_leaks=0",
    },
    stdio: ["ignore", "pipe", "pipe"],
  });
  try {
    const url = await new Promise((listo, falla) => {
      let s = "";
      const t = setTimeout(() => falla(new Error(`no address in 60 s:\n${s}`)), 60_000);
      p.stdout.on("data", (b) => {
        s += b;
        const m = /^(http:\/\/127\.0\.0\.1:\d+\/\?t=\w+)\s*$/m.exec(s);
        if (m) (clearTimeout(t), listo(m[1]));
      });
      p.on("exit", (c) => falla(new Error(`the program ended (${c}):\n${s}`)));
    });
    await page.goto(url);
    await caso("program: the start screen lists F: and analyses it alone", async () => {
      await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor({ timeout: 30_000 });
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      if (await guia.isVisible().catch(() => false)) await page.keyboard.press("Escape");
      const lugares = page.getByRole("group", { name: "Dónde buscar" });
      await lugares.getByRole("button", { name: /Prueba \(F:\)/ }).click();
      const c = lugares.getByRole("button", { name: /\(C:\)|Disco C:/ });
      if ((await c.getAttribute("aria-pressed")) === "true") await c.click();
      await page.screenshot({ path: join(artefactos, "programa-inicio.png"), fullPage: true });
      await axe(page, "programa-inicio");
      await page.getByRole("button", { name: "Analizar 1 lugar" }).click();
      await page.getByRole("button", { name: "Explorar" }).and(page.locator(":enabled")).waitFor({ timeout: 120_000 });
    });
    await caso("program: Explorar, three levels down the treemap", async () => {
      await page.getByRole("button", { name: "Explorar" }).click();
      await page.getByRole("heading", { name: "Explorar", level: 1 }).waitFor();
      await temas(page, "programa-explorar");
      for (const nombre of ["F:", "uno", "dos", "tres"]) {
        await caja(page, nombre).click({ timeout: 15_000 });
        const error = page.getByText(/^No se pudo: /);
        if (await error.isVisible().catch(() => false)) throw new Error(`hijos: ${await error.textContent()}`);
      }
      await caja(page, "cuatro").waitFor();
      afirmar((await page.getByRole("navigation", { name: "Carpetas" }).textContent()).includes("tres"), "the crumbs do not reach tres");
      await temas(page, "programa-explorar-tres");
    });
    await caso("program: search a file name, then a folder, and open it", async () => {
      const buscar = page.getByRole("searchbox", { name: /Buscar en todo lo analizado/ });
      await buscar.fill("grande");
      await page.locator(".resultados-busqueda .hallado", { hasText: "grande.bin" }).click({ timeout: 15_000 });
      await page.getByRole("button", { name: "Todo lo analizado" }).click();
      await buscar.fill("cuatro");
      await page.locator(".resultados-busqueda .hallado", { hasText: "cuatro" }).click({ timeout: 15_000 });
      await page.getByRole("navigation", { name: "Carpetas" }).getByRole("button", { name: "cuatro" }).waitFor();
    });
    await caso("program: preview a text file from the loose files", async () => {
      await page.getByRole("navigation", { name: "Carpetas" }).getByRole("button", { name: "tres" }).click();
      await caja(page, "Archivos sueltos").click();
      await page.locator(".fila-suelto", { hasText: "nota.txt" }).dblclick();
      const d = page.getByRole("dialog", { name: "Vista previa" });
      await d.locator("pre", { hasText: "hola desde la prueba" }).waitFor({ timeout: 15_000 });
      await temas(page, "programa-vista-previa");
      await page.keyboard.press("Escape");
      await d.waitFor({ state: "detached" });
    });
  } catch (e) {
    resultados.push(["falla", "program: start", e]);
  } finally {
    p.kill("SIGTERM");
    rmSync(casa, { recursive: true, force: true });
  }
}

// Preview mode.
const puerto = 43000 + Math.floor(Math.random() * 2000);
const vista = spawn(join(ui, "node_modules/.bin/vite"), ["--port", String(puerto), "--strictPort", "--host", "127.0.0.1"], { cwd: ui, stdio: ["ignore", "pipe", "pipe"] });
const direccion = `http://127.0.0.1:${puerto}/`;
try {
  await new Promise((listo, falla) => {
    let s = "";
    const t = setTimeout(() => falla(new Error(`the dev server gave no address:\n${s}`)), 30_000);
    vista.stdout.on("data", (b) => {
      s += b.toString();
      if (s.includes(String(puerto))) (clearTimeout(t), listo());
    });
  });
  await page.goto(direccion);
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem("quorvane.ajustes-prueba", JSON.stringify({ guia_vista: true, anclar_visto: true }));
  });
  await page.reload();
  await caso("preview: start screen, folder picker and aspects panel", async () => {
    await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor({ timeout: 30_000 });
    await page.locator(".fila-donde", { hasText: "Windows (C:)" }).getByRole("button").click();
    await page.getByRole("checkbox", { name: "Users" }).waitFor();
    await page.getByRole("button", { name: /^\d+ de \d+$|^Todo/ }).click();
    await temas(page, "vista-inicio");
  });
  await caso("preview: analyse, open Explorar and go three levels down the treemap", async () => {
    await page.getByRole("button", { name: /^Analizar \d+ lugar/ }).click();
    await page.getByRole("button", { name: "Explorar" }).and(page.locator(":enabled")).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Explorar" }).click();
    await page.getByRole("heading", { name: "Explorar", level: 1 }).waitFor();
    for (const nombre of ["C:", "Users", "Ana", "Videos"]) await caja(page, nombre).click();
    const migas = page.getByRole("navigation", { name: "Carpetas" });
    afirmar((await migas.textContent()).includes("Videos"), "the crumbs do not reach Videos");
    await temas(page, "vista-explorar-mapa");
  });
  await caso("preview: search a folder and jump to it; search a file and show it", async () => {
    const buscar = page.getByRole("searchbox", { name: /Buscar en todo lo analizado/ });
    await buscar.fill("local");
    await page.locator(".resultados-busqueda .hallado", { hasText: "AppData\\Local" }).first().click();
    await caja(page, "Temp").waitFor();
    await buscar.fill("playa");
    await page.locator(".resultados-busqueda .hallado", { hasText: "playa.mp4" }).click();
    await page.screenshot({ path: join(artefactos, "vista-busqueda.png") });
  });
  await caso("preview: the large files, a text preview, the what-is dialog", async () => {
    await page.getByRole("button", { name: "Todo lo analizado" }).click();
    await page.getByRole("button", { name: /^Archivos más grandes/ }).click();
    await page.getByRole("row", { name: /notas\.txt/ }).getByRole("button", { name: "Vista previa" }).click();
    const d = page.getByRole("dialog", { name: "Vista previa" });
    await d.locator("pre").waitFor();
    await temas(page, "vista-previa");
    await page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Mapa" }).click();
    await caja(page, "C:").click();
    await caja(page, "Users").click();
    await caja(page, "Ana").click();
    await page.getByRole("button", { name: "Lista" }).click();
    await page.getByRole("row", { name: /\.vscode/ }).click({ button: "right" });
    await page.getByRole("menuitem", { name: "¿Qué es esta carpeta?" }).click();
    await page.getByRole("dialog", { name: '¿Qué es ".vscode"?' }).getByText("Ajustes de Visual Studio Code").waitFor();
    await temas(page, "vista-que-es");
    await page.keyboard.press("Escape");
  });
  await caso("preview: the folder table in both themes", async () => {
    await page.getByRole("button", { name: "Lista" }).click();
    await page.locator(".tabla-explorar").waitFor();
    await temas(page, "vista-explorar-lista");
  });
  await caso("performance: Explorar of 10,000 children against a plain 10,000-row list", async () => {
    const r = await medir_primer_cuadro(contexto);
    console.log(`e2e explorar: 10,000 children: Explorar ${r.explorar.toFixed(1)} ms, plain list ${r.lista.toFixed(1)} ms (medians of ${r.veces})`);
    writeFileSync(join(artefactos, "rendimiento.json"), JSON.stringify(r, null, 2));
    afirmar(r.explorar <= 2 * r.lista, `Explorar took ${r.explorar} ms, more than twice the list's ${r.lista} ms`);
  });
  await caso("nothing threw", () => afirmar(errores.length === 0, errores.join("\n")));
} finally {
  vista.kill("SIGTERM");
  await contexto.close().catch(() => {});
  rmSync(perfil, { recursive: true, force: true });
}

for (const p of pendientes) console.log(`e2e explorar: SKIPPED ${p}`);
const fallas = resultados.filter((r) => r[0] === "falla").length;
console.log(`e2e explorar: ${resultados.length - fallas} passed, ${fallas} failed, ${pendientes.length} skipped; screenshots in ui/e2e/artefactos-explorar/`);
process.exit(fallas > 0 ? 1 : 0);
