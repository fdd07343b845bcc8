// What the end-to-end runs share: the built program and interface, starting
// and stopping the program, the preview dev server, Chromium, the check log.
import { spawn, execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync, writeFileSync, copyFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import AxeBuilder from "@axe-core/playwright";
import { createServer } from "vite";

export const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
export const raiz = resolve(ui, "..");
export const CHROMIUM = "/usr/bin/chromium";
// Waits sized for a loaded two-core machine running the sanitizer build.
export const ESPERA = 60_000;
export const ESPERA_LARGA = 180_000;
// The window every suite starts with.
const VENTANA = { width: 1280, height: 860 };

const hallado = [process.env.QUORVANE_BINARIO, join(raiz, "build-pruebas/bin/quorvane"), join(raiz, "build/bin/quorvane")]
  .filter(Boolean)
  .find((c) => existsSync(c));
// Absolute: Wine wants its prefix, made beside the program, so.
export const binario = hallado && resolve(hallado);

export const windows = (p) => "C:" + p.replace(/\//g, "\\");

// The Windows build under Wine: QUORVANE_BINARIO names quorvane.exe and
// QUORVANE_LANZADOR the runner (wine by default). Each data folder gets a Wine
// prefix of its own (made from one prefix of the run) whose C:
// holds this machine's top folders, so a host path p is windows(p) there too,
// and whose user profile is the data folder itself: AppData, Documents and
// the rest lie where the Linux build puts them under HOME.
export const en_windows = !!binario && binario.toLowerCase().endsWith(".exe");
const LANZADOR = process.env.QUORVANE_LANZADOR || "wine";
const WINE_ENTORNO = { WINEDEBUG: "-all", WINEDLLOVERRIDES: "winedbg.exe=d;mscoree,mshtml=" };

// A host path as the program reads it in a fixture file (QUORVANE_DISCOS,
// QUORVANE_WSL, ...): a Windows path on Windows, as the layer's docs ask.
export const ruta_programa = (p) => (en_windows ? windows(p) : p);

// Another program of the same build (a test build of the program), by its name.
export const programa_hermano = (nombre) => binario && join(dirname(binario), nombre + (en_windows ? ".exe" : ""));

// Where the program keeps its data for a data folder `casa`, as each build lays it out.
export const carpeta_datos = (casa) => (en_windows ? join(casa, "AppData", "Roaming", "com.quorvane.app") : join(casa, ".config", "com.quorvane.app"));
export const carpeta_programdata = (casa) => (en_windows ? join(casa, "ProgramData") : join(casa, ".config", "quorvane-programdata"));
export const carpeta_local = (casa) => (en_windows ? join(casa, "AppData", "Local") : join(casa, ".local", "share"));

// The run's Wine prefix, made once: profiles under the temporary folder (the
// user name picks the data folder), ProgramData and Program Files from
// QUORVANE_PROGRAMDATA and QUORVANE_PROGRAMFILES.
let plantilla = null;
// Renamed whenever what the prefix is made with changes, so an old one is remade.
const LISTA = "lista-2";
function prefijo_plantilla() {
  if (plantilla) return plantilla;
  const p = process.env.QUORVANE_WINEPREFIX || join(dirname(binario), "..", "wine-e2e");
  const env = { ...process.env, ...WINE_ENTORNO, WINEPREFIX: p };
  if (!existsSync(join(p, LISTA))) {
    rmSync(p, { recursive: true, force: true });
    execFileSync(LANZADOR, ["wineboot", "-i"], { env, stdio: "ignore" });
    const lista = "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
    const comunes = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    for (const [clave, nombre, valor] of [
      [lista, "ProfilesDirectory", windows(tmpdir())],
      [lista, "ProgramData", "%QUORVANE_PROGRAMDATA%"],
      [comunes, "Common AppData", "%QUORVANE_PROGRAMDATA%"],
      ["HKLM\\Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", "%QUORVANE_PROGRAMFILES%"],
    ])
      execFileSync(LANZADOR, ["reg", "add", clave, "/v", nombre, "/t", "REG_EXPAND_SZ", "/d", valor, "/f"], { env, stdio: "ignore" });
    // The serial Wine gives Z: ("/"), which C: takes too (below).
    const vol = execFileSync(LANZADOR, ["cmd", "/c", "vol", "z:"], { env, stdio: ["ignore", "pipe", "ignore"] }).toString();
    const serie = /([0-9a-f]{4})-([0-9a-f]{4})/i.exec(vol);
    if (!serie) throw new Error("Wine gave Z: no serial: " + vol);
    writeFileSync(join(p, "serie-z"), serie[1] + serie[2] + "\n");
    execFileSync("wineserver", ["-w"], { env, stdio: "ignore" });
    writeFileSync(join(p, LISTA), "");
  }
  return (plantilla = p);
}

// A data folder's prefix: the registry copied, C:\<top> for every top folder of this
// machine (C: is "/" as on Linux), and the system's folders (windows, users,
// Program Files, ProgramData) shared with the run's prefix.
// They live outside the data folder (a walk of it must not meet C:'s links),
// one folder for the run, removed when it ends.
let prefijos = null;
function prefijo_de(casa) {
  if (!prefijos) {
    prefijos = mkdtempSync(join(tmpdir(), "quorvane-e2e-wine-"));
    process.on("exit", () => rmSync(prefijos, { recursive: true, force: true }));
  }
  const p = join(prefijos, basename(casa));
  if (existsSync(join(p, "system.reg"))) return p;
  const t = prefijo_plantilla();
  mkdirSync(join(p, "dosdevices"), { recursive: true });
  for (const f of ["system.reg", "user.reg", "userdef.reg", ".update-timestamp"]) if (existsSync(join(t, f))) copyFileSync(join(t, f), join(p, f));
  symlinkSync("../drive_c", join(p, "dosdevices", "c:"));
  symlinkSync("/", join(p, "dosdevices", "z:"));
  const c = join(p, "drive_c");
  mkdirSync(c);
  for (const arriba of readdirSync("/")) symlinkSync("/" + arriba, join(c, arriba));
  for (const f of readdirSync(join(t, "drive_c"))) if (!existsSync(join(c, f))) symlinkSync(join(t, "drive_c", f), join(c, f));
  // Wine shows C:'s links as plain folders but gives what lies past one the
  // serial of the drive its target is under (Z:): the program's check that an
  // item is on the volume of the folder it was reached from would refuse all of
  // C:\tmp. One serial for both, as one volume has on Windows.
  copyFileSync(join(t, "serie-z"), join(c, ".windows-serial"));
  return p;
}

// A drive map's host paths ("/srv/x") in Windows form ("C:\srv\x"); "/" is C:\ itself.
function mapa_windows(v) {
  if (typeof v === "string") return v.startsWith("/") ? windows(v) : v;
  if (Array.isArray(v)) return v.map(mapa_windows);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, mapa_windows(x)]));
  return v;
}

