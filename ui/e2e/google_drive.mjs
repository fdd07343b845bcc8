// The Google account card and the move out of the backup in Debian's
// Chromium against the real program: a drive G: labelled "Google Drive" with
// its quota set by the drive map (16 GiB, 1 GiB free), Drive's database
// filled by the sqlite3 tool with D:\Respaldo backed up, 9 GiB in it (sparse
// files, so the disk holds little), and E: as the destination. The card's
// figures and verdicts, then the dialog: drive chosen, progress, a pause, the
// resume and the shortcut left at the old place, checked on disk against a
// copy kept before. Both themes, axe-core, screenshots in
// e2e/artefactos-google-drive/. Part of e2e/run.mjs; alone: node e2e/google_drive.mjs.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { closeSync, ftruncateSync, lstatSync, mkdirSync, openSync, readlinkSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA_LARGA, afirmar, arrancar_programa, carpeta_local, casa_nueva, correr_solo, parar, registro, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-google-drive");
const GIB = 1024 ** 3;
const MIB = 1024 ** 2;

function escaso(ruta, bytes) {
  const f = openSync(ruta, "w");
  ftruncateSync(f, bytes);
  closeSync(f);
}

// D:\Respaldo: Modelos (6 GiB of a model, 2 GiB of a Python environment),
// .tmp.driveupload (512 MiB), Proyecto (400 real files of 512 KiB, the one that
// moves) and Grabaciones, padding the whole to 9 GiB.
export function respaldo_de_prueba(casa) {
  const r = join(casa, "d", "Respaldo");
  mkdirSync(join(r, "Modelos", "venv", "Lib", "site-packages"), { recursive: true });
  mkdirSync(join(r, ".tmp.driveupload"), { recursive: true });
  mkdirSync(join(r, "Proyecto", "datos"), { recursive: true });
  mkdirSync(join(r, "Grabaciones"), { recursive: true });
  escaso(join(r, "Modelos", "modelo.gguf"), 6 * GIB);
  escaso(join(r, "Modelos", "venv", "Lib", "site-packages", "torch.dll"), 2 * GIB);
  escaso(join(r, ".tmp.driveupload", "subida.bin"), 512 * MIB);
  const proyecto = 200 * MIB; // 400 files of 512 KiB
  for (let i = 0; i < 400; i++) writeFileSync(join(r, "Proyecto", i % 2 ? "datos" : "", `f${i}.dat`), randomBytes(MIB / 2));
  escaso(join(r, "Grabaciones", "toma.mp4"), 512 * MIB - proyecto);
  const drivefs = join(carpeta_local(casa), "Google", "DriveFS");
  mkdirSync(drivefs, { recursive: true });
  execFileSync("sqlite3", [join(drivefs, "root_preference_sqlite.db")], {
    input: "create table roots (id integer primary key, root_path, last_seen_absolute_path); insert into roots (root_path) values ('D:\\Respaldo');\n",
  });
  execFileSync("cp", ["-a", join(r, "Proyecto"), join(casa, "antes")]);
  return r;
}

