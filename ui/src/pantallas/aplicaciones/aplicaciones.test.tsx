import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { MarcoDePrueba } from "../discos/marco-de-prueba";
import { PantallaAplicaciones } from "./Aplicaciones";
import { appsStore } from "./almacen";
import { app, juego } from "./prueba-aplicaciones";

afterEach(() => {
  poner_shell(null);
  appsStore.vaciar();
});

const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
function pendiente<T>() {
  let listo!: (v: T) => void;
  let falla!: (e: unknown) => void;
  const p = new Promise<T>((a, b) => ((listo = a), (falla = b)));
  return { p, listo, falla };
}
const ahora = () => Math.floor(Date.now() / 1000);
const pintar = () =>
  render(
    <MarcoDePrueba>
      <PantallaAplicaciones />
    </MarcoDePrueba>,
  );
const filas = () => screen.getAllByRole("row").slice(1).map((f) => within(f).getAllByRole("cell")[0].querySelector(".app-nombre")!.textContent);

describe("Aplicaciones, programs", () => {
  it("names stay text, the not-removable program cannot be clicked, and cancelling a dialog calls nothing", async () => {
    const s = shell_falso({
      aplicaciones: [
        app({ id: "hklm64|a", nombre: "<img src=x onerror=alert(1)>", editor: "Ed", bytes: 5000, carpeta: "C:\\A" }),
        app({ id: "hklm64|b", nombre: "Fijo", bytes: 10, se_puede_desinstalar: false }),
      ],
      desinstalar: null,
      abrir: null,
    });
    pintar();
    await screen.findByRole("table");
    expect(document.querySelector("img")).toBeNull();
    const tabla = within(screen.getByRole("table"));
    expect(tabla.getByText("<img src=x onerror=alert(1)>").title).toBe("<img src=x onerror=alert(1)>");
    const fijo = within(tabla.getByText("Fijo").closest("tr")!).getByRole("button", { name: "Desinstalar" });
    expect(fijo).toBeDisabled();
    expect(fijo.title).toBe("Windows no permite desinstalarla desde aquí");
    fireEvent.click(within(tabla.getByText("<img src=x onerror=alert(1)>").closest("tr")!).getByRole("button", { name: "Desinstalar" }));
    const d = await screen.findByRole("dialog");
    fireEvent.click(within(d).getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByTitle("Abrir la carpeta en el Explorador"));
    await esperar();
    expect(s.nombres().filter((n) => n !== "aplicaciones")).toEqual(["abrir"]);
    expect(s.llamadas.find((l) => l.nombre === "abrir")!.args).toEqual({ ruta: "C:\\A" });
  });

  it("a saturated size (2^64 − 1 bytes) is a size not known: no figure for it, the others' shares as they are", async () => {
    shell_falso({
      aplicaciones: [
        app({ id: "hklm64|s", nombre: "Saturada", bytes: 2 ** 64 }), // 2^64 − 1 as JSON.parse reads it
        app({ id: "hklm64|a", nombre: "Grande", bytes: 3 * 2 ** 30 }),
        app({ id: "hklm64|b", nombre: "Chica", bytes: 2 ** 30 }),
      ],
    });
    pintar();
    const tabla = within(await screen.findByRole("table"));
    const celdas = (n: string) => within(tabla.getByText(n).closest("tr")!).getAllByRole("cell").map((c) => c.textContent);
    expect(celdas("Saturada").slice(1, 3)).toEqual(["—", "—"]);
    expect(celdas("Grande").slice(1, 3)).toEqual(["3,0 GB", "75 %"]);
    expect(celdas("Chica").slice(1, 3)).toEqual(["1,0 GB", "25 %"]);
    expect(document.body.textContent).not.toMatch(/TB|<0,1/);
  });

  it("a running uninstall cannot be dismissed nor sent twice; the note tells the outcome and the list stays", async () => {
    const respuesta = pendiente<null>();
    const s = shell_falso({ aplicaciones: [app({ id: "hklm64|a", nombre: "Visor", bytes: 2048 })], desinstalar: () => respuesta.p });
    pintar();
    fireEvent.click(await screen.findByRole("button", { name: "Desinstalar" }));
    const d = await screen.findByRole("dialog", { name: "¿Desinstalar \"Visor\"?" });
    expect(within(d).getByText(/Ocupa 2 KB\. Puede que Windows te pida permiso/)).toBeTruthy();
    const abrir = within(d).getByRole("button", { name: "Abrir el desinstalador" });
    expect(document.activeElement).toBe(abrir);
    fireEvent.click(abrir);
    fireEvent.click(abrir);
    expect(within(d).getByRole("button", { name: "Abriendo…" })).toBeDisabled();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.mouseDown(d.parentElement!);
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(async () => respuesta.listo(null));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toContain("Se abrió el desinstalador de \"Visor\".");
    expect(s.nombres().filter((n) => n === "desinstalar")).toHaveLength(1);
    expect(s.nombres().filter((n) => n === "aplicaciones")).toHaveLength(1);  // not fetched again by itself
  });

  it("a failing uninstall shows the backend's text as an error", async () => {
    shell_falso({ aplicaciones: [app({ id: "tienda|X", nombre: "Fotos", de_tienda: true })], desinstalar: () => Promise.reject(new Error("Quorvane está en modo \"sólo mirar\".")) });
    pintar();
    fireEvent.click(await screen.findByRole("button", { name: "Desinstalar" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Abrir la configuración" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Quorvane está en modo \"sólo mirar\".");
  });

  it("the unused figure filters, Escape removes the chip, a refresh drops the filter and keeps search and sort", async () => {
    const viejo = ahora() - 300 * 86_400;
    let lista = [
      app({ id: "a", nombre: "Vieja uno", bytes: 30, ultimo_uso: viejo }),
      app({ id: "b", nombre: "Nueva", bytes: 50, ultimo_uso: ahora() }),
      app({ id: "c", nombre: "Vieja dos", bytes: 10, ultimo_uso: viejo }),
      app({ id: "d", nombre: "Servicio viejo", bytes: 99, ultimo_uso: viejo, corre_solo: true }),
    ];
    shell_falso({ aplicaciones: () => lista });
    pintar();
    const figura = await screen.findByRole("button", { name: /Sin usar hace más de 6 meses/ });
    expect(figura.textContent).toContain("2");
    expect(screen.getByText("Corre solo").closest("tr")!.textContent).toContain("Servicio viejo");
    fireEvent.click(figura);
    expect(filas()).toEqual(["Vieja uno", "Vieja dos"]);
    expect(screen.getByTitle("Quitar el filtro (Esc)").textContent).toContain("(2)");
    // An open dialog takes Escape first; the filter stays.
    fireEvent.click(within(screen.getByRole("table")).getAllByRole("button", { name: "Desinstalar" })[0]);
    await screen.findByRole("dialog");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTitle("Quitar el filtro (Esc)")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByTitle("Quitar el filtro (Esc)")).toBeNull();
    expect(filas()).toHaveLength(4);
    // Search and sort by name, then a filter, then a refresh.
    fireEvent.change(screen.getByLabelText("Buscar aplicación"), { target: { value: "VIEJA" } });
    fireEvent.click(screen.getByRole("tab", { name: "Nombre" }));
    fireEvent.click(figura);
    lista = [...lista, app({ id: "e", nombre: "Vieja tres", bytes: 5, ultimo_uso: viejo })];
    fireEvent.click(screen.getByRole("button", { name: "Actualizar lista" }));
    await esperar();
    expect(screen.queryByTitle("Quitar el filtro (Esc)")).toBeNull();
    expect(screen.getByLabelText("Buscar aplicación")).toHaveValue("VIEJA");
    expect(filas()).toEqual(["Vieja dos", "Vieja tres", "Vieja uno"]);
  });

  it("a failed load keeps the shown list and shows the error; empty lists have their own text", async () => {
    let falla = false;
    shell_falso({ aplicaciones: () => (falla ? Promise.reject(new Error("sin acceso")) : [app({ id: "a", nombre: "Una", bytes: 1 })]) });
    const primera = pintar();
    await screen.findByRole("table");
    falla = true;
    fireEvent.click(screen.getByRole("button", { name: "Actualizar lista" }));
    expect((await screen.findByRole("alert")).textContent).toContain("No se pudo leer la lista de aplicaciones: sin acceso");
    expect(within(screen.getByRole("table")).getByText("Una")).toBeTruthy();
    primera.unmount();
    appsStore.vaciar();
    shell_falso({ aplicaciones: [] });
    pintar();
    expect(await screen.findByText("No se encontraron aplicaciones instaladas.")).toBeTruthy();
  });

  it("2,000 programs, names of 500 characters and right-to-left marks: the rows near the view are drawn, the rest stand as one spacer", async () => {
    const largo = "\u202Eñ".repeat(250);
    shell_falso({ aplicaciones: Array.from({ length: 2000 }, (_, i) => app({ id: `p${i}`, nombre: i === 0 ? largo : `P${i}`, bytes: 2000 - i })) });
    pintar();
    await screen.findByRole("table");
    expect(filas().length).toBeLessThan(200);
    expect(filas()[0]).toBe(largo);
    const relleno = document.querySelector<HTMLElement>(".tabla-apps tbody tr.relleno:last-child")!;
    expect(parseInt(relleno.style.height)).toBe((2000 - filas().length) * 54);
    expect(screen.getByText("2.000")).toBeTruthy();
  });
});

describe("Aplicaciones, games", () => {
  it("store tabs only with two stores; a refresh brings back Todas and drops the old-games filter", async () => {
    const viejo = ahora() - 400 * 86_400;
    shell_falso({
      aplicaciones: [],
      juegos: [
        juego({ tienda: "steam", id_tienda: "730", nombre: "Uno", bytes: 9e9, disco: "D:", ultimo_uso: viejo }),
        juego({ tienda: "epic", id_tienda: "Dos", nombre: "Dos", bytes: 5e9 }),
        juego({ tienda: "steam", id_tienda: "10", nombre: "Tres", bytes: 1e9, ultimo_uso: viejo }),
      ],
      abrir_tienda: "tienda",
    });
    pintar();
    fireEvent.click(screen.getByRole("tab", { name: "Juegos" }));
    const tiendas = await screen.findByRole("tablist", { name: "Tienda" });
    fireEvent.click(within(tiendas).getByRole("tab", { name: /Steam/ }));
    fireEvent.click(screen.getByRole("button", { name: /Sin abrir hace más de 6 meses/ }));
    expect(filas()).toEqual(["Uno", "Tres"]);
    fireEvent.click(screen.getByRole("button", { name: "Actualizar lista" }));
    await esperar();
    expect(within(screen.getByRole("tablist", { name: "Tienda" })).getByRole("tab", { name: /Todas/ })).toHaveAttribute("aria-selected", "true");
    expect(screen.queryByTitle("Quitar el filtro (Esc)")).toBeNull();
    expect(filas()).toEqual(["Uno", "Dos", "Tres"]);
    // Move: the store's "ver" link, then the note.
    fireEvent.click(within(screen.getByText("Uno").closest("tr")!).getByRole("button", { name: "Mover a otro disco" }));
    const d = await screen.findByRole("dialog", { name: "Mover \"Uno\" a otro disco" });
    expect(d.textContent).toContain("Ahora está en el disco D:.");
    fireEvent.click(within(d).getByRole("button", { name: "Abrir en Steam" }));
    expect((await screen.findByRole("status")).textContent).toContain("Se abrió Steam. Cuando termines de mover \"Uno\"");
  });

  it("one store only: no store tabs; the list is kept when the view is left and shown again", async () => {
    const s = shell_falso({ aplicaciones: [], juegos: [juego({ tienda: "gog", nombre: "Solo", bytes: 1, desinstalador: true })] });
    pintar();
    fireEvent.click(screen.getByRole("tab", { name: "Juegos" }));
    await screen.findByText("Solo");
    expect(screen.queryByRole("tablist", { name: "Tienda" })).toBeNull();
    fireEvent.click(screen.getAllByRole("tab", { name: "Programas" })[0]);
    fireEvent.click(screen.getByRole("tab", { name: "Juegos" }));
    expect(screen.getByText("Solo")).toBeTruthy();
    expect(s.nombres().filter((n) => n === "juegos")).toHaveLength(1);
  });
});