// A host path as the drive map names it: the letter whose folder holds it (the
// longest folder wins), as a system variable names a subst drive's folders.
function en_su_unidad(p, mapa) {
  let mejor = null;
  for (const [letra, u] of Object.entries(mapa)) {
    const c = u?.carpeta?.replace(/\/+$/, "");
    if (c === undefined || !(p === c || p.startsWith(c + "/"))) continue;
    if (!mejor || c.length > mejor.c.length) mejor = { letra, c };
  }
  return mejor ? `${mejor.letra}:\\${p.slice(mejor.c.length).replace(/^\//, "").replace(/\//g, "\\")}` : windows(p);
}

// The interface the program serves: this tree's, built once per run.
let construida = false;
export function construir_interfaz() {
  if (!construida) execFileSync(join(ui, "node_modules/.bin/vite"), ["build", "--logLevel", "error"], { cwd: ui, stdio: "inherit" });
  construida = true;
  return join(ui, "dist");
}

// A data folder of its own and a drive map: C: plus what `extra(casa)` adds.
export function casa_nueva(prefijo, extra = () => ({})) {
  const casa = mkdtempSync(join(tmpdir(), prefijo));
  const unidades = join(casa, "unidades.json");
  writeFileSync(unidades, JSON.stringify({ C: { carpeta: "/" }, ...extra(casa) }));
  return { casa, unidades };
}

