// End-to-end run of the start screen and Explorar in Debian's Chromium:
// against the real program (a fixture folder as drive F:, its analysis shown
// on the Analizando screen), and in preview mode (the dev server's
// /__prueba.json) for the whole road: three levels down the treemap, a
// search, a folder jump, a text preview, both themes, axe-core. Part of
// e2e/run.mjs; alone: node e2e/explorar.mjs. Explorar's first-frame speed
// is measured by hand: node bench/explorar.mjs.
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA_LARGA, abrir_vista, afirmar, arrancar_programa, cambiar_idioma, casa_nueva, correr_solo, elegir_lugares, parar, pintado, registro, riel, traduccion, ui } from "./comun.mjs";

// A folder of its own: the frame's run empties e2e/artefactos.
const artefactos = join(ui, "e2e", "artefactos-explorar");
const caja = (page, inicio) => page.locator(".mapa .caja").filter({ has: page.locator(".caja-nombre", { hasText: inicio }) }).first();

// Holds the page's "terminado" events back until __soltar_fin(): the
// Analizando screen stays up, with the analysis's real progress, however
// fast the small fixture drive is walked.
function retener_fin() {
  const retenidos = [];
  const envueltos = new WeakMap();
  window.__fin_retenido = () => retenidos.length;
  window.__progresos = 0;
  window.__soltar_fin = () => {
    window.__retener = false;
    for (const f of retenidos.splice(0)) f();
  };
  window.__retener = true;
  const poner = EventSource.prototype.addEventListener;
  const quitar = EventSource.prototype.removeEventListener;
  EventSource.prototype.addEventListener = function (tipo, oyente, opciones) {
    if (tipo !== "terminado" && tipo !== "progreso") return poner.call(this, tipo, oyente, opciones);
    const envuelto = (ev) => {
      if (tipo === "progreso") {
        window.__progresos++;
        return oyente.call(this, ev);
      }
      if (window.__retener) retenidos.push(() => oyente.call(this, ev));
      else oyente.call(this, ev);
    };
    envueltos.set(oyente, envuelto);
    return poner.call(this, tipo, envuelto, opciones);
  };
  EventSource.prototype.removeEventListener = function (tipo, oyente, opciones) {
    return quitar.call(this, tipo, envueltos.get(oyente) ?? oyente, opciones);
  };
}

