// End-to-end checks in Debian's Chromium against the real program: the
// program is started with QUORVANE_NAVEGADOR=ninguno and a temporary HOME,
// prints its address, and the page is driven through it; then the same frame
// in preview mode, then Explorar's run (e2e/explorar.mjs). The last line is
// "N passed, M failed"; any failure ends the run with a non-zero status.
import { readFileSync, readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afirmar, arrancar_programa, binario, casa_nueva, lanzar_chromium, parar, raiz, registro, servidor_vista, ui } from "./comun.mjs";
import { correr_explorar } from "./explorar.mjs";

if (!binario) {
  console.error("e2e: no built program at build-pruebas/bin/quorvane or build/bin/quorvane: build it with scripts/probar or scripts/compilar build (or set QUORVANE_BINARIO)");
  console.log("0 passed, 1 failed");
  process.exit(1);
}

const artefactos = join(ui, "e2e", "artefactos");
rmSync(artefactos, { recursive: true, force: true });
const r = registro("e2e", artefactos);
const { caso } = r;
const { casa, unidades } = casa_nueva("quorvane-e2e-");

// The Japanese of a text, from the same area files the program reads.
function japones(clave) {
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) {
    const d = JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8"));
    if (d[clave]?.ja) return d[clave].ja;
  }
  return clave;
}

const { contexto, perfil } = await lanzar_chromium();
const page = contexto.pages()[0] ?? (await contexto.newPage());
r.pagina = page;
const avisos_csp = [];
const errores = [];
page.on("console", (m) => {
  if (/Content[- ]Security[- ]Policy/i.test(m.text())) avisos_csp.push(m.text());
});
page.on("pageerror", (e) => errores.push(String(e)));
const axe = (nombre) => r.axe(page, nombre);

// The frame's checks; `reiniciar` starts the backend (or the page) afresh.
async function comprobar_marco(donde, reiniciar) {
    // The first-run guide is over everything on a fresh data folder.
    await caso(`${donde}: start screen with obtener_ajustes answered; the guide closes and stays closed`, async () => {
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      await guia.waitFor();
      await page.screenshot({ path: join(artefactos, donde + "-guia.png") });
      await axe(donde + "-guia");
      await page.keyboard.press("Escape");
      await guia.waitFor({ state: "detached" });
      await page.getByRole("heading", { name: "¿Qué revisamos?", level: 1 }).waitFor();
      await page.reload();
      await page.getByRole("heading", { name: "¿Qué revisamos?", level: 1 }).waitFor();
      afirmar(!(await guia.isVisible()), "the guide came back after a reload");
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
      await page.getByText("Guardado").waitFor();
      await axe(donde + "-ajustes");
      await reiniciar();
      await page.getByRole("navigation").waitFor();
      await page.getByRole("button", { name: "Ajustes" }).click();
      const v = await page.locator(".campo input[type=number]").first().inputValue();
      afirmar(v === "33", `after the restart the field reads ${v}`);
    });

    await caso(`${donde}: the Japanese texts render`, async () => {
      await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
      const ajustes = japones("Ajustes");
      await page.getByRole("heading", { name: ajustes, level: 1 }).waitFor();
      afirmar((await page.getAttribute("html", "lang")) === "ja", "lang is not ja");
      await page.screenshot({ path: join(artefactos, donde + "-japones.png"), fullPage: true });
      await axe(donde + "-japones");
      await page.getByRole("combobox", { name: japones("Idioma") }).selectOption("es");
      await page.getByRole("heading", { name: "Ajustes", level: 1 }).waitFor();
      afirmar((await page.getAttribute("html", "lang"))?.startsWith("es"), "lang is not Spanish again");
    });
}

let programa = arrancar_programa({ casa, unidades });
try {
  const url = await programa.url;
  await page.goto(url);

  let frame = false;
  await caso("the program: the frame comes up (every start command answered)", async () => {
    const rail = page.getByRole("navigation");
    const alerta = page.getByRole("alert");
    await Promise.race([rail.waitFor(), alerta.waitFor()]);
    if (await rail.isVisible()) {
      frame = true;
      return;
    }
    await page.screenshot({ path: join(artefactos, "carga-error.png") });
    throw new Error(`the backend refused a start command: ${(await alerta.innerText()).split("\n").join(" ")}`);
  });

  if (frame)
    await comprobar_marco("program", async () => {
      await parar(programa);
      programa = arrancar_programa({ casa, unidades });
      await page.goto(await programa.url);
    });

  await caso("the content-security policy holds (no CSP message) and nothing threw", async () => {
    afirmar(avisos_csp.length === 0, avisos_csp.join("\n"));
    afirmar(errores.length === 0, errores.join("\n"));
  });
} catch (e) {
  r.fallo("start the program", e);
} finally {
  await caso("the program ran clean under the sanitizers", () => parar(programa));
  rmSync(casa, { recursive: true, force: true });
}

// Preview mode: the same frame in a plain browser, answered from /__prueba.json.
let vista = null;
try {
  vista = await servidor_vista();
  await page.goto(vista.direccion);
  await page.evaluate(() => localStorage.clear());
  await page.reload();
  await caso("preview: the frame renders from /__prueba.json with no backend", () => page.getByRole("navigation").waitFor());
  await comprobar_marco("preview", async () => {
    await page.reload();
  });
} catch (e) {
  r.fallo("start the preview dev server", e);
} finally {
  await vista?.cerrar();
}

let otras = { resultados: [] };
try {
  otras = await correr_explorar(contexto);
} catch (e) {
  r.fallo("Explorar's run", e);
} finally {
  await contexto.close().catch(() => {});
  rmSync(perfil, { recursive: true, force: true });
}

const todas = [...r.resultados, ...otras.resultados];
const fallas = todas.filter((x) => x[0] === "falla").length;
console.log(`e2e: screenshots and axe reports in ui/e2e/artefactos/ and ui/e2e/artefactos-explorar/`);
console.log(`${todas.length - fallas} passed, ${fallas} failed`);
process.exit(fallas > 0 ? 1 : 0);
