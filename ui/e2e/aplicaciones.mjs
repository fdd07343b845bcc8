// End-to-end run of the Aplicaciones screen in Debian's Chromium against the
// built program, on the backend tests' own fixtures (tests/fixtures/aplicaciones
// and tests/fixtures/juegos, built by their scripts on drives T:, D: and E:,
// one registry store for both): both views with figures, charts and rows; a
// program's uninstaller and a game's store hand-over as the shell's log shows
// them; an unregistered store's note; both themes, axe-core, the Japanese
// texts. Screenshots in e2e/artefactos-aplicaciones/.
// Alone: node e2e/aplicaciones.mjs.
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afirmar, arrancar_programa, binario, cambiar_idioma, casa_nueva, correr_solo, parar, raiz, registro, riel, traduccion, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-aplicaciones");

function japones(clave) {
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) {
    const d = JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8"));
    if (d[clave]?.ja) return d[clave].ja;
  }
  return clave;
}

// b merged into a, key names meeting without regard to case as the registry's do.
function fusionar(a, b) {
  for (const [k, v] of Object.entries(b)) {
    const igual = Object.keys(a).find((x) => x.toLowerCase() === k.toLowerCase());
    if (igual !== undefined && typeof v === "object" && !Array.isArray(v)) fusionar(a[igual], v);
    else a[k] = v;
  }
  return a;
}

// Both fixtures on one set of drives; the program's variables.
function mundo(casa) {
  const t = join(casa, "t");
  const d = join(casa, "d");
  const e = join(casa, "e");
  for (const c of [t, d, e]) mkdirSync(c, { recursive: true });
  const py = "/usr/bin/python3";
  execFileSync(py, [join(raiz, "tests/fixtures/aplicaciones/armar.py"), t, join(casa, "apps")]);
  execFileSync(py, [join(raiz, "tests/fixtures/juegos/armar.py"), t, d, e, join(casa, "juegos")]);
  const registro_apps = JSON.parse(readFileSync(join(casa, "apps", "registro.json"), "utf8"));
  const registro_juegos = JSON.parse(readFileSync(join(casa, "juegos", "registro.json"), "utf8"));
  writeFileSync(join(casa, "registro.json"), JSON.stringify(fusionar(registro_apps, registro_juegos)));
  // The stand-in PowerShell (the Store listing) and msiexec in T:'s Windows folder.
  const bin = dirname(binario);
  for (const h of ["System32/WindowsPowerShell/v1.0/powershell.exe", "System32/msiexec.exe"]) {
    mkdirSync(dirname(join(t, "windows", h)), { recursive: true });
    if (!existsSync(join(t, "windows", h))) symlinkSync(join(bin, "windows", h), join(t, "windows", h));
  }
  const entorno = { ...JSON.parse(readFileSync(join(casa, "apps", "entorno.json"), "utf8")) };
  entorno.QUORVANE_REGISTRO = join(casa, "registro.json");
  entorno.QUORVANE_SHELL_LOG = join(casa, "shell.log");
  const unidades = join(casa, "unidades-apps.json");
  writeFileSync(
    unidades,
    JSON.stringify({ C: { carpeta: "/" }, T: { carpeta: t, tipo: "fijo" }, D: { carpeta: d, tipo: "fijo" }, E: { carpeta: e, tipo: "cdrom" } }),
  );
  return { entorno, unidades };
}

