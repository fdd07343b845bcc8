// End-to-end run of the Archivadas screen in Debian's Chromium against the
// real program, with two mapped drives (F: holds a folder untouched for three
// years, G: on /dev/shm is the archive drive): analyse, archive the cold
// folder from Sugerencias, then on Archivadas the groups (a hand-written
// record of a drive that is away comes last with "Conecta {disco}"), the
// search's pause and a hit's "Abrir la carpeta" (the shell's log), the
// search of the away drive's names, the 500 note, the put-back dialog with
// its bar and the folder back in its place (b3sum against a kept copy);
// both themes, axe-core. Screenshots in e2e/artefactos-archivo/.
// Part of e2e/run.mjs; alone: node e2e/archivo.mjs.
import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA_LARGA, afirmar, arrancar_programa, carpeta_datos, casa_nueva, correr_solo, elegir_lugares, elegir_todo, parar, registro, riel, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-archivo");

// The front-coded names the index holds: sorted by bytes, the shared prefix, a tab, the rest.
function front_coded(nombres) {
  const orden = nombres.map((n) => Buffer.from(n)).sort(Buffer.compare);
  let antes = Buffer.alloc(0);
  let out = "";
  for (const n of orden) {
    let k = 0;
    while (k < Math.min(antes.length, n.length) && antes[k] === n[k]) k++;
    while (k > 0 && ((k < n.length && (n[k] & 0xc0) === 0x80) || (k < antes.length && (antes[k] & 0xc0) === 0x80))) k--;
    out += `${k}\t${n.subarray(k).toString()}\n`;
    antes = n;
  }
  return out;
}

const b3 = (carpeta) => execFileSync("sh", ["-c", "cd \"$1\" && find . -type f -print0 | sort -z | xargs -0 b3sum", "-", carpeta], { encoding: "utf8" });

