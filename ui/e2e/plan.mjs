// End-to-end run of the one-button plan in Debian's Chromium against the real
// program: a drive holding four risk-free findings is analysed, "Liberar … con
// un botón" runs them all, the dialog and the notice tell the outcome, the
// disk no longer holds them, Historial lists each and one undo brings its
// folder back. Once in Spanish in the light theme, once in English in the
// dark one. Part of e2e/run.mjs; alone: node e2e/plan.mjs.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA_LARGA, afirmar, arrancar_programa, casa_nueva, correr_solo, parar, pintado, raiz, registro, riel, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-plan");

const diccionario = (() => {
  const d = {};
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) Object.assign(d, JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8")));
  return d;
})();
const escapar = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
// A text of the dictionaries in `lengua`, as a pattern: each {placeholder} is any text.
const patron = (lengua, clave, { entero = false } = {}) => {
  const texto = lengua === "es" ? clave : diccionario[clave]?.[lengua];
  afirmar(texto, `no ${lengua} text for "${clave}"`);
  const cuerpo = texto.split(/\{\w+\}/).map(escapar).join(".+?");
  return new RegExp(entero ? `^${cuerpo}$` : `^${cuerpo}`);
};

// Four risk-free findings of the built-in rules, each on its own and above
// the 1 MiB a finding must free; a folder rule wants its files untouched for
// two weeks, so they are 30 days old (changed and, through the stored
// creation time, created).
export const ARBOL = {
  "web/package.json": 20,
  "web/node_modules/paquete/index.js": 1_300_000,
  "rust/Cargo.toml": 20,
  "rust/target/debug/programa": 1_400_000,
  "net/app.csproj": 20,
  "net/obj/Debug/app.dll": 1_500_000,
  "volcados/programa.dmp": 1_600_000,
};
const OFRECIDOS = ["web/node_modules", "rust/target", "net/obj", "volcados/programa.dmp"];

