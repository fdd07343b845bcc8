// The new-disk move against the real program: D: a 2.2 GB, nearly full tmpfs
// (the drive list leaves out drives under 2 GiB)
// on its own recorded disk, E: a folder of this machine's ext4 on another.
// From D:'s detail in Discos through the four steps, the move followed live,
// hidden to its chip and shown again, paused in the second folder and
// continued with "Seguir (2)"; then the moved folders are compared with a
// `cp -a` snapshot taken before (diff -r) and the old places must be
// junctions to them. axe-core in both themes; screenshots at 1366×768 in
// e2e/artefactos-mudanza/. Part of e2e/run.mjs; alone: node e2e/mudanza.mjs.
// Mounting the tmpfs needs root; without it the run fails saying so.
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { lstatSync, mkdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA_LARGA, afirmar, arrancar_programa, casa_nueva, correr_solo, parar, registro, riel, ruta_programa, ui } from "./comun.mjs";
import { imagen } from "./discos.mjs";

const artefactos = join(ui, "e2e", "artefactos-mudanza");
const MB = 1 << 20;

// A folder of `n` files of `kb` KiB each, of random bytes, in seven subfolders.
function carpeta(ruta, n, kb) {
  for (let i = 0; i < n; i++) {
    const sub = join(ruta, `parte ${i % 7}`);
    mkdirSync(sub, { recursive: true });
    writeFileSync(join(sub, `archivo ${i}.bin`), randomBytes(kb * 1024));
  }
}

