import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import type { VirtualDisk } from "../../cliente/comandos";
import { shell_falso } from "../../prueba-shell";
import { EVENTO_VIRTUALES, VirtualDisksPanel } from "./Virtuales";
import { MarcoDePrueba, estados_operacion } from "./marco-de-prueba";

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
  estados_operacion.length = 0;
});
const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

// What the program answers for a registered distribution and Docker's data disk.
const LISTA: VirtualDisk[] = [
  { ruta: "C:\\Users\\Ana\\AppData\\Local\\Docker\\wsl\\disk\\docker_data.vhdx", nombre: "Docker Desktop (datos)", tipo: "docker", bytes: 1_098_907_648, distro: null },
  { ruta: "C:\\wsl\\Ubuntu\\ext4.vhdx", nombre: "Ubuntu", tipo: "wsl", bytes: 8 * 1024 ** 3, distro: "Ubuntu" },
];

describe("virtual disks panel", () => {
  it.each([
    ["an empty list", () => []],
    ["a failed call", () => Promise.reject(new Error("x"))],
  ])("%s shows no card", async (_n, r) => {
    shell_falso({ discos_virtuales: r });
    const { container } = render(<MarcoDePrueba><VirtualDisksPanel alRefrescar={() => undefined} /></MarcoDePrueba>);
    await esperar();
    expect(container.textContent).toBe("");
  });

  it("measures a distribution, not Docker, and forgets measurements when the list reloads", async () => {
    const s = shell_falso({ discos_virtuales: LISTA, medir_disco_virtual: 3 * 1024 ** 3 });
    render(<MarcoDePrueba><VirtualDisksPanel alRefrescar={() => undefined} /></MarcoDePrueba>);
    await screen.findByText("Ubuntu");
    expect(screen.getAllByRole("button", { name: "Medir cuánto se libera" })).toHaveLength(1);
    expect(screen.getAllByRole("button", { name: "Reducir…" })).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Medir cuánto se libera" }));
    expect(screen.getByText("Midiendo…")).toBeTruthy();
    await screen.findByText("Adentro usa 3,0 GB: se liberarían unos 5,0 GB");
    expect(s.llamadas.find((l) => l.nombre === "medir_disco_virtual")!.args).toEqual({ distro: "Ubuntu" });
    act(() => void window.dispatchEvent(new Event(EVENTO_VIRTUALES)));
    await screen.findByRole("button", { name: "Medir cuánto se libera" });
    expect(s.nombres().filter((n) => n === "discos_virtuales")).toHaveLength(2);
  });

  it("a use above the file size frees nothing; an error loses its Error:", async () => {
    shell_falso({
      discos_virtuales: [LISTA[1], { ...LISTA[1], ruta: "C:\\wsl\\Debian\\ext4.vhdx", nombre: "Debian", distro: "Debian" }],
      medir_disco_virtual: (a: { distro: string }) => (a.distro === "Ubuntu" ? 9 * 1024 ** 3 : Promise.reject(new Error("Error:  No se pudo medir."))),
    });
    render(<MarcoDePrueba><VirtualDisksPanel alRefrescar={() => undefined} /></MarcoDePrueba>);
    await screen.findByText("Debian");
    for (const b of screen.getAllByRole("button", { name: "Medir cuánto se libera" })) fireEvent.click(b);
    await screen.findByText("Adentro usa 9,0 GB: se liberarían unos 0 bytes");
    expect((await screen.findByText(/No se pudo medir/)).textContent).toBe("No se pudo medir.");
  });
});

