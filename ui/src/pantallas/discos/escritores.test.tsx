import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { WriterActivity } from "../../cliente/tipos_salud";
import { WritersPanel, chip_losing, chip_text, next_scale } from "./Escritores";

const MIB = 1_048_576;
const ACTIVIDAD: WriterActivity = {
  escritores: [
    { pid: 40, nombre: "backup.exe", ruta: "C:\\Tools\\backup.exe", escribe: 10 * MIB, lee: 2 * MIB },
    { pid: 4, nombre: "PID 4", ruta: "", escribe: 5 * MIB, lee: 0 },
  ],
  discos: [{ letra: "C:", libre: 50 * 1024 * MIB, cambio: -25_000_000 }],
  segundos: 2,
};

const avanzar = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const quien = (s: ReturnType<typeof shell_falso>) => s.nombres().filter((n) => n === "quien_escribe").length;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  poner_shell(null);
});

describe("writers panel", () => {
  it("calls at once, then 1 s after the first answer and 2 s after each later one; the first answer only starts the measurement", async () => {
    const s = shell_falso({ quien_escribe: ACTIVIDAD });
    render(<WritersPanel />);
    expect(screen.getByText(/Mide durante 5 minutos\./)).toBeTruthy();
    expect(quien(s)).toBe(0);
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(0);
    expect(quien(s)).toBe(1);
    expect(s.llamadas.find((l) => l.nombre === "quien_escribe")!.args).toEqual({});
    // Shown with segundos 0 and no rows whatever came back.
    expect(screen.getByText("Midiendo…")).toBeTruthy();
    expect(screen.queryByText("backup.exe")).toBeNull();
    expect(screen.queryByText(/Mide durante/)).toBeNull();
    expect(screen.getByText(/libres/)).toBeTruthy();
    await avanzar(999);
    expect(quien(s)).toBe(1);
    await avanzar(1);
    expect(quien(s)).toBe(2);
    expect(screen.queryByText("Midiendo…")).toBeNull();
    expect(screen.getByText("backup.exe")).toBeTruthy();
    await avanzar(1999);
    expect(quien(s)).toBe(2);
    await avanzar(1);
    expect(quien(s)).toBe(3);
    expect(screen.getByRole("button", { name: "Detener" })).toBeTruthy();
  });

  it("switches itself off after 5 minutes and keeps the last answer", async () => {
    const s = shell_falso({ quien_escribe: ACTIVIDAD });
    render(<WritersPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(0);
    // Calls at 0, 1 s, 3 s, ... 299 s, 301 s: the answer at 301 s is past 300 s.
    await avanzar(301_000);
    expect(quien(s)).toBe(152);
    expect(screen.getByRole("button", { name: "Ver en vivo" })).toBeTruthy();
    await avanzar(60_000);
    expect(quien(s)).toBe(152);
    expect(screen.getByText("backup.exe")).toBeTruthy();
    // A new live period gets the first-call treatment again.
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(0);
    expect(quien(s)).toBe(153);
    expect(screen.queryByText("backup.exe")).toBeNull();
  });

  it("stopping cancels the pending call and ignores an answer that arrives afterwards", async () => {
    let soltar: ((v: WriterActivity) => void) | null = null;
    const s = shell_falso({ quien_escribe: () => new Promise<WriterActivity>((r) => (soltar = r)) });
    render(<WritersPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(0);
    soltar!(ACTIVIDAD);
    await avanzar(1000);
    expect(quien(s)).toBe(2);
    fireEvent.click(screen.getByRole("button", { name: "Detener" }));
    soltar!(ACTIVIDAD);
    await avanzar(10_000);
    expect(quien(s)).toBe(2);
    expect(screen.queryByText("backup.exe")).toBeNull();
  });

  it("shows an error without its prefix, keeps polling, and a later answer clears it", async () => {
    let fallar = true;
    const s = shell_falso({
      quien_escribe: () => {
        if (fallar) throw new Error("Error: sin muestra");
        return ACTIVIDAD;
      },
    });
    render(<WritersPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(0);
    expect(screen.getByText("sin muestra")).toBeTruthy();
    fallar = false;
    await avanzar(1000);
    expect(quien(s)).toBe(2);
    expect(screen.queryByText("sin muestra")).toBeNull();
  });

  it("rows: path tooltip or the name, 'del sistema' and no folder button without a path; the button opens the path", async () => {
    const s = shell_falso({ quien_escribe: ACTIVIDAD, abrir: null });
    render(<WritersPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(1000);
    expect(screen.getByText("backup.exe").getAttribute("title")).toBe("C:\\Tools\\backup.exe");
    expect(screen.getByText("PID 4").getAttribute("title")).toBe("PID 4");
    expect(screen.getByText("del sistema")).toBeTruthy();
    expect(screen.getByText("10 MB/s")).toBeTruthy();
    expect(screen.getByText("2 MB/s")).toBeTruthy();
    const botones = screen.getAllByRole("button", { name: "Mostrar en la carpeta" });
    expect(botones).toHaveLength(1);
    fireEvent.click(botones[0]);
    await avanzar(0);
    expect(s.llamadas.find((l) => l.nombre === "abrir")!.args).toEqual({ ruta: "C:\\Tools\\backup.exe" });
    // Bars against the largest rate: 100 % and 50 %.
    const anchos = [...document.querySelectorAll<HTMLElement>(".barra-llena")].map((b) => b.style.width);
    expect(anchos).toEqual(["100%", "50%"]);
    expect(screen.getByText(/Es lo que cada programa escribe en total/)).toBeTruthy();
  });

  it("no rows once measuring: nobody is writing", async () => {
    shell_falso({ quien_escribe: { ...ACTIVIDAD, escritores: [] } });
    render(<WritersPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Ver en vivo" }));
    await avanzar(1000);
    expect(screen.getByText("Nadie está escribiendo en este momento.")).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
  });

  it.each([
    // cambio, segundos, text, losing
    [-25_000_000, 2, "pierde 24 MB/s", true],
    [-1_000_000, 2, "10,0 GB libres", false],
    [-MIB, 2, "pierde 1 MB/s", true],
    [-MIB + 1, 2, "10,0 GB libres", false],
    [3 * MIB, 2, "gana 3 MB/s", false],
    [-5 * MIB, 0, "10,0 GB libres", true],
  ])("chip for cambio %i over %i s: %j, losing %s", (cambio, segundos, texto, pierde) => {
    const d = { letra: "D:", libre: 10 * 1024 * MIB, cambio };
    expect(chip_text(d, segundos)).toBe(texto);
    expect(chip_losing(d)).toBe(pierde);
  });

  it.each([
    [1, [], 1],
    [100, [], 90],
    [100, [50, 200], 200],
    [0.5, [0], 1],
  ])("scale after %f with rows %j: %f", (antes, rates, despues) => {
    expect(next_scale(antes, rates.map((escribe) => ({ pid: 1, nombre: "a", ruta: "", escribe, lee: 0 })))).toBe(despues);
  });
});
