// The writers panel of the Discos screen against the real program: pv
// writing /dev/zero into a mapped folder at 10 MiB/s shows up as a row.
import { spawn, execFileSync } from "node:child_process";
import { openSync, closeSync, realpathSync } from "node:fs";
import { join } from "node:path";
import { afirmar, windows } from "./comun.mjs";

function hay_pv() {
  try {
    execFileSync("pv", ["--version"], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
}

export async function caso_escritores(page, r, carpeta, artefactos) {
  await r.caso("who is writing now: a rate-limited pv in the list, then stopped", async () => {
    afirmar(hay_pv(), "pv is not installed (scripts/dependencias)");
    const entrada = openSync("/dev/zero", "r");
    const salida = openSync(join(carpeta, "pv.bin"), "w");
    const pv = spawn("pv", ["-q", "-L", "10m"], { stdio: [entrada, salida, "ignore"] });
    closeSync(entrada);
    closeSync(salida);
    try {
      const panel = page.getByRole("region", { name: "Quién está escribiendo ahora" });
      await panel.getByText(/Mide durante 5 minutos/).waitFor();
      await panel.getByRole("button", { name: "Ver en vivo" }).click();
      await panel.getByText("Midiendo…").waitFor();
      const fila = panel.locator("tbody tr", { has: page.locator(`b[title="${windows(realpathSync("/usr/bin/pv")).replace(/\\/g, "\\\\")}"]`) });
      await fila.waitFor({ timeout: 8000 });
      const escribe = (await fila.locator("td").nth(2).textContent()).trim();
      afirmar(/^(9|10|11) MB\/s$/.test(escribe), `pv writes ${escribe}`);
      afirmar((await panel.locator(".escritores-chip").count()) > 0, "no drive chips");
      await panel.getByRole("button", { name: "Mostrar en la carpeta" }).first().waitFor();
      await panel.getByText(/Es lo que cada programa escribe en total/).waitFor();
      await panel.scrollIntoViewIfNeeded();
      await panel.screenshot({ path: join(artefactos, "escritores.png") });
      await r.axe(page, "escritores");
      await panel.getByRole("button", { name: "Detener" }).click();
      await panel.getByRole("button", { name: "Ver en vivo" }).waitFor();
      afirmar((await fila.count()) === 1, "the last answer should stay on screen");
    } finally {
      pv.kill("SIGKILL");
    }
  });
}