describe("shrink dialog", () => {
  it("goes through its phases to the result, reloads the list and the screen", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let fin: (v: unknown) => void = () => undefined;
    const s = shell_falso({ discos_virtuales: LISTA, achicar_disco_virtual: () => new Promise((r) => (fin = r)) });
    const refrescar = vi.fn();
    render(<MarcoDePrueba><VirtualDisksPanel alRefrescar={refrescar} /></MarcoDePrueba>);
    fireEvent.click((await screen.findAllByRole("button", { name: "Reducir…" }))[0]);
    const dialogo = screen.getByRole("dialog");
    expect(dialogo.textContent).toContain("¿Reducir Docker Desktop (datos) (1,0 GB)?");
    // Docker's disk warns about Docker Desktop and about WSL going down.
    expect(screen.getByText("Cierra Docker Desktop antes (clic derecho en la ballena → Quit Docker Desktop).")).toBeTruthy();
    expect(screen.getByText("Se apaga WSL entero: guarda lo que tengas abierto en Linux.")).toBeTruthy();
    expect(document.activeElement?.textContent).toBe("Cancelar");
    fireEvent.click(screen.getByRole("button", { name: "Reducir" }));
    expect(screen.getByText(/Empezando…/)).toBeTruthy();
    await esperar();
    expect(s.suscritos("avance-virtual")).toBe(1);
    act(() => s.emitir("avance-virtual", { pct: 0, fase: "apagando" }));
    expect(screen.getByText(/Apagando WSL…/)).toBeTruthy();
    act(() => s.emitir("avance-virtual", { pct: 0, fase: "permiso" }));
    expect(screen.getByText(/Esperando el permiso de administrador/)).toBeTruthy();
    act(() => s.emitir("avance-virtual", { pct: 40, fase: "compactando" }));
    expect(screen.getByText(/Compactando: 40 %/)).toBeTruthy();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("40");
    // Escape does nothing while it runs.
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeTruthy();
    await act(async () => void vi.advanceTimersByTime(12_000));
    const ultimo = estados_operacion.at(-1)!;
    expect(ultimo.titulo).toBe("Reduciendo Docker Desktop (datos)");
    expect(ultimo.fraccion).toBeCloseTo(0.4);
    expect(ultimo.falta).toBeGreaterThan(16);
    await act(async () => void fin({ antes: 1_098_907_648, despues: 25_165_824 }));
    await esperar();
    expect(s.suscritos("avance-virtual")).toBe(0);
    expect(screen.getByRole("dialog").textContent).toContain("Listo: se liberaron 1,0 GB");
    expect(screen.getByText(/El archivo pasó de 1,0 GB a 24 MB/)).toBeTruthy();
    expect(estados_operacion.at(-1)).toEqual({ titulo: "Reducir Docker Desktop (datos): terminó", listo: true });
    expect(refrescar).toHaveBeenCalledTimes(1);
    expect(s.nombres().filter((n) => n === "discos_virtuales")).toHaveLength(2);
    expect(s.llamadas.find((l) => l.nombre === "achicar_disco_virtual")!.args).toEqual({ ruta: LISTA[0].ruta });
  });

  it("a failure shows the text under the steps and only Close; nothing reloads", async () => {
    const s = shell_falso({ discos_virtuales: LISTA, achicar_disco_virtual: () => Promise.reject(new Error("Error: Ese disco virtual ya no está.")) });
    const refrescar = vi.fn();
    render(<MarcoDePrueba><VirtualDisksPanel alRefrescar={refrescar} /></MarcoDePrueba>);
    fireEvent.click((await screen.findAllByRole("button", { name: "Reducir…" }))[1]);
    expect(screen.queryByText(/Cierra Docker Desktop/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Reducir" }));
    expect((await screen.findByText(/ya no está/)).textContent).toBe("Ese disco virtual ya no está.");
    expect(screen.getByText("Windows te pide permiso de administrador en su ventana.")).toBeTruthy();
    expect(screen.getAllByRole("button").map((b) => b.textContent).filter((x) => x !== "Reducir…" && x !== "Medir cuánto se libera")).toEqual(["Cerrar"]);
    expect(refrescar).not.toHaveBeenCalled();
    expect(s.nombres().filter((n) => n === "discos_virtuales")).toHaveLength(1);
  });
});