export async function correr_archivo(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e archivo", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const temas = (nombre) => r.temas(page, nombre, { alto: 6000 });

  const g = mkdtempSync("/dev/shm/quorvane-e2e-archivo-g-");
  const { casa, unidades } = casa_nueva("quorvane-e2e-archivo-", (casa) => ({
    F: { carpeta: join(casa, "f"), etiqueta: "Datos", tipo: "fijo" },
    G: { carpeta: g, etiqueta: "Otro", tipo: "fijo" },
  }));
  const f = join(casa, "f");
  const viejo = join(f, "viejo");
  mkdirSync(join(viejo, "Viaje 2015"), { recursive: true });
  // 1 GiB (sparse) and a few named files, untouched for three years (the
  // layer reads the birth time Linux cannot set back from an attribute).
  const hace_tres_anos = Math.floor(Date.now() / 1000) - 3 * 365 * 86400;
  execFileSync("truncate", ["-s", "1G", join(viejo, "grande.bin")]);
  const nombres = ["léeme.txt", "Viaje 2015/Playa 01.jpg", "Viaje 2015/Playa 02.jpg"];
  for (const n of nombres) writeFileSync(join(viejo, n), `contenido de ${n}\n`);
  for (const n of ["grande.bin", ...nombres]) {
    utimesSync(join(viejo, n), hace_tres_anos, hace_tres_anos);
    execFileSync("setfattr", ["-n", "user.quorvane.creado", "-v", String(hace_tres_anos), join(viejo, n)]);
  }
  const copia = join(casa, "copia-viejo");
  cpSync(viejo, copia, { recursive: true, preserveTimestamps: true });
  const antes = b3(copia);
  const entorno = { QUORVANE_SHELL_LOG: join(casa, "shell.log") };
  const shell_log = () =>
    existsSync(entorno.QUORVANE_SHELL_LOG) ? readFileSync(entorno.QUORVANE_SHELL_LOG, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
  const programa = arrancar_programa({ casa, unidades, entorno });
  try {
    await page.goto(await programa.url);
    await caso("program: analyse F: and G:, archive the cold folder to G: from Sugerencias", async () => {
      await elegir_lugares(page, [/Datos \(F:\)/, /Otro \(G:\)/]);
      await page.getByRole("button", { name: "Analizar 2 lugares" }).click();
      await riel(page, "Sugerencias").and(page.locator(":enabled")).waitFor({ timeout: ESPERA_LARGA });
      await riel(page, "Sugerencias").click();
      const card = page.locator(".hallazgo", { hasText: "Carpetas que no abres hace más de 2 años" });
      await card.waitFor();
      if (!(await card.getByRole("checkbox").first().isVisible().catch(() => false))) await card.getByRole("button", { name: /^Ver / }).click();
      await elegir_todo(card);
      await card.locator(".botones-tarjeta .boton.prim").click();
      const d = page.getByRole("dialog", { name: /^¿Archivar / });
      await d.getByRole("radio", { name: /Otro \(G:\)/ }).check();
      await d.getByRole("button", { name: "Archivar" }).click();
      await d.waitFor({ state: "detached", timeout: ESPERA_LARGA });
      await page.getByRole("status").filter({ hasText: /se archivaron en el otro disco/ }).waitFor();
      afirmar(!existsSync(viejo), "the folder is still in its place");
      afirmar(existsSync(join(f, "viejo (archivada en G).txt")), "no note beside the old place");
    });
    await caso("program: a record of a drive that is away, with 600 names, joins the index", async () => {
      const datos = carpeta_datos(casa);
      const indice = JSON.parse(readFileSync(join(datos, "archivo.json"), "utf8"));
      afirmar(indice.length === 1, `index: ${JSON.stringify(indice)}`);
      const lejos = Array.from({ length: 600 }, (_, i) => `Casa\\Playa lejana ${String(i).padStart(3, "0")}.jpg`);
      indice.unshift({
        id: "5f00-lejos001", origen: "F:\\Casa vieja", destino: "Q:\\Quorvane - Archivo\\F\\Casa vieja", raiz_disco: "Q:\\", disco: "Externo (Q:)",
        fecha: hace_tres_anos, bytes: 3 * 1024 ** 3, archivos: 600, dejado: "acceso", nombres: front_coded(lejos), truncado: false,
      });
      writeFileSync(join(datos, "archivo.json"), JSON.stringify(indice));
    });
    await caso("program: Archivadas groups the folders, the connected drive first", async () => {
      await riel(page, "Archivadas").click();
      await page.getByRole("heading", { level: 1, name: "Lo que archivaste en otros discos" }).waitFor();
      await page.getByText("2 carpetas archivadas, 4,0 GB en total.").waitFor();
      const grupos = page.locator(".tabla-archivo:not(.tabla-encontrados) tbody");
      afirmar((await grupos.count()) === 2, `groups: ${await grupos.count()}`);
      const primero = await grupos.nth(0).textContent();
      afirmar(primero.includes("Otro (G:)") && primero.includes("Conectado") && primero.includes("viejo"), `first group: ${primero}`);
      const segundo = await grupos.nth(1).textContent();
      afirmar(segundo.includes("No está conectado: conéctalo para abrir o devolver lo que tiene") && segundo.includes("Conecta Externo (Q:)"), `second group: ${segundo}`);
      await temas("lista");
    });
    const campo = page.getByRole("searchbox", { name: "Buscar en el archivo" });
    await caso("program: the search waits for the pause; a hit opens the folder holding it in the archive", async () => {
      await campo.fill("p");
      await page.waitForTimeout(400);
      afirmar((await page.locator(".encontrados").count()) === 0, "one character searched");
      await campo.pressSequentially("LAYA 02 viaje", { delay: 30 });
      await page.locator(".encontrados").getByText("1 archivo").waitFor();
      const fila = page.locator(".tabla-encontrados tbody tr").first();
      afirmar((await fila.textContent()).includes("Playa 02.jpgEstaba en F:\\viejo\\Viaje 2015"), `hit: ${await fila.textContent()}`);
      await temas("busqueda");
      await fila.getByRole("button", { name: "Abrir la carpeta" }).click();
      await page.waitForFunction(() => true);
      const esperada = "G:\\Quorvane - Archivo\\F\\viejo\\Viaje 2015";
      for (let i = 0; i < 50 && !shell_log().some((l) => l.linea.includes(esperada)); i++) await page.waitForTimeout(100);
      afirmar(shell_log().some((l) => l.linea.includes(esperada)), `shell log: ${JSON.stringify(shell_log())}`);
    });
    await caso("program: the away drive's names are found, the first 500 only", async () => {
      await campo.fill("playa lejana");
      await page.getByText("Los primeros 500: escribe más para acotar").waitFor();
      afirmar((await page.locator(".tabla-encontrados tbody tr").count()) === 500, "not 500 rows");
      afirmar((await page.locator(".tabla-encontrados tbody tr").first().textContent()).includes("Conecta ese disco"), "an away hit offers to open");
      await campo.fill("");
    });
    await caso("program: the put-back dialog with its bar brings the folder back whole", async () => {
      await page.locator(".tabla-archivo tbody", { hasText: "Otro (G:)" }).getByRole("button", { name: "Devolver" }).click();
      const d = page.getByRole("dialog", { name: "¿Devolver viejo a su lugar?" });
      await d.waitFor();
      afirmar((await d.textContent()).includes("Se mueve de vuelta a F:\\viejo, verificando cada archivo") && (await d.textContent()).includes("La nota que quedó en su lugar se borra."), `dialog: ${await d.textContent()}`);
      await temas("dialogo");
      await d.getByRole("button", { name: "Devolver a su lugar" }).click();
      await d.getByRole("progressbar").waitFor();
      await d.screenshot({ path: join(artefactos, "dialogo-avance.png") });
      await d.waitFor({ state: "detached", timeout: ESPERA_LARGA });
      await page.getByRole("status").filter({ hasText: "Listo: viejo volvió a F:\\viejo." }).waitFor();
      await page.getByText("1 carpeta archivada, 3,0 GB en total.").waitFor();
      afirmar(b3(viejo) === antes, "the folder came back different");
      afirmar(!existsSync(join(f, "viejo (archivada en G).txt")), "the note stayed");
      afirmar(!existsSync(join(g, "Quorvane - Archivo", "F")), "the emptied archive folders stayed");
      await temas("devuelta");
    });
  } catch (e) {
    r.fallo("program: start", e);
  } finally {
    await caso("program: ran clean under the sanitizers", () => parar(programa));
    rmSync(casa, { recursive: true, force: true });
    rmSync(g, { recursive: true, force: true });
    await page.close().catch(() => {});
  }
  return r;
}

if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_archivo);