export async function correr_explorar(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e explorar", artefactos);
  const { caso } = r;
  const axe = (page, nombre) => r.axe(page, nombre);
  const page = await contexto.newPage();
  r.pagina = page;
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  // Console errors of the page and of requests to the program (a command it
  // lacks); the daily version check's fetch of the web site is offline here.
  const consola = [];
  page.on("console", (m) => {
    const url = m.location()?.url ?? "";
    if (m.type() === "error" && (url === "" || url.startsWith("http://127.0.0.1"))) consola.push(`${m.text()} ${url}`);
  });
  const temas = (page, nombre) => r.temas(page, nombre);

  // The real program: analyse a fixture folder mapped as F:.
  const { casa, unidades } = casa_nueva("quorvane-e2e-casa-", (casa) => ({ F: { carpeta: join(casa, "fijo"), etiqueta: "Prueba", tipo: "fijo" } }));
  const f = join(casa, "fijo");
  for (const d of ["uno/dos/tres/cuatro", "uno/otra", "fotos"]) mkdirSync(join(f, d), { recursive: true });
  writeFileSync(join(f, "uno/dos/tres/nota.txt"), "hola desde la prueba\n".repeat(200));
  writeFileSync(join(f, "uno/dos/tres/grande.bin"), Buffer.alloc(3 * 1024 * 1024, 7));
  writeFileSync(join(f, "uno/dos/tres/cuatro/cuarto.bin"), Buffer.alloc(2 * 1024 * 1024, 4));
  writeFileSync(join(f, "uno/otra/otro.bin"), Buffer.alloc(2 * 1024 * 1024, 1));
  writeFileSync(join(f, "fotos/foto.bin"), Buffer.alloc(1024 * 1024 + 1, 2));
  const programa = arrancar_programa({ casa, unidades });
  try {
    await page.addInitScript(retener_fin);
    await page.goto(await programa.url);
    await caso("program: the start screen lists F: and analyses it alone", async () => {
      await elegir_lugares(page, [/Prueba \(F:\)/]);
      await page.screenshot({ path: join(artefactos, "programa-inicio.png"), fullPage: true });
      await axe(page, "programa-inicio");
      await page.getByRole("button", { name: "Analizar 1 lugar" }).click();
    });
    await caso("program: the Analizando screen during the analysis, then the results", async () => {
      await page.getByRole("heading", { name: /^Analizando…/, level: 1 }).waitFor();
      try {
        await page.waitForFunction(() => window.__fin_retenido() > 0, null, { timeout: ESPERA_LARGA });
        await page.getByRole("button", { name: "Detener y ver lo encontrado" }).waitFor();
        const alerta = page.locator(".analizando").getByRole("alert");
        afirmar(!(await alerta.isVisible()), `an error on the Analizando screen: ${await alerta.textContent().catch(() => "")}`);
        await pintado(page);
        await page.screenshot({ path: join(artefactos, "programa-analizando.png"), fullPage: true });
        await axe(page, "programa-analizando");
        const progresos = await page.evaluate(() => window.__progresos);
        afirmar(progresos > 0, "the program sent no progress event during the analysis");
      } finally {
        await page.evaluate(() => window.__soltar_fin());
      }
      await page.getByRole("button", { name: "Explorar" }).and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
      afirmar(!(await page.getByRole("heading", { name: /^Analizando…/, level: 1 }).isVisible()), "the Analizando screen stayed after the end");
    });
    await caso("program: Explorar, three levels down the treemap", async () => {
      await page.getByRole("button", { name: "Explorar" }).click();
      await page.getByRole("heading", { name: "Explorar", level: 1 }).waitFor();
      await temas(page, "programa-explorar");
      // A drive's root is never sent to the bin: its menu greys the entry and says why; a plain folder keeps it.
      await caja(page, "F:").click({ button: "right" });
      const papelera = page.getByRole("menuitem", { name: /^Mandar a la papelera…/ });
      afirmar((await papelera.getAttribute("aria-disabled")) === "true", "the root's bin entry is offered");
      await papelera.getByText(/nunca manda esto a la papelera: es un disco entero/).waitFor();
      await page.screenshot({ path: join(artefactos, "programa-menu-raiz.png") });
      await axe(page, "programa-menu-raiz");
      await page.keyboard.press("Escape");
      await page.getByRole("menu").waitFor({ state: "detached" });
      for (const nombre of ["F:", "uno", "dos", "tres"]) {
        if (nombre === "dos") {
          await caja(page, "dos").click({ button: "right" });
          afirmar((await page.getByRole("menuitem", { name: /^Mandar a la papelera…/ }).getAttribute("aria-disabled")) === null, "a plain folder's bin entry is greyed");
          await page.keyboard.press("Escape");
          await page.getByRole("menu").waitFor({ state: "detached" });
        }
        await caja(page, nombre).click();
        const error = page.getByText(/^No se pudo: /);
        if (await error.isVisible().catch(() => false)) throw new Error(`hijos: ${await error.textContent()}`);
      }
      await caja(page, "cuatro").waitFor();
      afirmar((await page.getByRole("navigation", { name: "Carpetas" }).textContent()).includes("tres"), "the crumbs do not reach tres");
      await temas(page, "programa-explorar-tres");
    });
    await caso("program: at 1920 × 1080 the four charts stand two by two, legend figures and bucket names whole", async () => {
      await page.setViewportSize({ width: 1920, height: 1080 });
      try {
        await pintado(page);
        const cajas = await page.locator(".graficos > .grafico").evaluateAll((l) => l.map((e) => e.getBoundingClientRect()).map((r) => [Math.round(r.left), Math.round(r.top)]));
        const filas = new Set(cajas.map(([, y]) => y));
        const columnas = new Set(cajas.map(([x]) => x));
        afirmar(cajas.length === 4 && filas.size === 2 && columnas.size === 2, `charts at ${JSON.stringify(cajas)}`);
        const partidas = await page.locator(".leyenda-boton .cifra, .barra-fila .cifra").evaluateAll((l) =>
          l.filter((e) => e.getBoundingClientRect().height > parseFloat(getComputedStyle(e).lineHeight) * 1.5).map((e) => e.textContent),
        );
        afirmar(partidas.length === 0, `figures on two lines: ${partidas.join(" | ")}`);
        const cortadas = await page.locator(".graficos .grafico:nth-child(n+3) .barra-nombre").evaluateAll((l) => l.filter((e) => e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent));
        afirmar(cortadas.length === 0, `bucket names cut: ${cortadas.join(" | ")}`);
        await page.locator(".graficos").scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(artefactos, "programa-explorar-1920.png"), fullPage: true });
      } finally {
        await page.setViewportSize({ width: 1280, height: 860 });
      }
    });
    await caso("program: Exportar a Excel saves the shown folders into Documentos\\Quorvane", async () => {
      await page.getByRole("button", { name: "Exportar a Excel" }).click();
      await page.getByRole("button", { name: "Guardado en Documentos" }).waitFor();
      const hallados = readdirSync(casa, { recursive: true }).filter((x) => /Quorvane - carpetas .*\.csv$/.test(String(x)));
      afirmar(hallados.length === 1, `CSV files saved: ${hallados.join(", ") || "none"}`);
      const csv = readFileSync(join(casa, String(hallados[0])), "utf8");
      afirmar(csv.includes("F:\\uno\\dos\\tres\\cuatro;"), `the CSV lacks the shown folder:\n${csv}`);
    });
    await caso("program: search a file name, then a folder, and open it", async () => {
      const buscar = page.getByRole("searchbox", { name: /Buscar en todo lo analizado/ });
      await buscar.fill("grande");
      await page.locator(".resultados-busqueda .hallado", { hasText: "grande.bin" }).click();
      await page.getByRole("button", { name: "Todo lo analizado" }).click();
      await buscar.fill("cuatro");
      await page.locator(".resultados-busqueda .hallado", { hasText: "cuatro" }).click();
      await page.getByRole("navigation", { name: "Carpetas" }).getByRole("button", { name: "cuatro" }).waitFor();
    });
    await caso("program: preview a text file from the loose files", async () => {
      await page.getByRole("navigation", { name: "Carpetas" }).getByRole("button", { name: "tres" }).click();
      await caja(page, "Archivos sueltos").click();
      await page.locator(".fila-suelto", { hasText: "nota.txt" }).dblclick();
      const d = page.getByRole("dialog", { name: "Vista previa" });
      await d.locator("pre", { hasText: "hola desde la prueba" }).waitFor();
      await temas(page, "programa-vista-previa");
      await page.keyboard.press("Escape");
      await d.waitFor({ state: "detached" });
    });
    // The same road in English and German: each text in its language, none left in Spanish.
    let lengua = "es";
    for (const otra of ["en", "de"]) {
      await caso(`program: Explorar in ${otra}: the search finds the largest file, the root's menu says why, no Spanish left`, async () => {
        const tr = (clave) => traduccion(clave, otra);
        await cambiar_idioma(page, lengua, otra);
        lengua = otra;
        await riel(page, tr("Explorar")).click();
        await page.getByRole("heading", { name: tr("Explorar"), level: 1 }).waitFor();
        await page.getByRole("button", { name: tr("Todo lo analizado") }).click();
        const buscar = page.getByRole("searchbox", { name: tr("Buscar en todo lo analizado (nombre, *.iso, >1 GB)") });
        await buscar.fill(">1 MB");
        await page.locator(".resultados-busqueda .hallado", { hasText: "grande.bin" }).waitFor();
        await buscar.fill("nada-de-esto");
        await page.getByText(tr("No se encontró nada con eso.")).waitFor();
        await buscar.fill("");
        await caja(page, "F:").click({ button: "right" });
        const papelera = page.getByRole("menuitem", { name: tr("Mandar a la papelera…") });
        await papelera.getByText(tr("Quorvane nunca manda esto a la papelera: es un disco entero, una carpeta de Windows o una de tus carpetas personales.")).waitFor();
        await page.screenshot({ path: join(artefactos, `programa-explorar-${otra}.png`), fullPage: true });
        await page.keyboard.press("Escape");
        await page.getByRole("menu").waitFor({ state: "detached" });
        const texto = await page.locator("main").innerText();
        const espanol = ["Buscar en todo lo analizado", "Archivos más grandes", "Todo lo analizado", "Exportar a Excel", "Archivos sueltos", "Carpetas"].filter((x) => texto.includes(x));
        afirmar(espanol.length === 0, `Spanish left on the ${otra} screen: ${espanol.join(" | ")}`);
      });
    }
    await caso("program: back to Spanish", () => cambiar_idioma(page, lengua, "es"));
    await caso("program: no console error while browsing (no request for a command the program lacks)", () => afirmar(consola.length === 0, consola.join("\n")));
  } catch (e) {
    r.fallo("program: start", e);
  } finally {
    await caso("program: ran clean under the sanitizers", () => parar(programa));
    rmSync(casa, { recursive: true, force: true });
  }

  // Preview mode.
  let vista = null;
  try {
    vista = await abrir_vista(page);
    await caso("preview: start screen, folder picker and aspects panel", async () => {
      await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
      await page.locator(".fila-donde", { hasText: "Windows (C:)" }).getByRole("button").click();
      await page.getByRole("checkbox", { name: "Users" }).waitFor();
      await page.getByRole("button", { name: /^\d+ de \d+$|^Todo/ }).click();
      await temas(page, "vista-inicio");
    });
    await caso("preview: analyse, open Explorar and go three levels down the treemap", async () => {
      await page.getByRole("button", { name: /^Analizar \d+ lugar/ }).click();
      await page.getByRole("button", { name: "Explorar" }).and(page.locator(":enabled")).waitFor();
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
      await page.locator(".tabla-explorar tbody tr").first().waitFor();
      const fuera = await page.locator(".tabla-explorar tbody tr").evaluateAll((filas) =>
        filas.flatMap((f) => [...f.children].filter((c) => getComputedStyle(c).display !== "table-cell" || c.getBoundingClientRect().right > f.getBoundingClientRect().right + 1)).map((c) => c.textContent),
      );
      afirmar(fuera.length === 0, `large-files cells outside their row: ${fuera.join(" | ")}`);
      await page.screenshot({ path: join(artefactos, "vista-archivos-grandes.png"), fullPage: true });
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
    await caso("nothing threw", () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("preview: start the dev server", e);
  } finally {
    await vista?.cerrar();
    await page.close().catch(() => {});
  }
  console.log(`e2e explorar: ${r.resultados.length - r.fallas()} passed, ${r.fallas()} failed; screenshots in ui/e2e/artefactos-explorar/`);
  return r;
}

// Alone: node e2e/explorar.mjs
if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_explorar);
