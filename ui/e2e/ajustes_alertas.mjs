// End-to-end run of the alerts card of Ajustes in Debian's Chromium: against
// the tests' program (quorvane-prueba-alertas), whose Bot API is a loopback
// HTTPS server with a CA made here by openssl; then in a plain browser, where
// the card works on the page's own record. Both themes, axe-core, the
// Japanese texts, screenshots in e2e/artefactos-alertas/.
// Alone: node e2e/ajustes_alertas.mjs.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { ESPERA, abrir_vista, afirmar, arrancar_programa, carpeta_datos, casa_nueva, correr_solo, parar, programa_hermano, raiz, registro, riel, ruta_programa, ui } from "./comun.mjs";

const artefactos = join(ui, "e2e", "artefactos-alertas");
const TOKEN = "4242424242:ElTokenDeLaPruebaDelNavegador_77";
const TITULO = "Alertas a tu teléfono o correo";
const PRUEBA = "Quorvane: Prueba de alertas\n\n\u2022 Si te llegó esto, las alertas de Quorvane funcionan.";

function japones(clave) {
  for (const f of readdirSync(join(raiz, "src/idioma/textos"))) {
    const d = JSON.parse(readFileSync(join(raiz, "src/idioma/textos", f), "utf8"));
    if (d[clave]?.ja) return d[clave].ja;
  }
  return clave;
}

const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// A CA and a certificate for 127.0.0.1 signed by it, as the C++ alert tests make them.
function autoridad() {
  const dir = mkdtempSync(join(tmpdir(), "quorvane-e2e-ca-"));
  writeFileSync(join(dir, "ext.cnf"), "subjectAltName=IP:127.0.0.1\n");
  const o = (args) => execFileSync("openssl", args, { cwd: dir, stdio: "ignore" });
  o(["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=prueba-ca"]);
  o(["req", "-newkey", "rsa:2048", "-nodes", "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"]);
  o(["x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"]);
  return { dir, ca: join(dir, "ca.pem"), cert: join(dir, "srv.pem"), key: join(dir, "srv.key") };
}

