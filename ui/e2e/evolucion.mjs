// End-to-end run of the Evolución screen in Debian's Chromium: in preview
// mode (the dev server's answers, in the wire shape) and, when a built
// program is there, against it on a data folder written by hand: 90 days of
// libre.json for a fixed drive F:, three saved analyses with their
// snapshots and a history with one undone entry. Both themes, axe-core, the
// Japanese texts, screenshots in e2e/artefactos-evolucion/.
// Alone: node e2e/evolucion.mjs.
import { mkdirSync, readFileSync, readdirSync, rmSync, statfsSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { abrir_vista, afirmar, arrancar_programa, binario, carpeta_datos, casa_nueva, lanzar_chromium, parar, raiz, registro, riel, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-evolucion");
const DIA = 86_400;
const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

function japones(clave) {
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) {
    const d = JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8"));
    if (d[clave]?.ja) return d[clave].ja;
  }
  return clave;
}

// The data folder: F:'s free space over 90 days (losing a sixtieth of
// today's free space a day), three analyses of F:\ (the newest complete),
// their snapshots and the history.
export function datos_de_prueba(casa, carpeta_f, ahora = Math.floor(Date.now() / 1000)) {
  const datos = carpeta_datos(casa);
  mkdirSync(join(datos, "fotos"), { recursive: true });
  const s = statfsSync(carpeta_f);
  const total = s.blocks * s.bsize;
  const libre = s.bavail * s.bsize;
  const perdida = Math.floor(libre / 60);
  const muestras = [];
  for (let k = 90; k >= 1; k--) muestras.push({ fecha: ahora - k * DIA, discos: [["F:", total, libre + k * perdida]] });
  writeFileSync(join(datos, "libre.json"), JSON.stringify(muestras, null, 2));
  const analisis = (id, dias, seguro, revisar, extra = {}) => ({
    id,
    fecha: ahora - dias * DIA,
    segundos: 12.5,
    raices: [{ ruta: "F:\\", bytes: 40 * GIB, archivos: 5000 }],
    excluidas: 0,
    archivos: 5000,
    bytes: 40 * GIB,
    carpetas: 300,
    errores: 0,
    cancelado: false,
    seguro,
    revisar,
    categorias: [
      { regla: "temporales", titulo: "Archivos temporales", riesgo: "seguro", local: seguro, cantidad: 120 },
      { regla: "descargas", titulo: "Descargas viejas", riesgo: "revisar", local: revisar, cantidad: 14 },
    ],
    discos: [{ letra: "F:", etiqueta: "Prueba", total, libre: libre + Math.floor(dias * perdida) }],
    ...extra,
  });
  writeFileSync(
    join(datos, "analisis.json"),
    JSON.stringify([analisis(3, 0.5, 3 * GIB, 5 * GIB, { cancelado: true }), analisis(2, 2, 4 * GIB, 6 * GIB), analisis(1, 30, 2 * GIB, 6 * GIB - 1)], null, 2),
  );
  writeFileSync(join(datos, "fotos", "1.json"), JSON.stringify([{ ruta: "F:\\", bytes: 30 * GIB }, { ruta: "F:\\Juegos", bytes: 10 * GIB }, { ruta: "F:\\Viejo", bytes: 300 * MIB }]));
  writeFileSync(join(datos, "fotos", "2.json"), JSON.stringify([{ ruta: "F:\\", bytes: 40 * GIB }, { ruta: "F:\\Juegos", bytes: 12 * GIB }, { ruta: "F:\\Nueva", bytes: 300 * MIB }]));
  const accion = (id, fecha, bytes, deshecha) => ({ id, fecha, titulo: "Temporales", tipo: "papelera", items: [], bytes, fallidos: [], deshecha, se_puede_deshacer: true, regla: "temporales" });
  writeFileSync(join(datos, "historial.json"), JSON.stringify([accion(2, ahora - 60, 2 * GIB, false), accion(1, ahora - 120, 9 * GIB, true)], null, 2));
  return { datos, total, libre };
}

export async function correr_evolucion(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e evolución", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const temas = (nombre) => r.temas(page, nombre, { alto: 6000 });
  // A figure's card (the same words also head a chart's legend and a column).
  const seccion = (texto) => page.locator(".cifra-tarjeta").filter({ has: page.getByText(texto, { exact: true }) }).first();

  if (binario) {
    const { casa, unidades } = casa_nueva("quorvane-e2e-evolucion-", (c) => ({ F: { carpeta: join(c, "fijo"), etiqueta: "Prueba", tipo: "fijo" } }));
    mkdirSync(join(casa, "fijo"), { recursive: true });
    const { datos } = datos_de_prueba(casa, join(casa, "fijo"));
    const programa = arrancar_programa({ casa, unidades });
    try {
      await page.goto(await programa.url);
      await caso("program: the four figures and their change lines", async () => {
        await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
        const guia = page.getByRole("dialog", { name: "Bienvenida" });
        await guia.waitFor();
        await page.keyboard.press("Escape");
        await guia.waitFor({ state: "detached" });
        await riel(page, "Evolución").click();
        await page.getByRole("heading", { name: "Evolución", level: 1 }).waitFor();
        afirmar((await seccion("Recuperable sin riesgo").textContent()).includes("▲ 2,0 GB contra el análisis anterior"), "safe figure's change line");
        afirmar((await seccion("Para revisar").textContent()).includes("igual que el análisis anterior"), "review figure's change line");
        const mes = await seccion("Liberado este mes").textContent();
        afirmar(mes.includes("2,0 GB") && mes.includes("1 acción en total"), `freed this month: ${mes}`);
      });
      await caso("program: what changed most, one card per drive, the sorted table", async () => {
        // The innermost section: the screen's own section holds this one too.
        const cambios = page.locator("section").filter({ has: page.getByText(/^Lo que más cambió desde el /) }).last();
        const filas = await cambios.locator("li").allTextContents();
        afirmar(filas.length === 4 && filas[0].includes("F:\\") && filas.some((f) => f.startsWith("F:\\Nueva")) && filas.some((f) => f.startsWith("F:\\Viejo")), `growth rows: ${filas.join(" | ")}`);
        const tarjeta = page.locator("article").filter({ has: page.getByRole("heading", { name: "Prueba (F:)" }) });
        await tarjeta.getByText("Al ritmo actual").waitFor();
        afirmar((await tarjeta.textContent()).includes("Se llena en unos"), "F:'s verdict");
        const fechas = await page.locator(".todos tbody tr td:first-child").allTextContents();
        afirmar(fechas.length === 3, `table rows: ${fechas.length}`);
        afirmar((await page.locator(".todos tbody tr").first().getAttribute("class")) === "cancelado", "the newest (cancelled) row first");
      });
      await caso("program: the chosen analysis panel, both themes, axe", async () => {
        const grafico = page.getByRole("img", { name: "Lo que se puede recuperar" });
        const caja = await grafico.boundingBox();
        await grafico.click({ position: { x: caja.width - 14, y: caja.height / 2 } });
        await page.getByText(/^Análisis del /).waitFor();
        await temas("programa");
        const libre = JSON.parse(readFileSync(join(datos, "libre.json"), "utf8"));
        afirmar(libre.length === 91, `libre.json holds ${libre.length} samples, not 91`);
      });
      await caso("program: Japanese texts", async () => {
        await riel(page, "Ajustes").click();
        await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
        await riel(page, japones("Evolución")).click();
        await page.getByText(japones("Cuándo se llena cada disco")).waitFor();
        await page.getByText(japones("Al ritmo actual")).first().waitFor();
        await page.screenshot({ path: join(artefactos, "programa-ja.png"), fullPage: true });
      });
    } catch (e) {
      r.fallo("program: start", e);
    } finally {
      await caso("program: ran clean under the sanitizers", () => parar(programa));
      rmSync(casa, { recursive: true, force: true });
    }
  }

  let vista = null;
  try {
    vista = await abrir_vista(page);
    await caso("preview: the screen renders the preview's forecasts and growth", async () => {
      await riel(page, "Evolución").click();
      await page.getByRole("heading", { name: "Evolución", level: 1 }).waitFor();
      await page.getByText("Cuándo se llena cada disco").waitFor();
      const tarjetas = await page.locator(".disco-llenado").count();
      afirmar(tarjetas >= 1, "no forecast card");
      await page.getByText(/^Lo que más cambió/).waitFor();
      await page.getByText("Todos los análisis").waitFor();
      await temas("vista");
    });
    await caso("preview: Japanese texts", async () => {
      await page.evaluate(() => localStorage.setItem("quorvane.ajustes-prueba", JSON.stringify({ guia_vista: true, anclar_visto: true, idioma: "ja" })));
      await page.reload();
      await riel(page, japones("Evolución")).click();
      for (const texto of ["Cuándo se llena cada disco", "Espacio liberado por mes", "Todos los análisis"]) await page.getByText(japones(texto), { exact: true }).first().waitFor();
      await page.getByText(japones("Al ritmo actual"), { exact: true }).first().waitFor();
      await temas("vista-ja");
    });
  } catch (e) {
    r.fallo("preview: start", e);
  } finally {
    await vista?.cerrar();
    await page.close().catch(() => {});
  }
  return r;
}

if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) {
  const { contexto, perfil } = await lanzar_chromium();
  const r = await correr_evolucion(contexto);
  await contexto.close().catch(() => {});
  rmSync(perfil, { recursive: true, force: true });
  const fallas = r.fallas();
  console.log(`${r.resultados.length - fallas} passed, ${fallas} failed`);
  process.exit(fallas > 0 ? 1 : 0);
}
