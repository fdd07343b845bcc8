// What a new user meets on the screens, against the real program in Debian's
// Chromium: an analysis in Spanish, a finding applied by keyboard and undone
// from its notice, Historial with an undone row (axe-core), Explorar inside a
// folder, the screens at 1366×768, 1920×1080 and 200 % zoom in both themes;
// then English and German chosen in Ajustes, and every screen walked again
// with each card's detail and list open (repeated files and similar pictures
// in their groups): a text of the Spanish dictionary that has a translation
// fails the run. Last, an analysis made in English, shown in German and in
// Spanish: neither a Spanish nor an English text that has a translation may
// remain.
// Screenshots in e2e/artefactos-pantallas/. Part of e2e/run.mjs; alone:
// node e2e/pantallas.mjs.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdirSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { fixture_disks } from "./discos.mjs";
import { ARBOL as ARBOL_PLAN } from "./plan.mjs";
import { ESPERA, ESPERA_LARGA, afirmar, arrancar_programa, casa_nueva, correr_solo, elegir_todo, parar, pintado, raiz, registro, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-pantallas");
const ir = (page, texto) => page.locator(".riel").getByRole("button", { name: new RegExp(`^${escapar(texto)}( ?[\\d.,]+)?$`) }).first();
const caja = (page, inicio) => page.locator(".mapa .caja").filter({ has: page.locator(".caja-nombre", { hasText: inicio }) }).first();

const diccionario = (() => {
  const d = {};
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) Object.assign(d, JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8")));
  return d;
})();
const escapar = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// The texts of `origen` (Spanish, or English as the program writes it) that
// `lengua` shows otherwise: exact ones, and the longer ones (four words or
// more) as patterns, {placeholders} as any text.
const en_de = (v, l) => (l === "en" ? (v.en_interfaz ?? v.en) : v[l]);
const en_el_programa = (v) => [...new Set([v.en, v.en_interfaz].filter(Boolean))];
function espanol_traducido(lengua, origen = "es") {
  const exactos = new Set();
  const patrones = [];
  for (const [es, v] of Object.entries(diccionario)) {
    const otro = en_de(v, lengua) ?? (lengua === "es" ? es : undefined);
    if (v.solo_en || !otro) continue;
    for (const texto of origen === "es" ? [es] : en_el_programa(v)) {
      if (otro.trim() === texto.trim()) continue;
      const literal = texto.replace(/\{\w+\}/g, " ").trim();
      if (literal.split(/\s+/).filter((w) => /\p{L}{2}/u.test(w)).length >= 4)
        patrones.push({ es: texto, re: new RegExp(texto.trim().split(/\{\w+\}/).map(escapar).join("[\\s\\S]+?")) });
      else if (!texto.includes("{") && /\p{L}{3}/u.test(texto)) exactos.add(texto.trim());
      // A count and its word ("{n} archivos"), as a whole text.
      else if (/^\{\w+\} \p{L}{3,}$/u.test(texto)) patrones.push({ es: texto, re: new RegExp(`^\\d[\\d.,]* ${escapar(texto.slice(texto.indexOf(" ") + 1))}$`) });
    }
  }
  return { exactos, patrones };
}

// The page's visible texts: each text node, and labels a reader hears.
const textos_visibles = (page) =>
  page.evaluate(() => {
    const r = [];
    const visible = (el) => el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = w.nextNode(); n; n = w.nextNode()) {
      const x = n.textContent.trim();
      if (x && visible(n.parentElement) && !n.parentElement.closest("script,style")) r.push(x);
    }
    for (const el of document.querySelectorAll("[aria-label],[title],[placeholder]"))
      if (visible(el)) for (const a of ["aria-label", "title", "placeholder"]) if (el.getAttribute(a)) r.push(el.getAttribute(a).trim());
    // Whole blocks too: a sentence may be cut into several nodes by its figures.
    for (const el of document.querySelectorAll("p, li, td, th, h1, h2, h3, button, label, small, span.etiqueta"))
      if (visible(el)) r.push(el.innerText.replace(/\s+/g, " ").trim());
    return r;
  });