export async function correr_plan(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e plan", artefactos);
  const { caso } = r;
  for (const { lengua, tema, locale } of [
    { lengua: "es", tema: "claro", locale: "es-AR" },
    { lengua: "en", tema: "oscuro", locale: "en-US" },
    { lengua: "de", tema: "claro", locale: "de-DE" },
  ]) {
    const donde = `${lengua} ${tema}`;
    const p = (clave, o) => patron(lengua, clave, o);
    const tx = (clave) => (lengua === "es" ? clave : diccionario[clave][lengua]);
    const page = await contexto.newPage();
    r.pagina = page;
    const errores = [];
    page.on("pageerror", (e) => errores.push(String(e)));
    const { casa, unidades } = casa_nueva("quorvane-e2e-plan-", (casa) => ({ F: { carpeta: join(casa, "f"), etiqueta: "Datos", tipo: "fijo" } }));
    const f = join(casa, "f");
    const hace_30_dias = Math.floor(Date.now() / 1000) - 30 * 86400;
    for (const [ruta, tam] of Object.entries(ARBOL)) {
      mkdirSync(join(f, ruta, ".."), { recursive: true });
      writeFileSync(join(f, ruta), Buffer.alloc(tam, 7));
      utimesSync(join(f, ruta), hace_30_dias, hace_30_dias);
      execFileSync("setfattr", ["-n", "user.quorvane.creado", "-v", String(hace_30_dias), join(f, ruta)]);
    }
    const entorno = { QUORVANE_LOCALE: locale, LANGUAGE: lengua, LANG: `${locale.replace("-", "_")}.UTF-8`, LC_ALL: `${locale.replace("-", "_")}.UTF-8` };
    const programa = arrancar_programa({ casa, unidades, entorno });
    const foto = async (nombre) => {
      await pintado(page);
      await page.screenshot({ path: join(artefactos, `${nombre}-${lengua}-${tema}.png`), fullPage: true });
      await r.axe(page, `${nombre}-${lengua}-${tema}`);
    };
    try {
      await page.goto(await programa.url);
      await caso(`${donde}: analyse F:`, async () => {
        await page.getByRole("heading", { name: p("¿Qué revisamos?") }).waitFor();
        const guia = page.getByRole("dialog", { name: p("Bienvenida") });
        await guia.waitFor();
        await page.keyboard.press("Escape");
        await guia.waitFor({ state: "detached" });
        await page.evaluate((t) => document.documentElement.setAttribute("data-tema", t), tema);
        const lugares = page.getByRole("group", { name: p("Dónde buscar") });
        const f = lugares.getByRole("button", { name: /\(F:\)/ });
        if ((await f.getAttribute("aria-pressed")) !== "true") await f.click();
        const c = lugares.getByRole("button", { name: new RegExp(`\\(C:\\)|${escapar(tx("Disco {letra}").replace("{letra}", "C:"))}`) });
        if ((await c.getAttribute("aria-pressed")) === "true") await c.click();
        await page.getByRole("button", { name: p("Analizar {n} lugar", { entero: true }) }).click();
        await riel(page, tx("Sugerencias")).and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
      });
      await caso(`${donde}: the one-button plan runs every risk-free finding to its end`, async () => {
        await riel(page, tx("Sugerencias")).click();
        await page.getByRole("button", { name: p("Liberar {tam} con un botón") }).click();
        const d = page.getByRole("dialog", { name: p("Liberar {tam} sin riesgo") });
        await d.waitFor();
        afirmar((await d.locator(".filas-plan li").count()) === OFRECIDOS.length, `the plan lists ${await d.locator(".filas-plan li").count()} findings, not ${OFRECIDOS.length}`);
        await foto("plan");
        await d.getByRole("button", { name: p("Liberar {tam} ({n})") }).click();
        await d.getByText(p("Listo: {elementos} en {sugerencias}.")).waitFor({ timeout: ESPERA_LARGA });
        // Its sentences keep their stops, and the bin's share is freed only when the bin is emptied.
        const fin = (await d.locator(".fin-plan p").first().textContent()) ?? "";
        const papelera = tx("{tam} fueron a la papelera: se liberarán al vaciarla.").split("{tam}")[1];
        afirmar(fin.includes(papelera), `the end text does not say the bin frees the space: ${fin}`);
        afirmar(!/\d (MB|KB|GB) \d/.test(fin), `a figure runs into the next: ${fin}`);
        // The notice comes with the plan's end and goes after a while: read it at once.
        await page.locator("[role=status]").filter({ hasText: p("Listo: se liberaron {tam} en {n} elementos. Cada sugerencia se puede deshacer desde el Historial.") }).waitFor();
        await foto("plan-fin");
        afirmar(errores.length === 0, errores.join("\n"));
        for (const o of OFRECIDOS) afirmar(!existsSync(join(f, o)), `${o} is still on the disk`);
        await d.getByRole("button", { name: p("Cerrar", { entero: true }) }).click();
        await d.waitFor({ state: "detached" });
        afirmar((await page.getByRole("button", { name: p("Liberar {tam} con un botón") }).count()) === 0, "the plan is still offered");
      });
      await caso(`${donde}: Historial lists each finding of the plan; one undo brings its folder back`, async () => {
        // Whole name (a count may follow): German's "Verlauf" is also the start of "Verlauf der Belegung".
        await page.locator(".riel-boton").filter({ hasText: new RegExp(`^\\s*${escapar(tx("Historial"))}\\s*\\d*\\s*$`) }).first().click();
        await page.getByRole("heading", { level: 1, name: p("Historial", { entero: true }) }).waitFor();
        const filas = page.locator("table tbody tr");
        await filas.nth(OFRECIDOS.length - 1).waitFor();
        afirmar((await filas.count()) === OFRECIDOS.length, `Historial holds ${await filas.count()} rows`);
        await foto("historial");
        await filas.first().getByRole("button", { name: p("Deshacer") }).click();
        await page.getByRole("status").filter({ hasText: p("Se recuperaron {elementos}. Vuelve a analizar para ver los números al día.") }).waitFor({ timeout: ESPERA_LARGA });
        const deshecha = page.locator("table tbody tr.deshecha").first();
        await deshecha.waitFor();
        const vueltos = OFRECIDOS.filter((o) => existsSync(join(f, o)));
        afirmar(vueltos.length === 1, `after one undo ${vueltos.length} of the findings are back (${vueltos.join(", ")})`);
        // The undone row still tells what it was: its one item and its size, not 0.
        const linea = (await deshecha.locator("small").textContent()) ?? "";
        afirmar(linea.includes(`1 ${tx("elemento")}`), `the undone row reads "${linea}"`);
        const cifra = (await deshecha.locator(".magnitud-texto").textContent()) ?? "";
        afirmar(/^[1-9]/.test(cifra), `the undone row's size reads "${cifra}"`);
        // The undo's button is gone: the focus is on the screen's heading, not on the page's body.
        const foco = await page.evaluate(() => document.activeElement?.tagName);
        afirmar(foco === "H1", `after the undo the focus is on ${foco}`);
        await foto("historial-deshecho");
      });
      await caso(`${donde}: no uncaught error in the page`, () => afirmar(errores.length === 0, errores.join("\n")));
    } catch (e) {
      r.fallo(`${donde}: start`, e);
    } finally {
      await caso(`${donde}: ran clean under the sanitizers`, () => parar(programa));
      rmSync(casa, { recursive: true, force: true });
      await page.close();
    }
  }
  return r;
}

// Alone: node e2e/plan.mjs
if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_plan);