export function mundo(casa) {
  const i = (n) => join(casa, n);
  const d = i("d");
  mkdirSync(d, { recursive: true });
  execFileSync("mount", ["-t", "tmpfs", "-o", "size=2200m", "tmpfs", d]);
  // Three folders, largest first as the options list them; then ballast so
  // that less than a tenth of the drive is free.
  mkdirSync(join(d, "Archivo"), { recursive: true });
  execFileSync("dd", ["if=/dev/urandom", `of=${join(d, "Archivo", "grande.bin")}`, "bs=1M", "count=260", "status=none"]);
  // Many small files: each is copied, flushed and renamed on its own, which
  // keeps the second folder going long enough to be paused from the page.
  carpeta(join(d, "Archivo"), 600, 4);
  carpeta(join(d, "Proyectos"), 3000, 8);
  carpeta(join(d, "Musica"), 20, 512);
  writeFileSync(join(d, "Musica", "vacío.txt"), "");
  const ocupado = Number(execFileSync("du", ["-sb", d]).toString().split("\t")[0]);
  const relleno = Math.floor((2200 * MB - ocupado) / MB) - 100;
  if (relleno > 0) execFileSync("fallocate", ["-l", `${relleno}M`, join(d, "relleno.bin")]);
  mkdirSync(i("e"), { recursive: true });
  imagen(i("sys.img"), 64 << 20, "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
  imagen(i("viejo.img"), 64 << 20, "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
  imagen(i("nuevo.img"), 64 << 20, "label: gpt\nstart=2048, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7\n");
  writeFileSync(
    i("discos.json"),
    JSON.stringify([
      { numero: 0, respaldo: ruta_programa(i("sys.img")), modelo: "Samsung SSD 980 1TB", serie: "S1", firmware: "1", bus: "NVMe", medio: "SSD", windows: true },
      { numero: 1, respaldo: ruta_programa(i("viejo.img")), modelo: "ST2000DM008-2FR102", serie: "Z1", firmware: "1", bus: "SATA", medio: "HDD", rpm: 7200 },
      { numero: 2, respaldo: ruta_programa(i("nuevo.img")), modelo: "CT1000MX500SSD1", serie: "C1", firmware: "1", bus: "SATA", medio: "SSD" },
    ]),
  );
  const unidades = {
    C: { carpeta: "/", disco: { numero: 0, imagen: i("sys.img"), desplazamiento: 1048576 } },
    D: { carpeta: d, etiqueta: "Viejo", sistema: "NTFS", tipo: "fijo", disco: { numero: 1, imagen: i("viejo.img"), desplazamiento: 1048576 } },
    E: { carpeta: i("e"), etiqueta: "Nuevo", sistema: "NTFS", tipo: "fijo", disco: { numero: 2, imagen: i("nuevo.img"), desplazamiento: 1048576 } },
  };
  return { d, e: i("e"), unidades, entorno: { QUORVANE_DISCOS: i("discos.json") } };
}

const FOLDERS = ["Archivo", "Proyectos", "Musica"];

export async function correr_mudanza(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e mudanza", artefactos);
  // Each case builds on the one before: after a failure the rest are not run.
  const caso = (nombre, f) => (r.fallas() ? Promise.resolve() : r.caso(nombre, f));
  const { casa, unidades: archivo_unidades } = casa_nueva("quorvane-e2e-mudanza-");
  let m = null;
  try {
    m = mundo(casa);
  } catch (e) {
    r.fallo("the fixture: a 2.2 GB tmpfs mounted as D: (needs root)", e);
    rmSync(casa, { recursive: true, force: true });
    return r;
  }
  writeFileSync(archivo_unidades, JSON.stringify(m.unidades));
  // The snapshot the moved folders are compared with afterwards.
  const antes = join(casa, "antes");
  mkdirSync(antes);
  for (const f of FOLDERS) execFileSync("cp", ["-a", join(m.d, f), antes]);

  const programa = arrancar_programa({ casa, unidades: archivo_unidades, entorno: m.entorno });
  const page = await contexto.newPage();
  r.pagina = page;
  const errores = [];
  page.on("pageerror", (e) => errores.push(String(e)));
  await page.setViewportSize({ width: 1366, height: 768 });
  const foto = (n) => page.screenshot({ path: join(artefactos, `${n}.png`) });
  const dialogo = page.getByRole("dialog", { name: "Pasar todo al disco nuevo" });
  const titulo = (texto) => dialogo.getByRole("heading", { level: 3, name: texto });
  try {
    await page.goto(await programa.url);
    await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
    const guia = page.getByRole("dialog", { name: "Bienvenida" });
    if (await guia.isVisible().catch(() => false)) await page.keyboard.press("Escape");

    await caso("Discos: the nearly full disk's detail shows the card below its health panel", async () => {
      await page.getByRole("button", { name: "Discos", exact: true }).click();
      const tarjeta = page.locator("article.tarjeta.disco", { has: page.getByRole("heading", { name: /ST2000DM008/ }) });
      await tarjeta.getByRole("button", { name: "Salud, propiedades y velocidad" }).click();
      const card = page.getByRole("region", { name: "¿Ya tienes otro disco? Pasa tus carpetas" });
      await card.waitFor();
      await card.getByText(/^Este disco está casi lleno/).waitFor();
      const orden = await page.evaluate(() => {
        const a = document.querySelector("article.tarjeta.disco");
        const b = document.querySelector(".tarjeta-mudanza");
        return !!a && !!b && (a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
      });
      afirmar(orden, "the card is not below the health panel");
      await card.scrollIntoViewIfNeeded();
      await foto("tarjeta-disco");
      await r.axe(page, "tarjeta-disco");
      await card.getByRole("button", { name: "Pasar todo al disco nuevo" }).click();
    });

    await caso("step 1: the old disk chosen, the new drive by free space, and the step bar", async () => {
      await titulo("¿De qué disco a cuál?").waitFor();
      await dialogo.getByRole("group", { name: "Disco de origen (el viejo)" }).waitFor();
      afirmar(await dialogo.getByRole("radio", { name: /ST2000DM008-2FR102/ }).isChecked(), "the old disk is not chosen");
      const nuevos = await dialogo.getByRole("group", { name: "Disco nuevo" }).getByRole("radio").count();
      afirmar(nuevos === 2, `${nuevos} destinations`);
      afirmar((await dialogo.locator("[aria-current=step]").textContent()) === "1. Discos", "the current step");
      await dialogo.getByRole("radio", { name: /Nuevo \(E:\)/ }).check();
      await foto("paso-1");
      await r.axe(page, "paso-1");
      await dialogo.getByRole("button", { name: "Siguiente" }).click();
    });

    await caso("step 2: the measured folders, all ticked, and it fits", async () => {
      await titulo("¿Qué pasas a Nuevo (E:)?").waitFor();
      await dialogo.locator(".carpetas-mudanza li").first().waitFor({ timeout: ESPERA_LARGA });
      const nombres = await dialogo.locator(".carpetas-mudanza li b").allTextContents();
      afirmar(JSON.stringify(nombres) === JSON.stringify(FOLDERS), `folders: ${nombres}`);
      afirmar((await dialogo.locator(".carpetas-mudanza input:checked").count()) === 3, "not all ticked");
      await dialogo.getByText(/^Entra: Nuevo \(E:\) tiene .+ libres$/).waitFor();
      await foto("paso-2");
      await r.axe(page, "paso-2");
      await dialogo.getByRole("button", { name: "Siguiente" }).click();
    });

    await caso("step 3: move and leave a link is the mode of a full disk", async () => {
      await titulo("¿Copiar o mover?").waitFor();
      afirmar(await dialogo.getByRole("radio", { name: /Mover y dejar un acceso/ }).isChecked(), "move is not chosen");
      afirmar(!(await dialogo.getByText("recomendado").isVisible()), "copy is marked recommended on a disk that is only full");
      await foto("paso-3");
      await r.axe(page, "paso-3");
      await dialogo.getByRole("button", { name: /^Mover .+ a E:$/ }).click();
    });

    await caso("step 4: the move live, its chart, hidden to the chip and shown again, paused in the second folder", async () => {
      await titulo(/^Carpeta [12] de 3: (Archivo|Proyectos)$/).waitFor({ timeout: ESPERA_LARGA });
      await dialogo.locator("svg.grafico-velocidad path").waitFor({ state: "attached", timeout: ESPERA_LARGA });
      afirmar(!(await dialogo.getByRole("button", { name: "Cerrar" }).isVisible()), "a Cerrar button while running");
      await foto("paso-4");
      await page.keyboard.press("Escape");
      afirmar(await dialogo.isVisible(), "Escape closed the running dialog");
      await dialogo.getByRole("button", { name: "Seguir en segundo plano" }).click();
      await dialogo.waitFor({ state: "detached" });
      const chip = page.locator(".chip-operacion");
      await chip.waitFor();
      // The chip's line follows the run's events: waited for, not read once.
      await chip
        .filter({ hasText: /Pasando (Archivo|Proyectos) al disco nuevo/ })
        .filter({ hasText: /\d+ %/ })
        .waitFor()
        .catch(async () => {
          throw new Error(`the chip reads ${await chip.textContent()}`);
        });
      await foto("chip");
      await chip.click();
      await titulo(/^Carpeta 2 de 3: Proyectos$/).waitFor({ timeout: ESPERA_LARGA });
      await dialogo.getByRole("button", { name: "Pausar o cancelar" }).click();
      const panel = dialogo.getByRole("group", { name: "¿Qué hacemos con lo que ya se copió?" });
      await panel.getByRole("button", { name: /^Pausar y seguir después/ }).click();
      // The choices lock at once, or the pause has already ended the run and the panel is gone.
      const cancelar = panel.getByRole("button", { name: /^Cancelar esta carpeta/ });
      const bloqueada = await Promise.race([cancelar.isDisabled().catch(() => true), titulo("En pausa").waitFor({ timeout: ESPERA_LARGA }).then(() => true)]);
      afirmar(bloqueada, "the choices did not lock after the first");
      await foto("parada");
      await titulo("En pausa").waitFor({ timeout: ESPERA_LARGA });
    });

    const fila = (n) => dialogo.locator(".resultado-mudanza li", { has: page.getByText(n, { exact: true }) });
    await caso("the result list after the pause: done, the folder on screen paused (or done, had it just ended), the next pending", async () => {
      // Whether Proyectos ended before the pause reached it depends on the machine's load; what
      // may never happen is a pause landing on the folder after the one the heading named.
      const insignias = await dialogo.locator(".resultado-mudanza .insignia-mudanza").allTextContents();
      afirmar(insignias[0] === "Listo" && ["En pausa", "Listo"].includes(insignias[1]) && insignias[2] === "Pendiente", `badges: ${insignias}`);
      await fila("Archivo").getByText(/quedó un acceso en el lugar de antes/).waitFor();
      await foto("resultado-pausa");
      await r.axe(page, "resultado-pausa");
      const quedan = insignias.filter((x) => x !== "Listo").length;
      await dialogo.getByRole("button", { name: `Seguir (${quedan})` }).click();
    });

    await caso('"Seguir (2)" continues the paused folder and the pending one; the first run\'s row stays', async () => {
      await titulo("Listo: 3 de 3 carpetas").waitFor({ timeout: ESPERA_LARGA });
      const insignias = await dialogo.locator(".resultado-mudanza .insignia-mudanza").allTextContents();
      afirmar(JSON.stringify(insignias) === JSON.stringify(["Listo", "Listo", "Listo"]), `badges: ${insignias}`);
      await dialogo.getByText('Lo movido se puede devolver con "Deshacer" en el Historial.').waitFor();
      afirmar(!(await dialogo.getByRole("button", { name: /^Seguir \(/ }).isVisible()), "Seguir still offered");
      await foto("resultado");
      await r.axe(page, "resultado");
      await dialogo.getByRole("button", { name: "Cerrar" }).click();
      await dialogo.waitFor({ state: "detached" });
    });

    await caso("on disk: each moved folder equals its snapshot (diff -r) and its old place is a junction to it", async () => {
      const destino = join(m.e, "Quorvane - mudanza");
      for (const f of FOLDERS) {
        const nuevo = join(destino, `D - ${f}`);
        execFileSync("diff", ["-r", join(antes, f), nuevo]);
        const viejo = join(m.d, f);
        afirmar(lstatSync(viejo).isSymbolicLink(), `${viejo} is not a junction`);
        afirmar(realpathSync(viejo) === realpathSync(nuevo), `${viejo} leads to ${readlinkSync(viejo)}`);
      }
      const marcas = execFileSync("find", [destino, "-name", "*.quorvane-parte", "-o", "-name", "Quorvane - copia a medias.txt"]).toString().trim();
      afirmar(marcas === "", `partial-copy leftovers: ${marcas}`);
    });

    await caso("Qué comprar: the card always shows and opens the dialog with nothing chosen; axe in the dark theme", async () => {
      await page.getByRole("button", { name: "Modo oscuro" }).click();
      await riel(page, "Qué comprar").click();
      const card = page.getByRole("region", { name: "¿Ya tienes el disco nuevo?" });
      await card.waitFor();
      await foto("tarjeta-comprar-oscuro");
      await r.axe(page, "tarjeta-comprar-oscuro");
      await card.getByRole("button", { name: "Pasar todo al disco nuevo" }).click();
      await dialogo.getByRole("group", { name: "Disco de origen (el viejo)" }).waitFor();
      afirmar((await dialogo.getByRole("radio", { checked: true }).count()) === 0, "something is chosen");
      await dialogo.getByText("Elige primero el disco de origen.").waitFor();
      await dialogo.getByRole("radio", { name: /Samsung SSD 980/ }).check();
      await dialogo.getByRole("radio", { name: /Nuevo \(E:\)/ }).check();
      await dialogo.getByRole("button", { name: "Acronis True Image for Crucial" }).waitFor();
      await foto("paso-1-oscuro");
      await r.axe(page, "paso-1-oscuro");
      await page.keyboard.press("Escape");
      await dialogo.waitFor({ state: "detached" });
      await page.getByRole("button", { name: "Modo claro" }).click();
    });

    await caso("nothing threw in the page", () => afirmar(errores.length === 0, errores.join("\n")));
  } catch (e) {
    r.fallo("the new-disk move's run", e);
  } finally {
    await page.close().catch(() => {});
    await r.caso("the program ran clean under the sanitizers", () => parar(programa));
    try {
      execFileSync("umount", [m.d]);
    } catch (e) {
      r.fallo("unmount the D: tmpfs", e);
    }
    rmSync(casa, { recursive: true, force: true });
  }
  return r;
}

if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_mudanza);