const traducidos = new Map();
function sin_espanol(lengua, textos, origen = "es") {
  const clave = `${origen}>${lengua}`;
  if (!traducidos.has(clave)) traducidos.set(clave, espanol_traducido(lengua, origen));
  const { exactos, patrones } = traducidos.get(clave);
  const vistos = new Set();
  for (const x of textos) {
    if (exactos.has(x)) vistos.add(x);
    for (const p of patrones) if ((x.length >= 12 || p.es.startsWith("{")) && p.re.test(x)) vistos.add(`${p.es}  ←  ${x.slice(0, 160)}`);
  }
  return [...vistos];
}

// Four risk-free findings (as the plan's run), a folder of pictures for
// Explorar and a few more files; all 30 days old, created too.
const ARBOL = {
  ...ARBOL_PLAN,
  "Pictures/playa.jpg": 2_100_000,
  "Pictures/sierra.jpg": 2_200_000,
  "Pictures/2023/rio.jpg": 1_900_000,
  "grande/pelicula.mkv": 60_000_000,
};

export async function correr_pantallas(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e pantallas", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  // The disks are the Discos run's fixture disks; F: is one more folder.
  const { casa, unidades } = casa_nueva("quorvane-e2e-pantallas-");
  const discos = fixture_disks(casa);
  writeFileSync(unidades, JSON.stringify({ ...discos.unidades, F: { carpeta: join(casa, "f"), etiqueta: "Trabajo", tipo: "fijo" } }));
  const f = join(casa, "f");
  const hace_30_dias = Math.floor(Date.now() / 1000) - 30 * 86400;
  for (const [ruta, tam] of Object.entries(ARBOL)) {
    mkdirSync(join(f, ruta, ".."), { recursive: true });
    writeFileSync(join(f, ruta), Buffer.alloc(tam, ruta.length));
  }
  // Repeated files (above the 20 MB compared by default) and similar
  // pictures: a photo, its byte copy on a backup folder and a smaller export.
  const repetido = randomBytes(21 * 1024 * 1024);
  for (const r of ["Documents/respaldo.bin", "Backup/respaldo.bin"]) {
    mkdirSync(join(f, r, ".."), { recursive: true });
    writeFileSync(join(f, r), repetido);
  }
  for (const d of ["Pictures/viaje", "Copia fotos"]) mkdirSync(join(f, d), { recursive: true });
  const foto = (salida, filtro) =>
    execFileSync("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1600x1200", "-frames:v", "1", ...(filtro ? ["-vf", filtro] : []), "-q:v", "2", salida]);
  foto(join(f, "Pictures/viaje/faro.jpg"));
  foto(join(f, "Pictures/viaje/faro-chica.jpg"), "scale=800:600");
  writeFileSync(join(f, "Copia fotos/faro.jpg"), readFileSync(join(f, "Pictures/viaje/faro.jpg")));
  for (const r of [...Object.keys(ARBOL), "Documents/respaldo.bin", "Backup/respaldo.bin", "Pictures/viaje/faro.jpg", "Pictures/viaje/faro-chica.jpg", "Copia fotos/faro.jpg"]) {
    utimesSync(join(f, r), hace_30_dias, hace_30_dias);
    execFileSync("setfattr", ["-n", "user.quorvane.creado", "-v", String(hace_30_dias), join(f, r)]);
  }
  const programa = arrancar_programa({ casa, unidades, entorno: discos.env });
  const tema = (t) => page.evaluate((x) => document.documentElement.setAttribute("data-tema", x), t);
  // One screen in both themes at one size; `zoom` 2 is the browser at 200 %.
  async function fotos(nombre, { ancho = 1366, alto = 768, zoom = 1, axe = true } = {}) {
    await page.setViewportSize({ width: Math.round(ancho / zoom), height: Math.round(alto / zoom) });
    for (const t of ["claro", "oscuro"]) {
      await tema(t);
      await pintado(page);
      await page.screenshot({ path: join(artefactos, `${nombre}-${ancho}x${alto}${zoom > 1 ? "-200" : ""}-${t}.png`) });
      if (axe) await r.axe(page, `${nombre}-${ancho}-${zoom}-${t}`);
    }
    await tema("claro");
  }
  // Nothing of the page may stick out sideways at this size.
  const sin_desborde = async (donde) => {
    const fuera = await page.evaluate(() => {
      const ancho = document.documentElement.clientWidth;
      const r = [];
      for (const el of document.querySelectorAll("main *, nav *")) {
        const b = el.getBoundingClientRect();
        if (b.width > 0 && b.right > ancho + 1 && getComputedStyle(el).position !== "fixed") r.push(`${el.tagName.toLowerCase()}.${el.className} ${Math.round(b.right)}>${ancho}`);
      }
      return r.slice(0, 5);
    });
    afirmar(fuera.length === 0, `${donde}: sticks out: ${fuera.join(", ")}`);
  };
  const foco = () => page.evaluate(() => (document.activeElement ? `${document.activeElement.tagName} "${(document.activeElement.textContent ?? "").trim().slice(0, 30)}"` : "none"));

  try {
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(await programa.url);
    await caso("a skip link is the first Tab; after the guide the focus is on the page, not lost", async () => {
      await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      await guia.waitFor();
      await page.keyboard.press("Escape");
      await guia.waitFor({ state: "detached" });
      await page.waitForFunction(() => document.activeElement && document.activeElement !== document.body, null, { timeout: 5000 }).catch(async () => {
        throw new Error(`after the guide the focus is on ${await foco()}`);
      });
      // The skip link is the first stop of the page's Tab order.
      const primero = await page.evaluate(() => document.querySelector("a[href], button, input, select, textarea, [tabindex]:not([tabindex='-1'])")?.textContent?.trim());
      afirmar(primero === "Saltar al contenido", `the first Tab stop is "${primero}"`);
      await page.locator("a.saltar").focus();
      await page.keyboard.press("Enter");
      afirmar(await page.evaluate(() => document.activeElement?.id === "contenido"), `the skip link leads to ${await foco()}`);
    });
    await caso("analyse F:, similar pictures on", async () => {
      await page.locator(".que-buscar-cabeza button").click();
      const fotos = page.locator("label.casilla", { hasText: "Fotos parecidas" }).locator("input");
      if (!(await fotos.isChecked())) await fotos.check();
      await page.locator(".que-buscar-cabeza button").click();
      const lugares = page.getByRole("group", { name: "Dónde buscar" });
      const disco_f = lugares.getByRole("button", { name: /\(F:\)/ });
      if ((await disco_f.getAttribute("aria-pressed")) !== "true") await disco_f.click();
      const otro = lugares.locator("button[aria-pressed=true]").filter({ hasNotText: "(F:)" });
      while ((await otro.count()) > 0) await otro.first().click();
      await page.getByRole("button", { name: /^Analizar 1 lugar$/ }).click();
      await ir(page, "Sugerencias").and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
    });
    await caso("a card applied by keyboard: its notice's Deshacer is within 3 Tabs, and undoes it", async () => {
      await ir(page, "Sugerencias").click();
      const tarjeta = page.locator("article.hallazgo").filter({ hasText: "node_modules" }).first();
      await tarjeta.waitFor();
      const boton = tarjeta.locator(".botones-tarjeta .boton.prim");
      await boton.focus();
      await page.keyboard.press("Enter");
      const dialogo = page.getByRole("dialog");
      if (!(await dialogo.isVisible().catch(() => false))) {
        await elegir_todo(tarjeta);
        await boton.focus();
        await page.keyboard.press("Enter");
      }
      await dialogo.waitFor();
      const confirmar = dialogo.locator(".boton.prim").last();
      await confirmar.focus();
      await page.keyboard.press("Enter");
      const aviso = page.locator(".aviso[role=status]");
      await aviso.getByRole("button", { name: "Deshacer" }).waitFor({ timeout: ESPERA_LARGA });
      await dialogo.waitFor({ state: "detached", timeout: ESPERA_LARGA });
      // The notice takes the focus the closed dialog gave back to nothing.
      await page.waitForFunction(() => !!document.activeElement?.closest(".aviso"), null, { timeout: 3000 }).catch(() => {});
      let tabs = 0;
      while (!(await page.evaluate(() => !!document.activeElement?.closest(".aviso") && document.activeElement.textContent.trim() === "Deshacer")) && tabs < 3) {
        await page.keyboard.press("Tab");
        tabs++;
      }
      afirmar(await page.evaluate(() => document.activeElement?.textContent?.trim() === "Deshacer"), `after ${tabs} Tabs the focus is on ${await foco()}`);
      await page.screenshot({ path: join(artefactos, "aviso-deshacer.png") });
      await page.keyboard.press("Enter");
      await page.locator("[role=status]").filter({ hasText: /^Se recuperaron 1 elemento/ }).waitFor({ timeout: ESPERA_LARGA });
    });
    await caso("a second finding applied; Historial lists both, the undone one dimmed; axe clean in both themes", async () => {
      const tarjeta = page.locator("article.hallazgo").filter({ hasText: "target" }).first();
      await tarjeta.waitFor();
      await tarjeta.locator(".botones-tarjeta .boton.prim").click();
      const dialogo = page.getByRole("dialog");
      if (!(await dialogo.isVisible().catch(() => false))) {
        await elegir_todo(tarjeta);
        await tarjeta.locator(".botones-tarjeta .boton.prim").click();
      }
      await dialogo.locator(".boton.prim").last().click();
      await page.locator(".aviso[role=status]").getByRole("button", { name: "Deshacer" }).waitFor({ timeout: ESPERA_LARGA });
      await ir(page, "Historial").click();
      await page.locator("table tbody tr.deshecha").first().waitFor();
      afirmar((await page.locator("table tbody tr").count()) === 2, "Historial holds two rows");
      await fotos("historial");
      await fotos("historial", { ancho: 1920, alto: 1080, axe: false });
    });
    await caso("Sugerencias and Discos at 1366×768, 1920×1080 and 200 %: nothing sticks out", async () => {
      await ir(page, "Sugerencias").click();
      await page.locator("article.hallazgo").first().waitFor();
      await fotos("sugerencias");
      await sin_desborde("Sugerencias at 1366");
      await fotos("sugerencias", { ancho: 1920, alto: 1080, axe: false });
      await fotos("sugerencias", { zoom: 2, axe: false });
      await sin_desborde("Sugerencias at 200 %");
      await ir(page, "Discos").click();
      await page.locator("table.vistazo tbody tr").first().waitFor({ timeout: ESPERA_LARGA });
      await fotos("discos", { axe: false });
      await sin_desborde("Discos at 1366");
      await fotos("discos", { ancho: 1920, alto: 1080, axe: false });
      await fotos("discos", { zoom: 2, axe: false });
      await sin_desborde("Discos at 200 %");
      const riel_ancho = await page.locator("nav, .riel").first().evaluate((el) => el.getBoundingClientRect().width);
      afirmar(riel_ancho < 683 / 6, `at 200 % the rail takes ${riel_ancho} of 683 px`);
      await page.setViewportSize({ width: 760, height: 768 });
      await pintado(page);
      await page.screenshot({ path: join(artefactos, "discos-760.png") });
      await sin_desborde("Discos at 760 px");
    });
    await page.setViewportSize({ width: 1366, height: 768 });
    await caso("Explorar inside Pictures: the charts say whose figures they are, and why no large file is listed", async () => {
      await ir(page, "Explorar").click();
      await page.getByRole("heading", { level: 1, name: "Explorar" }).waitFor();
      for (const nombre of ["F:", "Pictures"]) await caja(page, nombre).click();
      await page.getByText(/^Tipos, antigüedad y tamaños cuentan todo F:/).waitFor();
      await page.getByRole("heading", { name: /^Antigüedad en F:\\ \(última modificación\)$/ }).waitFor();
      await page.getByText(/^Ninguno de los archivos más grandes del análisis está en esta carpeta/).waitFor();
      await fotos("explorar-pictures");
      await sin_desborde("Explorar at 1366");
    });
    const tx = (k, lengua) => (lengua === "es" ? k : en_de(diccionario[k], lengua));
    const elegir_idioma = async (lengua) => {
      await page.locator(".riel").getByRole("button", { name: /^(Ajustes|Settings|Einstellungen)$/ }).click();
      await page.locator("select.selector-idioma").selectOption(lengua);
      await page.waitForFunction((l) => document.documentElement.lang.startsWith(l), lengua);
    };
    // Every card with its detail and its list open: the groups of repeated
    // files and of similar pictures, the notes and the detail texts show.
    const abrir_tarjetas = async () => {
      const cerrados = page.locator("article.hallazgo .botones-tarjeta > button.boton[aria-expanded=false]");
      for (let n = await cerrados.count(); n > 0; n = await cerrados.count()) await cerrados.first().click();
    };
    // Sugerencias, Historial and Discos in `lengua`: no text of `origen` that
    // has a translation, read at once and once the screen has settled.
    async function recorrer(lengua, origen, sufijo, { grupos = false } = {}) {
      const faltan = [];
      for (const [clave, espera] of [
        ["Sugerencias", async () => page.locator("article.hallazgo").first().waitFor()],
        ["Historial", async () => page.locator("table tbody tr").first().waitFor()],
        ["Discos", async () => page.locator("table.vistazo tbody tr").first().waitFor({ timeout: ESPERA_LARGA })],
      ]) {
        await ir(page, tx(clave, lengua)).click();
        await espera();
        if (clave === "Sugerencias") {
          await abrir_tarjetas();
          // The repeated files' group, with its kept copy, is among what is read.
          if (grupos && (await page.locator("section.grupo-repetidos").count()) === 0) faltan.push("no group of repeated files is shown");
        }
        await pintado(page);
        for (const x of sin_espanol(lengua, await textos_visibles(page), origen)) faltan.push(`${clave}: ${x}`);
        await page.screenshot({ path: join(artefactos, `${clave.toLowerCase()}-${sufijo}.png`), fullPage: true });
        await page.waitForTimeout(1500);
        for (const x of sin_espanol(lengua, await textos_visibles(page), origen)) faltan.push(`${clave} (later): ${x}`);
        if (clave === "Discos") {
          // The first disk's page: its verdict, properties, partitions (with BitLocker) and attributes.
          await page.locator("table.vistazo tbody tr").first().click();
          await page.locator(".detalle-disco").waitFor({ timeout: ESPERA_LARGA });
          await pintado(page);
          for (const x of sin_espanol(lengua, await textos_visibles(page), origen)) faltan.push(`${clave} (a disk): ${x}`);
          await page.screenshot({ path: join(artefactos, `disco-${sufijo}.png`), fullPage: true });
          await page.locator("nav.miga button").click();
        }
      }
      afirmar(faltan.length === 0, `${origen === "es" ? "Spanish" : "English"} left:\n${[...new Set(faltan)].join("\n")}`);
    }
    for (const [lengua, nombre] of [
      ["en", "English"],
      ["de", "Deutsch"],
    ]) {
      await caso(`${nombre}: no Spanish text on Sugerencias, Historial and Discos, details and groups open`, async () => {
        await elegir_idioma(lengua);
        await recorrer(lengua, "es", lengua, { grupos: true });
      });
    }
    await caso("an analysis made in English", async () => {
      await elegir_idioma("en");
      await page.locator(".riel").getByRole("button", { name: /^Analy[sz]e/ }).first().click();
      await page.getByRole("button", { name: /^Analy[sz]e 1 / }).click();
      await page.locator(".riel").getByRole("button", { name: /^Suggestions/ }).and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
      await ir(page, "Suggestions").click();
      await page.locator("article.hallazgo").first().waitFor();
      await abrir_tarjetas();
      await page.screenshot({ path: join(artefactos, "sugerencias-hecho-en-ingles.png"), fullPage: true });
      // One finding applied in English: Historial holds an English entry too.
      const tarjeta = page.locator("article.hallazgo").filter({ hasText: "node_modules" }).first();
      await tarjeta.locator(".botones-tarjeta .boton.prim").click();
      const dialogo = page.getByRole("dialog");
      if (!(await dialogo.isVisible().catch(() => false))) {
        await tarjeta.getByRole("checkbox", { name: /^Select all/ }).check();
        await tarjeta.locator(".botones-tarjeta .boton.prim").click();
      }
      await dialogo.locator(".boton.prim").last().click();
      await page.locator(".aviso[role=status]").getByRole("button", { name: "Undo" }).waitFor({ timeout: ESPERA_LARGA });
      // The notice speaks of that moment, in that moment's language (it keeps
      // the focus it took, so it stays): closed before the language changes.
      await page.locator(".aviso[role=status]").getByRole("button", { name: "Close" }).click();
      await page.locator(".aviso[role=status]").waitFor({ state: "detached", timeout: ESPERA });
    });
    for (const [lengua, nombre] of [
      ["de", "Deutsch"],
      ["es", "Español"],
    ]) {
      await caso(`the English analysis in ${nombre}: no English or Spanish text that has a translation`, async () => {
        await elegir_idioma(lengua);
        await recorrer(lengua, "en", `ingles-${lengua}`, { grupos: true });
        if (lengua !== "es") await recorrer(lengua, "es", `ingles-${lengua}`);
      });
    }
    await caso("no uncaught error in the page", () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("start", e);
  } finally {
    await caso("ran clean under the sanitizers", () => parar(programa));
    rmSync(casa, { recursive: true, force: true });
    await page.close();
  }
  return r;
}

// Alone: node e2e/pantallas.mjs
if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_pantallas);