const lineas_shell = (casa) =>
  existsSync(join(casa, "shell.log"))
    ? readFileSync(join(casa, "shell.log"), "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l))
    : [];

export async function correr_aplicaciones(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e aplicaciones", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const temas = (nombre) => r.temas(page, nombre, { alto: 8000 });
  const filas = () => page.locator(".tabla-apps tbody tr");
  const fila = (nombre) => filas().filter({ has: page.locator(".app-nombre", { hasText: new RegExp(`^${nombre}$`) }) }).first();
  const nota = () => page.locator(".nota-estado");

  const { casa } = casa_nueva("quorvane-e2e-aplicaciones-");
  const { entorno, unidades } = mundo(casa);
  const programa = arrancar_programa({ casa, unidades, entorno });
  try {
    await page.goto(await programa.url);
    await caso("program: the programs view with figures, charts and every row", async () => {
      await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      if (await guia.isVisible().catch(() => false)) await page.keyboard.press("Escape");
      await riel(page, "Aplicaciones").click();
      await page.getByRole("heading", { name: "Aplicaciones", level: 1 }).waitFor();
      await page.locator(".tabla-apps").waitFor({ timeout: 90_000 });
      afirmar((await filas().count()) === 48, `rows: ${await filas().count()}`);
      const figuras = await page.locator(".figuras").first().textContent();
      afirmar(figuras.includes("48") && figuras.includes("3 de Microsoft Store"), `figures: ${figuras}`);
      // "No quitar" reports a saturated size (2^64 − 1 bytes): a size not known, not a figure.
      afirmar(figuras.includes("sin contar 31 que no informan su tamaño"), `unmeasured: ${figuras}`);
      afirmar((await fila("No quitar").locator(".col-tam").textContent()).trim() === "—", "the saturated size is shown");
      afirmar(!/16\.777\.216|\bTB\b/.test(await page.locator(".tabla-apps").textContent()), "a saturated size shown as a figure");
      await page.getByRole("heading", { name: "Qué ocupa más espacio" }).waitFor();
      await page.getByRole("heading", { name: "Las 10 más grandes" }).waitFor();
      // The shared bar list keeps its own rows: no other screen's bar style squashes them,
      // not even once Discos (and its Google account card's styles) has been shown.
      await page.getByRole("button", { name: "Discos", exact: true }).click();
      await page.getByRole("heading", { name: "Discos", level: 1 }).waitFor();
      await riel(page, "Aplicaciones").click();
      await page.getByRole("heading", { name: "Las 10 más grandes" }).waitFor();
      const alturas = await page.locator(".barra-fila").evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect().height));
      afirmar(alturas.length === 10 && alturas.every((h) => h >= 16), `bar rows of the ten largest: ${alturas.join(", ")}`);
      afirmar((await fila("Editor").textContent()).includes("Vendor · versión 1.0"), "Editor's line");
      afirmar((await fila("Con icono").textContent()).includes("Corre solo"), "Con icono runs by itself");
      afirmar(await fila("Msi de paquete").getByRole("button", { name: "Desinstalar" }).isDisabled(), "a program whose uninstaller cannot be read");
      await temas("programas");
    });
    await caso("program: the donut's Otros filters, Escape removes it", async () => {
      await page.locator(".leyenda").getByRole("button", { name: /^Otros/ }).click();
      const chip = page.getByTitle("Quitar el filtro (Esc)");
      await chip.waitFor();
      const n = await filas().count();
      afirmar((await chip.textContent()).includes(`(${n})`) && n === 10, `Otros rows: ${n}`);
      await page.keyboard.press("Escape");
      await chip.waitFor({ state: "detached" });
      afirmar((await filas().count()) === 48, "all rows back");
    });
    await caso("program: Desinstalar starts the msiexec entry's uninstaller, and the note asks to refresh", async () => {
      await fila("Medido").getByRole("button", { name: "Desinstalar" }).click();
      const d = page.getByRole("dialog", { name: "¿Desinstalar \"Medido\"?" });
      await d.waitFor();
      await d.screenshot({ path: join(artefactos, "dialogo-programa.png") });
      await d.getByRole("button", { name: "Abrir el desinstalador" }).click();
      await d.waitFor({ state: "detached" });
      const texto = await nota().textContent();
      afirmar(texto.includes("Se abrió el desinstalador de \"Medido\"") && texto.includes("Actualizar lista"), `note: ${texto}`);
      const l = lineas_shell(casa);
      afirmar(l.length === 1 && l[0].linea === "T:\\windows\\System32\\msiexec.exe /X{AB12CD34-0000-4BCD-8EF0-123456789ABC}", `shell log: ${JSON.stringify(l)}`);
    });
    await caso("program: the games view, a Steam game's move opens Steam at the game", async () => {
      await page.getByRole("tab", { name: "Juegos" }).click();
      await page.locator(".tabla-apps").waitFor({ timeout: 90_000 });
      afirmar((await filas().count()) === 13, `game rows: ${await filas().count()}`);
      const figuras = await page.locator(".figuras").first().textContent();
      afirmar(figuras.includes("Steam: 6 · Epic Games: 5 · GOG: 2"), `per store: ${figuras}`);
      await page.getByRole("tablist", { name: "Tienda" }).waitFor();
      afirmar((await fila("Noventa").textContent()).includes("Steam · Disco E:"), "E: game's line");
      await temas("juegos");
      await fila("Counter-Strike 2").getByRole("button", { name: "Mover a otro disco" }).click();
      const d = page.getByRole("dialog", { name: "Mover \"Counter-Strike 2\" a otro disco" });
      await d.waitFor();
      afirmar((await d.textContent()).includes("Ahora está en el disco T:."), "the drive in the move dialog");
      await d.screenshot({ path: join(artefactos, "dialogo-mover.png") });
      await d.getByRole("button", { name: "Abrir en Steam" }).click();
      await d.waitFor({ state: "detached" });
      afirmar((await nota().textContent()).includes("Se abrió Steam. Cuando termines de mover \"Counter-Strike 2\""), "move note");
      const l = lineas_shell(casa);
      afirmar(l.at(-1)?.linea === "steam://nav/games/details/730", `shell log: ${JSON.stringify(l.at(-1))}`);
    });
    await caso("program: an unregistered store gives its not-installed note", async () => {
      await fila("Fortaleza").getByRole("button", { name: "Desinstalar" }).click();
      const d = page.getByRole("dialog", { name: "¿Desinstalar \"Fortaleza\"?" });
      await d.getByRole("button", { name: "Abrir Epic Games" }).click();
      await d.waitFor({ state: "detached" });
      const error = page.locator(".nota-estado.error");
      await error.waitFor();
      afirmar((await error.textContent()).includes("No se pudo abrir Epic Games: puede que no esté instalada en este equipo."), "Epic's note");
      await page.screenshot({ path: join(artefactos, "juegos-nota-error.png"), fullPage: true });
    });
    // The programs view in English and German: its texts in each, the saturated size still unknown.
    let lengua = "es";
    for (const otra of ["en", "de"]) {
      await caso(`program: the programs view in ${otra}, no Spanish left`, async () => {
        const tr = (clave) => traduccion(clave, otra);
        await cambiar_idioma(page, lengua, otra);
        lengua = otra;
        await riel(page, tr("Aplicaciones")).click();
        await page.getByRole("tab", { name: tr("Programas") }).click();
        await page.locator(".tabla-apps").waitFor({ timeout: 90_000 });
        await page.getByRole("heading", { name: tr("Las 10 más grandes") }).waitFor();
        await page.getByRole("heading", { name: tr("Qué ocupa más espacio") }).waitFor();
        const figuras = await page.locator(".figuras").first().textContent();
        const sin_tam = tr("sin contar {n} que no informan su tamaño").replace("{n}", "31");
        afirmar(figuras.includes(sin_tam), `figures: ${figuras}`);
        afirmar((await fila("No quitar").locator(".col-tam").textContent()).trim() === "—", "the saturated size is shown");
        afirmar(await fila("Medido").getByRole("button", { name: tr("Desinstalar") }).isVisible(), "Desinstalar not in its language");
        const alturas = await page.locator(".barra-fila").evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect().height));
        afirmar(alturas.length === 10 && alturas.every((h) => h >= 16), `bar rows of the ten largest: ${alturas.join(", ")}`);
        await page.screenshot({ path: join(artefactos, `programas-${otra}.png`), fullPage: true });
        const texto = await page.locator("main").innerText();
        const espanol = ["Las 10 más grandes", "Qué ocupa más espacio", "Desinstalar", "sin contar", "Juegos instalados", "Actualizar lista"].filter((x) => texto.includes(x));
        afirmar(espanol.length === 0, `Spanish left on the ${otra} screen: ${espanol.join(" | ")}`);
      });
    }
    await caso("program: back to Spanish, on the games view as before", async () => {
      await cambiar_idioma(page, lengua, "es");
      await riel(page, "Aplicaciones").click();
      await page.getByRole("tab", { name: "Juegos" }).click();
      await page.getByText("Juegos instalados").first().waitFor();
    });
    await caso("program: Japanese texts", async () => {
      await riel(page, "Ajustes").click();
      await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
      await riel(page, japones("Aplicaciones")).click();
      await page.getByText(japones("Juegos instalados")).first().waitFor();
      await page.getByRole("tab", { name: japones("Programas") }).click();
      await page.getByText(japones("Qué ocupa más espacio")).waitFor();
      await page.screenshot({ path: join(artefactos, "programas-ja.png"), fullPage: true });
    });
  } catch (e) {
    r.fallo("program: start", e);
  } finally {
    await caso("program: ran clean under the sanitizers", () => parar(programa));
    rmSync(casa, { recursive: true, force: true });
    await page.close().catch(() => {});
  }
  return r;
}

if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_aplicaciones);