const SANEADOR = /ERROR: (Address|Leak|Undefined)Sanitizer|runtime error: /;

// Starts the program on `casa`; `url` resolves with its address. The program
// speaks Spanish whatever this machine's locale, as the checks read Spanish.
// `ejecutable` is another program of the same build; `entorno` adds variables.
export function arrancar_programa({ casa, unidades, ejecutable = binario, entorno = {} }) {
  let env = {
    ...process.env,
    HOME: casa,
    XDG_CONFIG_HOME: join(casa, ".config"),
    XDG_DATA_HOME: join(casa, ".local/share"),
    QUORVANE_NAVEGADOR: "ninguno",
    QUORVANE_UNIDADES: unidades,
    QUORVANE_INTERFAZ: windows(construir_interfaz()),
    QUORVANE_LOCALE: "es-AR",
    LANG: "es_AR.UTF-8",
    LC_ALL: "es_AR.UTF-8",
    LANGUAGE: "es",
    ASAN_OPTIONS: "detect_leaks=0",
    ...entorno,
  };
  let orden = [ejecutable, []];
  if (en_windows) {
    // The build's stand-in tools, as the Linux build finds them by itself.
    env.QUORVANE_SYSTEMROOT ??= join(dirname(ejecutable), "windows");
    // ProgramData and Program Files follow these (see the prefix above).
    env.QUORVANE_PROGRAMFILES ??= "C:\\Program Files";
    // The map and every host path handed over in Windows form; the user is the data folder.
    // The system's folders in the form the system gives them, through the map's letters.
    const mapa = join(casa, "unidades-windows.json");
    const del_mapa = JSON.parse(readFileSync(unidades, "utf8"));
    writeFileSync(mapa, JSON.stringify(mapa_windows(del_mapa)));
    const del_sistema = new Set(["QUORVANE_SYSTEMROOT", "QUORVANE_PROGRAMFILES", "QUORVANE_PROGRAMDATA"]);
    const forma = (k, v) => (del_sistema.has(k) ? en_su_unidad(v, del_mapa) : windows(v));
    env = Object.fromEntries(Object.entries(env).map(([k, v]) => [k, k.startsWith("QUORVANE_") && v.startsWith("/") ? forma(k, v) : v]));
    Object.assign(env, WINE_ENTORNO, {
      WINEPREFIX: prefijo_de(casa),
      USER: basename(casa),
      LOGNAME: basename(casa),
      QUORVANE_PROGRAMDATA: env.QUORVANE_PROGRAMDATA ?? windows(carpeta_programdata(casa)),
      QUORVANE_UNIDADES: windows(mapa),
    });
    // Wine's token is an elevated one, with which the program changes nothing;
    // a user's own start is not elevated.
    env.QUORVANE_ELEVADO ??= "0";
    orden = [LANZADOR, [ejecutable]];
  }
  const p = spawn(orden[0], orden[1], { env, stdio: ["ignore", "pipe", "pipe"] });
  const programa = { p, salida: "" };
  p.stderr.on("data", (b) => (programa.salida += b.toString()));
  programa.url = new Promise((listo, falla) => {
    const limite = setTimeout(() => falla(new Error(`the program printed no address in ${ESPERA / 1000} s:\n${programa.salida}`)), ESPERA);
    p.stdout.on("data", (b) => {
      programa.salida += b.toString();
      const m = /^(http:\/\/127\.0\.0\.1:\d+\/\?t=\w+)\s*$/m.exec(programa.salida);
      if (m) {
        clearTimeout(limite);
        listo(m[1]);
      }
    });
    p.on("exit", (c) => (clearTimeout(limite), falla(new Error(`the program ended (${c}) before printing its address:\n${programa.salida}`))));
  });
  programa.url.catch(() => {});
  return programa;
}