export async function correr_google_drive(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e google drive", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const temas = (nombre) => r.temas(page, nombre, { alto: 6000 });

  const { casa, unidades } = casa_nueva("quorvane-e2e-drive-", (c) => ({
    D: { carpeta: join(c, "d"), etiqueta: "Datos", tipo: "fijo" },
    E: { carpeta: join(c, "e"), etiqueta: "Copias", tipo: "fijo" },
    G: { carpeta: join(c, "g"), etiqueta: "Google Drive", tipo: "fijo", espacio: { total: 16 * GIB, libre: GIB } },
  }));
  for (const l of ["d", "e", "g"]) mkdirSync(join(casa, l), { recursive: true });
  const respaldo = respaldo_de_prueba(casa);
  const programa = arrancar_programa({ casa, unidades });
  const tarjeta = page.locator("article.cuenta-google");
  try {
    await page.goto(await programa.url);
    await caso("program: the account card's figures and the verdicts", async () => {
      await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      await guia.waitFor();
      await page.keyboard.press("Escape");
      await guia.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Discos", exact: true }).click();
      await tarjeta.getByText("Cuenta de Google · G:").waitFor({ timeout: ESPERA_LARGA });
      await tarjeta.getByRole("heading", { name: "Tu cuenta de Google está casi llena" }).waitFor();
      await tarjeta.locator(".titular-cuenta").waitFor({ timeout: ESPERA_LARGA });
      const titular = await tarjeta.locator(".titular-cuenta").textContent();
      afirmar(titular.startsWith("El 60 % de tu cuenta (9,0 GB)"), `headline: ${titular}`);
      const barra = await tarjeta.locator(".barra-segmentos").getAttribute("aria-label");
      afirmar(barra === "Respaldo de carpetas de esta PC: 9,0 GB, Mi unidad, Gmail, Fotos y papelera de Drive: 6,0 GB", `segments: ${barra}`);
      const fila = (nombre) => tarjeta.locator("tr.fila-sub").filter({ has: page.getByRole("button", { name: nombre, exact: true }) });
      afirmar((await fila("Modelos").locator(".chip-veredicto").textContent()) === "Revísala antes", "Modelos: check it first");
      // The largest entry with subfolders starts open.
      await tarjeta.getByText(/Casi todo se puede volver a conseguir \(modelos, instaladores, datos generados\)/).waitFor();
      afirmar((await fila(".tmp.driveupload").locator(".chip-veredicto").textContent()) === "No la toques", ".tmp.driveupload: don't touch it");
      afirmar((await fila(".tmp.driveupload").getByRole("button", { name: "Mover a otro disco" }).count()) === 0, "no move for Drive's own folder");
      await tarjeta.getByText("Google Drive está subiendo 512 MB ahora").waitFor();
      await temas("tarjeta");
    });
    await caso("program: moved out, paused, resumed, the shortcut left", async () => {
      const fila = tarjeta.locator("tr.fila-sub").filter({ has: page.getByRole("button", { name: "Proyecto", exact: true }) });
      await fila.getByRole("button", { name: "Mover a otro disco" }).click();
      const dialogo = page.locator(".modal.dialogo-mover-respaldo");
      await dialogo.waitFor();
      await dialogo.getByRole("radio", { name: /Copias \(E:\)/ }).check();
      await dialogo.getByText("E:\\Quorvane - movido\\Proyecto").waitFor();
      await dialogo.getByRole("checkbox", { name: /Dejar un acceso en el lugar de antes/ }).check();
      await temas("dialogo");
      await dialogo.getByRole("button", { name: "Mover", exact: true }).click();
      await dialogo.getByText(/Paso 1 de 2 · Copiando y verificando cada archivo|Contando los archivos…/).waitFor();
      await dialogo.getByRole("button", { name: "Cancelar…" }).click();
      await dialogo.getByRole("button", { name: /^Pausar y seguir después/ }).click();
      await dialogo.getByRole("heading", { name: /^En pausa: / }).waitFor({ timeout: ESPERA_LARGA });
      afirmar(lstatSync(join(casa, "e", "Quorvane - movido", "Proyecto", "Quorvane - copia a medias.txt")).isFile(), "the marker stays while paused");
      afirmar(execFileSync("find", [join(respaldo, "Proyecto"), "-type", "f"]).toString().trim().split("\n").length === 400, "the source untouched while paused");
      await temas("pausa");
      await dialogo.getByRole("button", { name: "Seguir", exact: true }).click();
      await dialogo.getByRole("heading", { name: "Listo: Proyecto se movió" }).waitFor({ timeout: ESPERA_LARGA });
      await dialogo.getByText(/^Quedó un acceso en D:\\Respaldo\\Proyecto/).waitFor({ timeout: ESPERA_LARGA });
      const nuevo = join(casa, "e", "Quorvane - movido", "Proyecto");
      afirmar(lstatSync(join(respaldo, "Proyecto")).isSymbolicLink(), "a junction at the old place");
      afirmar(readlinkSync(join(respaldo, "Proyecto")).replace(/\/$/, "") === nuevo, `the junction opens ${readlinkSync(join(respaldo, "Proyecto"))}`);
      const diferencias = execFileSync("rsync", ["-rcn", "--delete", "--out-format=%n", join(casa, "antes") + "/", nuevo + "/"]).toString();
      afirmar(diferencias === "", `rsync against the copy kept before: ${diferencias}`);
      await temas("listo");
      await dialogo.getByRole("button", { name: "Cerrar" }).click();
    });
    await caso("program: Drive's own folder and the measure again", async () => {
      await tarjeta.locator("tr.fila-sub").filter({ has: page.getByRole("button", { name: "Modelos", exact: true }) }).waitFor({ timeout: ESPERA_LARGA });
    });
  } catch (e) {
    r.fallo("program: start", e);
  } finally {
    await caso("program: ran clean under the sanitizers", () => parar(programa));
    await page.close().catch(() => {});
    rmSync(casa, { recursive: true, force: true });
  }
  return r;
}

if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_google_drive);
