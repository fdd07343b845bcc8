// End-to-end checks in Debian's Chromium against the real program: the
// program is started with QUORVANE_NAVEGADOR=ninguno and a temporary HOME,
// prints its address, and the page is driven through it; then the same frame
// in preview mode, then the runs of each screen (e2e/<screen>.mjs). The last line is
// "N passed, M failed"; any failure ends the run with a non-zero status.
import { mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afirmar, arrancar_programa, binario, carpeta_programdata, casa_nueva, lanzar_chromium, parar, raiz, registro, servidor_vista, ui } from "./comun.mjs";
import { correr_explorar } from "./explorar.mjs";
import { correr_discos } from "./discos.mjs";
import { correr_sugerencias } from "./sugerencias.mjs";
import { correr_plan } from "./plan.mjs";
import { correr_video } from "./video.mjs";
import { correr_pantallas } from "./pantallas.mjs";
import { correr_evolucion } from "./evolucion.mjs";
import { correr_aplicaciones } from "./aplicaciones.mjs";
import { correr_mudanza } from "./mudanza.mjs";
import { correr_archivo } from "./archivo.mjs";
import { correr_ajustes_alertas } from "./ajustes_alertas.mjs";
import { correr_google_drive } from "./google_drive.mjs";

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
// What has the focus, for a failure's message.
const foco = () => page.evaluate(() => {
  const a = document.activeElement;
  return a ? `${a.tagName.toLowerCase()} "${(a.getAttribute("aria-label") ?? a.textContent ?? "").trim().slice(0, 40)}"` : "nothing";
});
const foco_en_dialogo = () => page.evaluate(() => !!document.activeElement?.closest("[role=dialog], [role=alertdialog]"));