// Stops the program; a sanitizer report in its output is an error.
export async function parar(programa) {
  const { p } = programa;
  if (p.exitCode === null && p.signalCode === null) {
    p.kill("SIGTERM");
    await new Promise((r) => {
      const t = setTimeout(() => (p.kill("SIGKILL"), r()), 15_000);
      p.on("exit", () => (clearTimeout(t), r()));
    });
  }
  // QUORVANE_E2E_SALIDAS names a folder that keeps each program's output
  // (with QUORVANE_TRAZA set, its traces too): what a failed check saw.
  if (process.env.QUORVANE_E2E_SALIDAS) {
    mkdirSync(process.env.QUORVANE_E2E_SALIDAS, { recursive: true });
    writeFileSync(join(process.env.QUORVANE_E2E_SALIDAS, `${Date.now()}-${p.pid}.txt`), programa.salida);
  }
  const m = SANEADOR.exec(programa.salida);
  if (m) throw new Error(`the program's sanitizers reported:\n${programa.salida.slice(Math.max(0, m.index - 200), m.index + 3000)}`);
}

// The dev server in this process: preview mode answers from prueba/*.json.
export async function servidor_vista() {
  const s = await createServer({ root: ui, logLevel: "error", server: { host: "127.0.0.1", port: 0, strictPort: false } });
  await s.listen();
  const direccion = s.resolvedUrls?.local?.[0];
  if (!direccion) {
    await s.close();
    throw new Error("the dev server gave no address");
  }
  return { direccion, cerrar: () => s.close() };
}

// The preview dev server with `page` on it: a clean record, the welcome guide and the pin hint already seen.
export async function abrir_vista(page) {
  const vista = await servidor_vista();
  await page.goto(vista.direccion);
  await page.evaluate(() => {
    localStorage.clear();
    localStorage.setItem("quorvane.ajustes-prueba", JSON.stringify({ guia_vista: true, anclar_visto: true }));
  });
  await page.reload();
  return vista;
}

export async function lanzar_chromium() {
  if (!existsSync(CHROMIUM)) throw new Error("/usr/bin/chromium is missing: apt-get install -y chromium (scripts/dependencias)");
  const perfil = mkdtempSync(join(tmpdir(), "quorvane-e2e-chromium-"));
  const contexto = await chromium.launchPersistentContext(perfil, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: VENTANA,
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"],
  });
  contexto.setDefaultTimeout(ESPERA);
  return { contexto, perfil };
}

export const afirmar = (c, texto) => {
  if (!c) throw new Error(texto);
};

// One log of checks for a run; `prefijo` starts each line.
export function registro(prefijo, artefactos) {
  mkdirSync(artefactos, { recursive: true });
  const resultados = [];
  const r = {
    resultados,
    pagina: null,
    async caso(nombre, f) {
      try {
        await f();
        resultados.push(["ok", nombre]);
        console.log(`${prefijo}: ok      ${nombre}`);
      } catch (e) {
        resultados.push(["falla", nombre, e]);
        if (r.pagina) await r.pagina.screenshot({ path: join(artefactos, `fallo-${resultados.length}.png`), fullPage: true }).catch(() => {});
        console.log(`${prefijo}: FAILED  ${nombre}\n      ${String(e?.message ?? e).split("\n").join("\n      ")}`);
      }
    },
    fallo(nombre, e) {
      resultados.push(["falla", nombre, e]);
      console.log(`${prefijo}: FAILED  ${nombre}: ${String(e?.message ?? e).split("\n").join("\n      ")}`);
    },
    async axe(page, nombre) {
      await animado(page);
      const v = (await new AxeBuilder({ page }).analyze()).violations;
      const graves = v.filter((x) => x.impact === "serious" || x.impact === "critical");
      writeFileSync(join(artefactos, `axe-${nombre}.json`), JSON.stringify(v, null, 2));
      afirmar(graves.length === 0, `axe (${nombre}): ${graves.map((x) => `${x.id}: ${x.help} (${x.nodes.map((n) => n.target.join(" ")).join(", ")})`).join("; ")}`);
    },
    // Both themes of what the page shows: a screenshot of each and an axe-core
    // pass, then the light theme again. `elemento` (a locator) is shot alone,
    // scrolled into view; `alto` first makes the window as tall as the content
    // column, up to that many pixels (the column scrolls inside the frame).
    async temas(page, nombre, { elemento, alto } = {}) {
      if (elemento) await elemento.scrollIntoViewIfNeeded();
      if (alto) {
        const contenido = await page.evaluate(() => document.querySelector(".contenido")?.scrollHeight ?? VENTANA.height);
        await page.setViewportSize({ width: VENTANA.width, height: Math.min(alto, Math.max(VENTANA.height, contenido + 40)) });
      }
      for (const tema of ["claro", "oscuro"]) {
        await page.evaluate((t) => document.documentElement.setAttribute("data-tema", t), tema);
        await pintado(page);
        const foto = { path: join(artefactos, `${nombre}-${tema}.png`) };
        await (elemento ? elemento.screenshot(foto) : page.screenshot({ ...foto, fullPage: true }));
        await r.axe(page, `${nombre}-${tema}`);
      }
      await page.evaluate(() => document.documentElement.setAttribute("data-tema", "claro"));
      if (alto) await page.setViewportSize(VENTANA);
    },
    fallas: () => resultados.filter((x) => x[0] === "falla").length,
  };
  return r;
}

