import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { App } from "../marco/App";
import { poner_shell } from "../cliente/puente";
import { shell_falso, type Argumentos } from "../prueba-shell";
import { AJUSTES_PRUEBA } from "../cliente/prueba";
import { set_interface_language } from "../textos/idioma";
import { numero_acotado } from "./Ajustes";
import { es_mas_nueva, version_valida } from "../dialogos/Banner";

afterEach(() => {
  poner_shell(null);
  set_interface_language("es");
  vi.useRealTimers();
  localStorage.clear();
});

async function abrir_ajustes(resp = {}, titulo = "Ajustes") {
  const s = shell_falso(resp);
  render(<App />);
  fireEvent.click(await screen.findByRole("button", { name: titulo }));
  await screen.findByRole("heading", { name: titulo, level: 1 });
  // Timers made from here on (the save timer) are the test's.
  vi.useFakeTimers();
  return s;
}
const guardados = (s: ReturnType<typeof shell_falso>) => s.llamadas.filter((l) => l.nombre === "guardar_ajustes").map((l) => l.args.nuevos);
const avanzar = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

describe("settings screen", () => {
  it.each([
    ["0", 50, 1],
    ["80", 50, 50],
    ["", 50, null],
    ["abc", 500, 1],
    ["600", 500, 500],
    ["7.6", 500, 8],
  ])("number field %s (max %s) -> %s", (texto, max, v) => {
    expect(numero_acotado(texto, max)).toBe(v);
  });

  it("the alerts card sits right after the automatic cleaning, before Mis reglas, and reads its own record", async () => {
    const s = await abrir_ajustes();
    const titulos = screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent);
    const i = titulos.indexOf("Alertas a tu teléfono o correo");
    expect(titulos.slice(i - 1, i + 2)).toEqual(["Limpieza automática", "Alertas a tu teléfono o correo", "Mis reglas"]);
    expect(s.nombres()).toContain("alertas_leer");
  });

  it("three changes within half a second go out as one save", async () => {
    const s = await abrir_ajustes();
    fireEvent.click(screen.getByRole("button", { name: "Todos los días" }));
    fireEvent.change(screen.getAllByRole("spinbutton")[0], { target: { value: "80" } });
    fireEvent.click(screen.getByRole("button", { name: "5 MB" }));
    await avanzar(499);
    expect(guardados(s)).toHaveLength(0);
    await avanzar(10);
    expect(guardados(s)).toHaveLength(1);
    expect(guardados(s)[0]).toMatchObject({ programado: "diario", aviso_libre_pct: 50, repetidos_mb: 5 });
    await avanzar(0);
    expect(screen.getByText("Guardado")).toBeInTheDocument();
  });

  it("Nunca disables the hour and the cleanup switch and explains why", async () => {
    await abrir_ajustes({ obtener_ajustes: { ...AJUSTES_PRUEBA, programado: "diario", guia_vista: true, anclar_visto: true } });
    const hora = document.querySelector<HTMLInputElement>('input[type="time"]')!;
    expect(hora).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Nunca" }));
    expect(hora).toBeDisabled();
    expect(screen.getByRole("switch", { name: "Activar la limpieza automática" })).toBeDisabled();
    const limpieza = screen.getByRole("heading", { name: "Limpieza automática" }).closest("section")!;
    expect(within(limpieza).getByText("Primero activa el análisis programado.")).toBeInTheDocument();
  });

  it("a language change shows at once and comes back when the save fails", async () => {
    await abrir_ajustes({ guardar_ajustes: () => Promise.reject(new Error("disco lleno")) });
    fireEvent.change(screen.getByRole("combobox", { name: "Idioma" }), { target: { value: "en" } });
    await avanzar(500);
    await avanzar(0);
    expect(document.documentElement.lang).toBe("es");
    expect(screen.getByRole("heading", { name: "Ajustes", level: 1 })).toBeInTheDocument();
    expect(screen.getByText("No se pudo guardar: disco lleno")).toBeInTheDocument();
  });

  it("a look-only save that comes back on shows the organization's note", async () => {
    const s = await abrir_ajustes({ guardar_ajustes: (a: Argumentos) => ({ ...a.nuevos, solo_mirar: true }) });
    const tarjeta_ = screen.getByRole("heading", { name: 'Modo "sólo mirar"' }).closest("section")!;
    fireEvent.click(within(tarjeta_).getByRole("switch"));
    fireEvent.click(within(tarjeta_).getByRole("switch"));
    void s;
    await avanzar(600);
    await avanzar(0);
    const nota = screen.getByText("Lo fijó tu organización en este equipo: no se puede cambiar desde aquí.");
    const tarjeta = nota.closest("section")!;
    expect(within(tarjeta).getByRole("switch")).toBeDisabled();
    expect(within(tarjeta).getByRole("switch")).toBeChecked();
  });

  it("look-only forced by the machine policy shows from the start: on, fixed, with the note", async () => {
    await abrir_ajustes({ obtener_ajustes: { ...AJUSTES_PRUEBA, guia_vista: true, anclar_visto: true, programado: "diario", solo_mirar: true, politica_solo_mirar: true } });
    const tarjeta = screen.getByRole("heading", { name: 'Modo "sólo mirar"' }).closest("section")!;
    expect(within(tarjeta).getByRole("switch")).toBeChecked();
    expect(within(tarjeta).getByRole("switch")).toBeDisabled();
    expect(within(tarjeta).getByText("Lo fijó tu organización en este equipo: no se puede cambiar desde aquí.")).toBeInTheDocument();
    expect(screen.getByRole("switch", { name: "Activar la limpieza automática" })).toBeDisabled();
  });

  it.each([
    ["es", "Ajustes", "Todos los días", "No se pudo guardar este cambio y quedó como estaba."],
    ["en", "Settings", "Every day", "This change couldn't be saved and was left as it was."],
  ])("a refusal without text (%s) is named beside its control; the other changes of the same half second are kept", async (idioma, titulo, diario, nota) => {
    let guardado: Record<string, unknown> | null = null;
    await abrir_ajustes({
      obtener_ajustes: { ...AJUSTES_PRUEBA, guia_vista: true, anclar_visto: true, idioma },
      guardar_ajustes: (a: Argumentos) => {
        if (a.nuevos.repetidos_mb === 5) throw new Error("");
        return (guardado = a.nuevos);
      },
    }, titulo);
    fireEvent.click(screen.getByRole("button", { name: diario }));
    fireEvent.change(screen.getAllByRole("spinbutton")[0], { target: { value: "33" } });
    fireEvent.click(screen.getByRole("button", { name: "5 MB" }));
    for (let i = 0; i < 5; i++) await avanzar(500);
    expect(guardado).toMatchObject({ programado: "diario", aviso_libre_pct: 33, repetidos_mb: 20 });
    const repetidos = screen.getByRole("button", { name: "5 MB" }).closest("section")!;
    expect(within(repetidos).getByText(nota)).toBeInTheDocument();
    expect(within(repetidos).getByRole("button", { name: "20 MB" })).toHaveAttribute("aria-pressed", "true");
    expect(document.body.textContent).not.toMatch(/HTTP/);
    // Only the refused card says so; choosing again clears it.
    expect(document.querySelectorAll(".rechazo")).toHaveLength(1);
    fireEvent.click(within(repetidos).getByRole("button", { name: "1 MB" }));
    expect(document.querySelectorAll(".rechazo")).toHaveLength(0);
  });

  it("a refusal with a text names it beside the control", async () => {
    await abrir_ajustes({ guardar_ajustes: () => Promise.reject(new Error("Error: la tarea programada no se pudo crear")) });
    fireEvent.click(screen.getByRole("button", { name: "Los lunes" }));
    await avanzar(500);
    await avanzar(0);
    const tarjeta = screen.getByRole("heading", { name: "Análisis programado" }).closest("section")!;
    expect(within(tarjeta).getByText("No se pudo guardar este cambio y quedó como estaba: la tarea programada no se pudo crear")).toBeInTheDocument();
    expect(within(tarjeta).getByRole("button", { name: "Los lunes" })).toHaveAttribute("aria-pressed", "false");
  });

  it("a Store copy has no right-click and no update-check card", async () => {
    await abrir_ajustes({ de_la_tienda: true });
    await avanzar(10);
    expect(screen.queryByRole("heading", { name: "Clic derecho del Explorador" })).toBeNull();
    expect(screen.queryByRole("heading", { name: "Avisar si hay una versión nueva" })).toBeNull();
  });
});

describe("update banner rules", () => {
  it.each([
    ["2.0", "1.9.9", true],
    ["1.10", "1.9", true],
    ["1.9", "1.9.0", false],
    ["1.2.3.4", "1.2.3", true],
  ])("%s newer than %s: %s", (a, b, si) => {
    expect(es_mas_nueva(a, b)).toBe(si);
  });
  it.each([["v2.0", false], ["1.2.3.4.5", false], ["2", false], ["2.0", true], [2, false]])("valid %s: %s", (v, si) => {
    expect(version_valida(v)).toBe(si);
  });
});