// Opens a dialog from `opener` with the keyboard, tabs round it both ways,
// closes it with Escape and expects the focus back on `opener`.
async function teclado_en_dialogo(opener, dialogo) {
  await opener.focus();
  await page.keyboard.press("Enter");
  await dialogo.waitFor();
  for (let i = 1; i <= 8; i++) {
    await page.keyboard.press("Tab");
    afirmar(await foco_en_dialogo(), `Tab ${i} left the dialog for ${await foco()}`);
  }
  for (let i = 1; i <= 3; i++) {
    await page.keyboard.press("Shift+Tab");
    afirmar(await foco_en_dialogo(), `Shift+Tab ${i} left the dialog for ${await foco()}`);
  }
  await page.keyboard.press("Escape");
  await dialogo.waitFor({ state: "detached" });
  await page.waitForFunction((el) => document.activeElement === el, await opener.elementHandle(), { timeout: 5000 }).catch(async () => {
    throw new Error(`after Escape the focus is on ${await foco()}, not on the opener`);
  });
}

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
      await page.screenshot({ path: join(artefactos, donde + "-ajustes.png"), fullPage: true });
      await axe(donde + "-ajustes");
      await reiniciar();
      await page.getByRole("navigation").waitFor();
      await page.getByRole("button", { name: "Ajustes" }).click();
      const v = await page.locator(".campo input[type=number]").first().inputValue();
      afirmar(v === "33", `after the restart the field reads ${v}`);
    });

    await caso(`${donde}: Tab stays inside Acerca de and the guide opened from Ajustes; Escape gives the focus back to the opener`, async () => {
      await teclado_en_dialogo(page.getByRole("button", { name: "Acerca de" }), page.getByRole("dialog", { name: "Acerca de Quorvane" }));
      await page.getByRole("button", { name: "Ajustes" }).click();
      await teclado_en_dialogo(page.getByRole("button", { name: "Volver a mostrarla" }), page.getByRole("dialog", { name: "Bienvenida" }));
    });

    await caso(`${donde}: the Japanese texts render`, async () => {
      await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
      const ajustes = japones("Ajustes");
      await page.getByRole("heading", { name: ajustes, level: 1 }).waitFor();
      afirmar((await page.getAttribute("html", "lang")) === "ja", "lang is not ja");
      await page.screenshot({ path: join(artefactos, donde + "-japones.png"), fullPage: true });
      await axe(donde + "-japones");
      // The start screen, where the pin hint's button must keep its word on one line.
      await page.getByRole("button", { name: japones("Analizar discos") }).click();
      const pista = page.locator(".pista-anclar");
      if (await pista.isVisible()) {
        const alto = (await pista.getByRole("button").boundingBox()).height;
        afirmar(alto < 44, `the pin hint's button is ${alto}px high: its text wraps`);
      }
      await page.screenshot({ path: join(artefactos, donde + "-japones-inicio.png"), fullPage: true });
      await page.getByRole("button", { name: ajustes }).click();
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

  const reiniciar = async () => {
    await parar(programa);
    programa = arrancar_programa({ casa, unidades });
    await page.goto(await programa.url);
  };
  if (frame) await comprobar_marco("program", reiniciar);

  if (frame)
    await caso("program: the dark theme and the update-check switch survive a restart on another port, dark from the first paint", async () => {
      const antes = new URL(page.url()).port;
      await page.getByRole("button", { name: "Modo oscuro" }).click();
      await page.getByRole("button", { name: "Ajustes" }).click();
      const aviso = page.locator("section.tarjeta", { has: page.getByRole("heading", { name: "Avisar si hay una versión nueva" }) }).getByRole("switch");
      if (await aviso.isChecked()) await aviso.click();
      // Every value data-tema takes, from the first script of the next page on.
      await page.addInitScript(() => {
        window.__temas = [];
        new MutationObserver((l) => l.forEach((m) => window.__temas.push(m.target.getAttribute("data-tema")))).observe(document, {
          attributes: true,
          subtree: true,
          attributeFilter: ["data-tema"],
        });
      });
      await reiniciar();
      await page.getByRole("navigation").waitFor();
      afirmar(new URL(page.url()).port !== antes, `the program listened on the same port ${antes} again: nothing was shown`);
      const temas = await page.evaluate(() => window.__temas);
      afirmar(temas[0] === "oscuro", `the first theme drawn after the restart was ${temas[0]} (${temas.join(", ")})`);
      await page.screenshot({ path: join(artefactos, "program-reinicio-oscuro.png") });
      await page.getByRole("button", { name: "Ajustes" }).click();
      afirmar(!(await aviso.isChecked()), "the update-check switch is on again after the restart");
      await aviso.click();
      await page.getByRole("button", { name: "Modo claro" }).click();
    });

  if (frame)
    await caso("program: a save refused without text is named beside its control; the other changes of that half second survive a restart", async () => {
      // The backend takes every save except one carrying repetidos_mb 5, refused with an empty 422.
      await page.route("**/ipc/guardar_ajustes", (ruta) => {
        const cuerpo = ruta.request().postDataJSON();
        if (cuerpo?.nuevos?.repetidos_mb === 5) return ruta.fulfill({ status: 422, body: "" });
        return ruta.continue();
      });
      try {
        await page.getByRole("button", { name: "Ajustes" }).click();
        await page.locator(".campo input[type=number]").nth(0).fill("22");
        await page.locator(".campo input[type=number]").nth(1).fill("44");
        await page.getByRole("button", { name: "5 MB" }).click();
        const repetidos = page.locator("section.tarjeta", { has: page.getByRole("heading", { name: "Archivos repetidos" }) });
        await repetidos.getByText("No se pudo guardar este cambio y quedó como estaba.").waitFor();
        await repetidos.scrollIntoViewIfNeeded();
        await page.screenshot({ path: join(artefactos, "program-ajustes-rechazo.png") });
        afirmar(!(await page.getByText(/HTTP \d+/).isVisible()), "an HTTP status is shown");
        // The changes taken one by one after the refusal reach the program.
        await page.waitForTimeout(2000);
      } finally {
        await page.unroute("**/ipc/guardar_ajustes");
      }
      await reiniciar();
      await page.getByRole("navigation").waitFor();
      await page.getByRole("button", { name: "Ajustes" }).click();
      const v = [await page.locator(".campo input[type=number]").nth(0).inputValue(), await page.locator(".campo input[type=number]").nth(1).inputValue()];
      afirmar(v.join() === "22,44", `after the restart the two fields read ${v.join(" and ")}`);
      afirmar((await page.getByRole("button", { name: "20 MB" }).getAttribute("aria-pressed")) === "true", "the refused size was kept");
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

// A machine whose policy forces look-only mode: Ajustes shows it from the start.
{
  const otra = casa_nueva("quorvane-e2e-politica-");
  mkdirSync(join(carpeta_programdata(otra.casa), "Quorvane"), { recursive: true });
  writeFileSync(join(carpeta_programdata(otra.casa), "Quorvane", "politica.json"), JSON.stringify({ solo_mirar: true }));
  const p = arrancar_programa(otra);
  try {
    await page.goto(await p.url);
    await caso("program under a look-only policy: Ajustes opens with the switch on and fixed, and the organization's note", async () => {
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      await Promise.race([guia.waitFor(), page.getByRole("navigation").waitFor()]);
      if (await guia.isVisible()) await page.keyboard.press("Escape");
      await page.getByRole("button", { name: "Ajustes" }).click();
      const tarjeta = page.locator("section.tarjeta", { has: page.getByRole("heading", { name: 'Modo "sólo mirar"' }) });
      await tarjeta.getByText("Lo fijó tu organización en este equipo: no se puede cambiar desde aquí.").waitFor({ timeout: 5000 });
      const sw = tarjeta.getByRole("switch");
      afirmar(await sw.isChecked(), "the look-only switch is off");
      afirmar(await sw.isDisabled(), "the look-only switch can be changed");
      await tarjeta.scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(artefactos, "program-politica.png") });
      await axe("program-politica");
    });
  } catch (e) {
    r.fallo("start the program under a policy", e);
  } finally {
    await caso("the program under a policy ran clean under the sanitizers", () => parar(p));
    rmSync(otra.casa, { recursive: true, force: true });
  }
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
let discos = { resultados: [] };
let sugerencias = { resultados: [] };
let video = { resultados: [] };
let plan = { resultados: [] };
let evolucion = { resultados: [] };
let pantallas = { resultados: [] };
let aplicaciones = { resultados: [] };
let mudanza = { resultados: [] };
let archivo = { resultados: [] };
let alertas = { resultados: [] };
let google_drive = { resultados: [] };
try {
  sugerencias = await correr_sugerencias(contexto);
} catch (e) {
  r.fallo("the Sugerencias and Historial run", e);
}
try {
  plan = await correr_plan(contexto);
} catch (e) {
  r.fallo("the one-button plan's run", e);
}
try {
  pantallas = await correr_pantallas(contexto);
} catch (e) {
  r.fallo("the run of the screens a new user meets", e);
}
try {
  video = await correr_video(contexto);
} catch (e) {
  r.fallo("the video shrink's run", e);
}
try {
  evolucion = await correr_evolucion(contexto);
} catch (e) {
  r.fallo("the Evolución screen's run", e);
}
try {
  aplicaciones = await correr_aplicaciones(contexto);
} catch (e) {
  r.fallo("the Aplicaciones screen's run", e);
}
try {
  mudanza = await correr_mudanza(contexto);
} catch (e) {
  r.fallo("the new-disk move's run", e);
}
try {
  archivo = await correr_archivo(contexto);
} catch (e) {
  r.fallo("the Archivadas screen's run", e);
}
try {
  alertas = await correr_ajustes_alertas(contexto);
} catch (e) {
  r.fallo("the alerts card's run", e);
}
try {
  google_drive = await correr_google_drive(contexto);
} catch (e) {
  r.fallo("the Google account card's run", e);
}
try {
  otras = await correr_explorar(contexto);
} catch (e) {
  r.fallo("Explorar's run", e);
}
try {
  discos = await correr_discos(contexto);
} catch (e) {
  r.fallo("the Discos screen's run", e);
} finally {
  await contexto.close().catch(() => {});
  rmSync(perfil, { recursive: true, force: true });
}

const todas = [...r.resultados, ...otras.resultados, ...sugerencias.resultados, ...plan.resultados, ...pantallas.resultados, ...video.resultados, ...evolucion.resultados, ...aplicaciones.resultados, ...mudanza.resultados, ...archivo.resultados, ...alertas.resultados, ...google_drive.resultados, ...discos.resultados];
const fallas = todas.filter((x) => x[0] === "falla").length;
console.log(`e2e: screenshots and axe reports in ui/e2e/artefactos/, ui/e2e/artefactos-explorar/, ui/e2e/artefactos-sugerencias/, ui/e2e/artefactos-plan/, ui/e2e/artefactos-pantallas/, ui/e2e/artefactos-video/, ui/e2e/artefactos-evolucion/, ui/e2e/artefactos-aplicaciones/, ui/e2e/artefactos-mudanza/, ui/e2e/artefactos-archivo/, ui/e2e/artefactos-alertas/, ui/e2e/artefactos-google-drive/ and ui/e2e/artefactos-discos/`);
console.log(`${todas.length - fallas} passed, ${fallas} failed`);
process.exit(fallas > 0 ? 1 : 0);