// A view fades in: its colours are only final when its finite animations
// end (the infinite ones, an indeterminate bar, never do).
const animado = (page) =>
  page.evaluate(() => Promise.all(document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations !== Infinity).map((a) => a.finished.catch(() => {}))));

// Ticks every item of a finding's card (a table's header box, or each copy of the duplicates groups).
export async function elegir_todo(card) {
  const todo = card.getByRole("checkbox", { name: /^Seleccionar todo/ });
  if ((await todo.count()) > 0) return void (!(await todo.isChecked()) && (await todo.check()));
  for (const c of await card.getByRole("checkbox", { name: /^(Incluir|Elegir) / }).all()) if (!(await c.isChecked())) await c.check();
}

// The start screen: waits for it, closes the welcome guide, and leaves
// exactly the drives whose buttons match `etiquetas` chosen (C: off).
export async function elegir_lugares(page, etiquetas) {
  await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
  const guia = page.getByRole("dialog", { name: "Bienvenida" });
  if (await guia.isVisible().catch(() => false)) await page.keyboard.press("Escape");
  const lugares = page.getByRole("group", { name: "Dónde buscar" });
  for (const e of etiquetas) await lugares.getByRole("button", { name: e }).click();
  const c = lugares.getByRole("button", { name: /\(C:\)|Disco C:/ });
  if ((await c.getAttribute("aria-pressed")) === "true") await c.click();
}

// One suite alone (`node e2e/<suite>.mjs`): its own Chromium, and the same last line as the whole run.
export async function correr_solo(correr) {
  if (!binario) {
    console.error("e2e: no built program");
    process.exit(1);
  }
  const { contexto, perfil } = await lanzar_chromium();
  const r = await correr(contexto);
  await contexto.close().catch(() => {});
  rmSync(perfil, { recursive: true, force: true });
  const fallas = r.fallas();
  console.log(`${r.resultados.length - fallas} passed, ${fallas} failed`);
  process.exit(fallas > 0 ? 1 : 0);
}

// A screen's button on the rail.
export const riel = (page, nombre) => page.locator(".riel-boton").filter({ hasText: nombre }).first();

// Two animation frames: a style change has been painted.
export const pintado = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

// A text as the page shows it in `lengua`, from the same dictionary files the
// program reads; Spanish is the key itself.
let diccionario = null;
export function traduccion(clave, lengua) {
  if (lengua === "es") return clave;
  if (!diccionario) {
    diccionario = {};
    for (const f of readdirSync(join(raiz, "src/idioma/textos"))) Object.assign(diccionario, JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8")));
  }
  const v = diccionario[clave]?.[lengua];
  if (!v) throw new Error(`no ${lengua} text for "${clave}"`);
  return v;
}

// Switches the interface from `de` to `a` through Ajustes.
export async function cambiar_idioma(page, de, a) {
  await riel(page, traduccion("Ajustes", de)).click();
  await page.getByRole("combobox", { name: traduccion("Idioma", de) }).selectOption(a);
  await page.getByRole("heading", { name: traduccion("Ajustes", a), level: 1 }).waitFor();
  afirmar((await page.getAttribute("html", "lang"))?.startsWith(a), `lang is not ${a}`);
}
