// End-to-end run of Sugerencias and Historial in Debian's Chromium against the
// real program, with two mapped drives (F: holds repeated files and a folder
// untouched for three years, G: is an empty second drive on /dev/shm):
// analyse, open Sugerencias, postpone a finding for ever and bring it back,
// archive the cold folder leaving a note, apply a risk-free finding and read
// the notice, the history, the why-not dialog, both themes and the Japanese
// texts, axe-core;
// then the first-frame measurement of bench/sugerencias.mjs, recorded.
// Part of e2e/run.mjs; alone: node e2e/sugerencias.mjs.
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { randomBytes } from "node:crypto";
import { medir_sugerencias } from "../bench/sugerencias.mjs";
import { ESPERA_LARGA, afirmar, arrancar_programa, casa_nueva, correr_solo, elegir_lugares, elegir_todo, parar, raiz, registro, riel, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-sugerencias");

function japones(clave) {
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) {
    const d = JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8"));
    if (d[clave]?.ja) return d[clave].ja;
  }
  return clave;
}

export async function correr_sugerencias(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e sugerencias", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const rail = (nombre) => riel(page, nombre);
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  const temas = (nombre) => r.temas(page, nombre);

  // G: on another file system, as an archive drive is.
  const g = mkdtempSync("/dev/shm/quorvane-e2e-sug-g-");
  const { casa, unidades } = casa_nueva("quorvane-e2e-sug-", (casa) => ({
    F: { carpeta: join(casa, "f"), etiqueta: "Datos", tipo: "fijo" },
    G: { carpeta: g, etiqueta: "Otro", tipo: "fijo" },
  }));
  const f = join(casa, "f");
  for (const d of ["fotos", "copias/viejas", "<script>alert(1)</script>", "viejo"]) mkdirSync(join(f, d), { recursive: true });
  // A cold folder: 1 GiB (sparse) and a note, untouched for three years (the
  // layer reads the birth time Linux cannot set back from an attribute).
  const hace_tres_anos = Math.floor(Date.now() / 1000) - 3 * 365 * 86400;
  execFileSync("truncate", ["-s", "1G", join(f, "viejo/grande.bin")]);
  writeFileSync(join(f, "viejo/léeme.txt"), "hola\n");
  for (const n of ["grande.bin", "léeme.txt"]) {
    utimesSync(join(f, "viejo", n), hace_tres_anos, hace_tres_anos);
    execFileSync("setfattr", ["-n", "user.quorvane.creado", "-v", String(hace_tres_anos), join(f, "viejo", n)]);
  }
  // Above the smallest size compared for repeats (20 MB by default).
  const contenido = randomBytes(21 * 1024 * 1024);
  writeFileSync(join(f, "fotos/viaje.jpg"), contenido);
  writeFileSync(join(f, "copias/viejas/viaje.jpg"), contenido);
  writeFileSync(join(f, "<script>alert(1)</script>/viaje.jpg"), contenido);
  writeFileSync(join(f, "fotos/nota.txt"), "hola\n");
  const programa = arrancar_programa({ casa, unidades });
  try {
    await page.goto(await programa.url);
    await caso("program: analyse F: and G:", async () => {
      await elegir_lugares(page, [/Datos \(F:\)/, /Otro \(G:\)/]);
      await page.getByRole("button", { name: "Analizar 2 lugares" }).click();
      await rail("Sugerencias").and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
    });
    await caso("program: Sugerencias shows the repeated files as text, charts and figures", async () => {
      await rail("Sugerencias").click();
      await page.getByRole("heading", { level: 1, name: /^Encontramos|^Tu disco está en orden/ }).waitFor();
      await page.locator(".hallazgo").first().waitFor();
      afirmar((await page.locator("script", { hasText: "alert(1)" }).count()) === 0, "a folder name became markup");
      await temas("programa-sugerencias");
    });
    await caso("program: postpone a finding for ever, then bring it back", async () => {
      const card = page.locator(".hallazgo").first();
      const titulo = await card.locator("h3").textContent();
      // Everything of it: tick all when nothing is chosen.
      await card.getByRole("button", { name: /^Ver / }).click();
      await elegir_todo(card);
      await card.getByRole("button", { name: "No me interesa" }).click();
      await page.getByRole("menuitem", { name: /^Para siempre/ }).click();
      const pospuestos = page.getByRole("region", { name: "No te interesan por ahora" });
      await pospuestos.waitFor();
      afirmar((await page.locator(".hallazgo h3", { hasText: titulo }).count()) === 0, `"${titulo}" stayed among the cards`);
      await pospuestos.getByRole("button", { name: "Ver" }).click();
      await pospuestos.getByText("Para siempre").first().waitFor();
      await temas("programa-pospuestos");
      const volver = pospuestos.getByRole("button", { name: "Volver a incluir todos" });
      await ((await volver.count()) > 0 ? volver : pospuestos.getByRole("button", { name: "Volver a incluir" }).first()).click();
      await page.locator(".hallazgo h3", { hasText: titulo }).waitFor();
    });
    await caso("program: ask why a folder is or is not suggested", async () => {
      await page.getByRole("button", { name: "¿Por qué no aparece algo?" }).click();
      const d = page.getByRole("dialog", { name: "¿Por qué no aparece algo?" });
      await d.getByLabel("Ruta").fill('"F:\\fotos\\nota.txt"');
      await d.getByRole("button", { name: "Consultar" }).click();
      await d.getByText(/^Es más pequeño que 20 MB/).waitFor();
      await d.getByLabel("Ruta").fill("F:/no-existe");
      await d.getByRole("button", { name: "Consultar" }).click();
      await d.getByText("No existe esa ruta en este equipo.").waitFor();
      await temas("programa-por-que");
      await page.keyboard.press("Escape");
      await d.waitFor({ state: "detached" });
    });
    await caso("program: archive the cold folder to G: leaving a note; the note says where it went", async () => {
      const card = page.locator(".hallazgo", { hasText: "Carpetas que no abres hace más de 2 años" });
      await card.waitFor();
      if (!(await card.getByRole("checkbox").first().isVisible().catch(() => false))) await card.getByRole("button", { name: /^Ver / }).click();
      await elegir_todo(card);
      await card.locator(".botones-tarjeta .boton.prim").click();
      const d = page.getByRole("dialog", { name: /^¿Archivar / });
      await d.waitFor();
      afirmar(await d.getByRole("radio", { name: /Una nota que dice dónde está/ }).isChecked(), "the note is not the default");
      await d.getByRole("radio", { name: /Otro \(G:\)/ }).check();
      await temas("programa-archivar");
      await d.getByRole("button", { name: "Archivar" }).click();
      await d.waitFor({ state: "detached", timeout: ESPERA_LARGA });
      await page.getByRole("status").filter({ hasText: /se archivaron en el otro disco/ }).waitFor();
      await page.screenshot({ path: join(artefactos, "programa-archivado.png"), fullPage: true });
      afirmar(!existsSync(join(f, "viejo")), "the folder is still in its place");
      afirmar(readFileSync(join(g, "Quorvane - Archivo/F/viejo/léeme.txt"), "utf8") === "hola\n", "the archive lacks the note file");
      const nota = readFileSync(join(f, "viejo (archivada en G).txt"), "utf8");
      const lineas = nota.split("\r\n");
      afirmar(nota.endsWith("\r\n") && !nota.startsWith("\uFEFF") && !nota.replaceAll("\r\n", "").includes("\n"), "not CR LF without BOM");
      afirmar(/^Quorvane archivó esta carpeta el \d\d\/\d\d\/\d\d:$/.test(lineas[0]), lineas[0]);
      const esperadas = ["F:\\viejo", "", "Ahora está en:", "G:\\Quorvane - Archivo\\F\\viejo", "Disco: Otro (G:)", "2 archivos, 1.0 GB.", "",
        'Para devolverla a su lugar: abre Quorvane > Archivo > "Devolver a su lugar" (con ese disco conectado).', ""];
      afirmar(JSON.stringify(lineas.slice(1)) === JSON.stringify(esperadas), JSON.stringify(lineas));
      afirmar((await page.locator(".hallazgo", { hasText: "Carpetas que no abres hace más de 2 años" }).count()) === 0, "the archived folder is still offered");
    });
    await caso("program: apply a risk-free or reviewed finding; the dialog closes and the notice tells the outcome", async () => {
      const card = page.locator(".hallazgo").first();
      const principal = card.locator(".botones-tarjeta .boton.prim");
      if (!(await card.getByRole("checkbox").first().isVisible().catch(() => false))) await card.getByRole("button", { name: /^Ver / }).click();
      await elegir_todo(card);
      await principal.click();
      const d = page.getByRole("dialog").last();
      await d.waitFor();
      await temas("programa-aplicar");
      await d.locator(".modal-acciones .boton").last().click();
      await d.waitFor({ state: "detached", timeout: ESPERA_LARGA });
      const aviso = page.getByRole("status").filter({ hasText: /^Listo:/ });
      await aviso.waitFor();
      await page.screenshot({ path: join(artefactos, "programa-aviso.png"), fullPage: true });
    });
    await caso("program: Historial lists what was done, and its undo brings it back", async () => {
      await rail("Historial").click();
      await page.getByRole("heading", { level: 1, name: "Historial" }).waitFor();
      await temas("programa-historial");
      await page.locator("table tbody tr").first().getByRole("button", { name: /Deshacer/ }).click();
      await page.getByRole("status").filter({ hasText: /^Se recuperaron/ }).waitFor({ timeout: ESPERA_LARGA });
      await page.locator("table tbody tr.deshecha").first().waitFor();
      await page.screenshot({ path: join(artefactos, "programa-historial-deshecho.png"), fullPage: true });
    });
    await caso("program: the Japanese texts of Sugerencias", async () => {
      await rail("Ajustes").click();
      await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
      await rail(japones("Sugerencias")).click();
      await page.getByText(japones("Analizar y sugerir")).waitFor();
      await page.screenshot({ path: join(artefactos, "programa-sugerencias-ja.png"), fullPage: true });
      await r.axe(page, "programa-sugerencias-ja");
      await rail(japones("Ajustes")).click();
      await page.getByRole("combobox", { name: japones("Idioma") }).selectOption("es");
    });
    await caso("program: no uncaught error in the page", () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("program: start", e);
  } finally {
    await caso("program: ran clean under the sanitizers", () => parar(programa));
    rmSync(casa, { recursive: true, force: true });
    rmSync(g, { recursive: true, force: true });
  }
  await page.close();
  // A speed goal is a benchmark's, not a check: the figures are kept as an
  // artefact (and in bench/RESULTS.md), never a reason to fail the run.
  await caso("bench: the first frame of Sugerencias (60 findings, 50,000 items) against a plain 400-row list, recorded", async () => {
    const m = await medir_sugerencias(contexto);
    writeFileSync(join(artefactos, "primer-cuadro.json"), JSON.stringify(m, null, 2));
    console.log(`e2e sugerencias: first frame ${m.sugerencias.toFixed(1)} ms, plain list ${m.lista.toFixed(1)} ms (${(m.sugerencias / m.lista).toFixed(2)}x; goal at most 2x)`);
  });
  return r;
}

// Alone: node e2e/sugerencias.mjs
if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_sugerencias);