// The tests' loopback Bot API: one reply at a time, every request logged.
async function bot_de_prueba(ca) {
  const dir = mkdtempSync(join(tmpdir(), "quorvane-e2e-bot-"));
  const p = spawn("/usr/bin/python3", [join(raiz, "tests/alertas/servidor_bot.py"), ca.cert, ca.key, dir], { stdio: ["ignore", "ignore", "pipe"] });
  let errores = "";
  p.stderr.on("data", (b) => (errores += b.toString()));
  const hasta = Date.now() + ESPERA;
  while (!existsSync(join(dir, "listo"))) {
    if (Date.now() > hasta || p.exitCode !== null) throw new Error(`the loopback Bot API did not start: ${errores}`);
    await esperar(25);
  }
  const puerto = Number(readFileSync(join(dir, "listo"), "utf8"));
  return {
    base: `https://127.0.0.1:${puerto}`,
    responder: (cuerpo) => writeFileSync(join(dir, "respuesta.json"), JSON.stringify({ estado: 200, tipo: "application/json", hex: Buffer.from(JSON.stringify(cuerpo)).toString("hex") })),
    peticiones: () => {
      const f = join(dir, "peticiones");
      return existsSync(f) ? readFileSync(f, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l)) : [];
    },
    parar: () => {
      p.kill("SIGKILL");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function correr_ajustes_alertas(contexto) {
  rmSync(artefactos, { recursive: true, force: true });
  const r = registro("e2e alertas", artefactos);
  const { caso } = r;
  const page = await contexto.newPage();
  r.pagina = page;
  const tarjeta = () => page.locator("section.alertas");
  const campo = (nombre) => tarjeta().getByLabel(nombre, { exact: true });
  const temas = (nombre) => r.temas(page, nombre, { elemento: tarjeta() });
  async function abrir_ajustes() {
    await riel(page, "Ajustes").click();
    await page.getByRole("heading", { name: "Ajustes", level: 1 }).waitFor();
    await tarjeta().getByRole("heading", { name: TITULO }).waitFor();
    await tarjeta().getByRole("switch", { name: "Por Telegram" }).waitFor();
  }
  const alertas_binario = programa_hermano("quorvane-prueba-alertas");

  if (alertas_binario && existsSync(alertas_binario)) {
    const ca = autoridad();
    const bot = await bot_de_prueba(ca);
    const { casa, unidades } = casa_nueva("quorvane-e2e-alertas-");
    const salidas = join(casa, "salidas.json");
    writeFileSync(salidas, JSON.stringify({ bot: bot.base, autoridad: ruta_programa(ca.ca), autoridad_correo: ruta_programa(ca.ca) }));
    const programa = arrancar_programa({ casa, unidades, ejecutable: alertas_binario, entorno: { QUORVANE_PRUEBA_SALIDAS_ALERTAS: salidas } });
    try {
      await page.goto(await programa.url);
      await page.getByRole("heading", { name: "¿Qué revisamos?" }).waitFor();
      const guia = page.getByRole("dialog", { name: "Bienvenida" });
      await guia.waitFor();
      await page.keyboard.press("Escape");
      await guia.waitFor({ state: "detached" });

      await caso("program: the token typed, Buscar mi chat gives two chips, one is picked and saved", async () => {
        await abrir_ajustes();
        afirmar(await tarjeta().getByRole("button", { name: "Guardar" }).isDisabled(), "Guardar enabled on the defaults");
        afirmar(await tarjeta().getByRole("button", { name: "Mandar una prueba" }).isDisabled(), "Mandar una prueba enabled on the defaults");
        await tarjeta().getByRole("switch", { name: "Por Telegram" }).check();
        await campo("Token del bot").fill(TOKEN);
        bot.responder({
          ok: true,
          result: [
            { update_id: 1, message: { chat: { id: 5550001, type: "private", first_name: "Ana" } } },
            { update_id: 2, message: { chat: { id: -100987, type: "group", title: "Casa" } } },
            { update_id: 3, message: { chat: { id: 5550001, type: "private", first_name: "Ana", last_name: "Paz" } } },
          ],
        });
        await tarjeta().getByRole("button", { name: "Buscar mi chat" }).click();
        const chips = tarjeta().locator(".chips button");
        await chips.nth(1).waitFor();
        const nombres = await chips.allTextContents();
        afirmar(JSON.stringify(nombres) === JSON.stringify(["Ana Paz", "Casa"]), `chips: ${nombres.join(", ")}`);
        afirmar((await campo("Chat").inputValue()) === "", "two chats filled the chat field");
        await chips.filter({ hasText: "Casa" }).click();
        afirmar((await campo("Chat").inputValue()) === "-100987", `chat field: ${await campo("Chat").inputValue()}`);
        afirmar((await chips.filter({ hasText: "Casa" }).getAttribute("aria-pressed")) === "true", "the picked chip is not marked");
        const busqueda = bot.peticiones();
        afirmar(busqueda.length === 1 && busqueda[0].metodo === "GET" && busqueda[0].ruta === `/bot${TOKEN}/getUpdates`, `search requests: ${JSON.stringify(busqueda)}`);

        await tarjeta().getByRole("button", { name: "Guardar" }).click();
        await tarjeta().getByRole("status").filter({ hasText: "Guardado" }).waitFor();
        afirmar((await campo("Token del bot").inputValue()) === "", "the token stays in its field after the save");
        afirmar((await campo("Token del bot").getAttribute("placeholder")) === "Guardado: escribe otro para cambiarlo", "token placeholder after the save");
      });

      await caso("program: Mandar una prueba sends exactly one sendMessage holding the test alert", async () => {
        bot.responder({ ok: true, result: { message_id: 1 } });
        await tarjeta().getByRole("button", { name: "Mandar una prueba" }).click();
        await tarjeta().getByText("Telegram: la prueba salió bien. Fíjate si te llegó.").waitFor();
        const envios = bot.peticiones().filter((p) => p.ruta.endsWith("/sendMessage"));
        afirmar(envios.length === 1, `sendMessage requests: ${envios.length}`);
        const cuerpo = JSON.parse(envios[0].cuerpo);
        afirmar(cuerpo.chat_id === "-100987" && cuerpo.text === PRUEBA, `the test alert: ${envios[0].cuerpo}`);
        afirmar(!existsSync(join(carpeta_datos(casa), "alertas-enviadas.json")), "the test wrote the sent-alert register");
      });

      await caso("program: after a reload the token field is empty, the storage note is dpapi's and no file holds the token", async () => {
        await page.reload();
        await abrir_ajustes();
        afirmar((await campo("Token del bot").inputValue()) === "", "the token came back into its field");
        afirmar((await campo("Token del bot").getAttribute("placeholder")) === "Guardado: escribe otro para cambiarlo", "token placeholder after the reload");
        afirmar((await campo("Chat").inputValue()) === "-100987", "the chat was not saved");
        await tarjeta().getByText("El token y la contraseña se guardan cifrados con tu usuario de Windows: sólo tú, en esta PC, los puedes leer.").waitFor();
        const secreto = TOKEN.slice(TOKEN.indexOf(":") + 1);
        let con = "";
        try {
          con = execFileSync("grep", ["-rlF", "-e", secreto, casa], { encoding: "utf8" });
        } catch (e) {
          afirmar(e.status === 1, `grep failed: ${e.message}`);
        }
        afirmar(con === "", `the token in the clear in: ${con}`);
        await temas("programa");
      });

      await caso("program: Quitar removes the stored token", async () => {
        await tarjeta().getByRole("button", { name: "Quitar" }).click();
        await tarjeta().getByRole("button", { name: "Quitar" }).waitFor({ state: "detached" });
        await page.reload();
        await abrir_ajustes();
        afirmar(!(await tarjeta().getByRole("switch", { name: "Por Telegram" }).isChecked()), "Telegram still on after Quitar");
        await tarjeta().getByRole("switch", { name: "Por Telegram" }).check();
        afirmar((await campo("Token del bot").getAttribute("placeholder")) !== "Guardado: escribe otro para cambiarlo", "a token is still marked stored");
        afirmar((await tarjeta().getByRole("button", { name: "Quitar" }).count()) === 0, "Quitar still shown");
        afirmar(await tarjeta().getByRole("button", { name: "Buscar mi chat" }).isDisabled(), "search enabled with no token typed or stored");
      });

      await caso("program: Japanese texts", async () => {
        await page.getByRole("combobox", { name: "Idioma" }).selectOption("ja");
        await tarjeta().getByRole("heading", { name: japones(TITULO) }).waitFor();
        // The card read its settings again: Telegram is off, as saved.
        await tarjeta().getByRole("switch", { name: japones("Por Telegram") }).waitFor();
        await tarjeta().getByText(japones("Qué avisar")).waitFor();
        await tarjeta().getByRole("button", { name: japones("Mandar una prueba") }).waitFor();
        await tarjeta().screenshot({ path: join(artefactos, "programa-ja.png") });
        await page.getByRole("combobox", { name: japones("Idioma") }).selectOption("es");
      });
    } catch (e) {
      r.fallo("program: start", e);
    } finally {
      await caso("program: ran clean under the sanitizers", () => parar(programa));
      bot.parar();
      rmSync(ca.dir, { recursive: true, force: true });
      rmSync(casa, { recursive: true, force: true });
    }
  }

  let vista = null;
  try {
    vista = await abrir_vista(page);
    await caso("preview: the card saves on the page's own record and never shows the token", async () => {
      await abrir_ajustes();
      const telegram = tarjeta().getByRole("switch", { name: "Por Telegram" });
      await telegram.check();
      await tarjeta().getByRole("button", { name: "Guardar" }).click();
      await tarjeta().getByText("Falta el token del bot de Telegram.").waitFor();
      await campo("Token del bot").fill(TOKEN);
      await tarjeta().getByRole("button", { name: "Guardar" }).click();
      await tarjeta().getByRole("status").filter({ hasText: "Guardado" }).waitFor();
      afirmar((await campo("Token del bot").inputValue()) === "", "the token stays in its field after the save");
      afirmar((await campo("Token del bot").getAttribute("placeholder")) === "Guardado: escribe otro para cambiarlo", "token placeholder after the save");
      await tarjeta().getByText("El token y la contraseña se guardan cifrados con tu usuario de Windows: sólo tú, en esta PC, los puedes leer.").waitFor();
      await temas("vista");
    });
  } catch (e) {
    r.fallo("preview: start", e);
  } finally {
    await vista?.cerrar();
    await page.close().catch(() => {});
  }
  return r;
}

if (resolve(fileURLToPath(import.meta.url)) === resolve(process.argv[1] ?? "")) await correr_solo(correr_ajustes_alertas);
