import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { set_interface_language } from "../../textos/idioma";
import { format_clock, format_duration, format_time_left } from "../../textos/formatos";
import { PantallaAnalizando } from "./Analizando";
import {
  ESTIMACION_INICIAL,
  EVENTO_VACIO,
  RITMO_INICIAL,
  phase_sentence,
  root_percent,
  status_line,
  update_estimate,
  update_phase_rate,
  type EventoProgreso,
} from "./calculos";

afterEach(() => {
  poner_shell(null);
  set_interface_language("es");
});

const GB = 1024 ** 3;
const ev = (o: Partial<EventoProgreso>): EventoProgreso => ({ ...EVENTO_VACIO, ...o });
const raiz = (bytes: number, estimado: number | null, terminada = false) => ({ ruta: "C:\\", bytes, archivos: 1, estimado, terminada });

describe("remaining-time estimate", () => {
  it.each([
    ["before 6 s", [ev({ segundos: 5, raices: [raiz(1, 10)] })], null],
    ["a root without estimate", [ev({ segundos: 10, raices: [raiz(1, 10), raiz(1, null)] })], null],
    ["an estimate of 0 counts as none", [ev({ segundos: 10, raices: [raiz(1, 0)] })], null],
    ["no rate yet", [ev({ segundos: 10, raices: [raiz(0, 10)] })], null],
    // 10 of 100 in 10 s: 1/s, 90 left
    ["first estimate is the raw one", [ev({ segundos: 10, raices: [raiz(10, 100)] })], 90],
    // then 40 at 20 s over a 10 s span: 3/s, raw 20, 0.85*90 + 0.15*20
    ["then smoothed", [ev({ segundos: 10, raices: [raiz(10, 100)] }), ev({ segundos: 20, raices: [raiz(40, 100)] })], 79.5],
    // a finished root counts as its estimate: done 55 of 100 at 5.5/s
    ["finished root", [ev({ segundos: 10, raices: [raiz(5, 50, true), raiz(5, 50)] })], 45 / 5.5],
  ])("%s", (_, eventos, esperado) => {
    let e = ESTIMACION_INICIAL;
    for (const x of eventos) e = update_estimate(e, x);
    if (esperado === null) expect(e.estimado).toBeNull();
    else expect(e.estimado).toBeCloseTo(esperado, 6);
  });

  it("keeps only the last minute of points", () => {
    let e = ESTIMACION_INICIAL;
    for (const s of [10, 40, 71, 100]) e = update_estimate(e, ev({ segundos: s, raices: [raiz(s, 1000)] }));
    expect(e.puntos.map((p) => p.s)).toEqual([40, 71, 100]);
  });

  it("phase rate over the last 4 s of the same phase", () => {
    let r = RITMO_INICIAL;
    r = update_phase_rate(r, ev({ fase: "repetidos", segundos: 10, fase_hechos: 0 }));
    expect(r.ritmo).toBe(0);
    r = update_phase_rate(r, ev({ fase: "repetidos", segundos: 10.4, fase_hechos: 100 }));
    expect(r.ritmo).toBe(0); // span not above 0.5 s
    r = update_phase_rate(r, ev({ fase: "repetidos", segundos: 12, fase_hechos: 400 }));
    expect(r.ritmo).toBe(200);
    r = update_phase_rate(r, ev({ fase: "fotos", segundos: 13, fase_hechos: 1 }));
    expect(r.puntos).toHaveLength(1);
  });
});

describe("time texts", () => {
  it.each([
    [44, "menos de un minuto"],
    [45, "un minuto"],
    [89, "un minuto"],
    [90, "unos 2 minutos"],
    [3569, "unos 59 minutos"],
    [3600, "una hora"],
    [3600 + 7 * 60, "una hora y 5 min"],
    [2 * 3600 + 14 * 60, "unas 2 h 15 min"],
    [3 * 3600 + 60, "unas 3 horas"],
  ])("left %s s -> %s", (s, texto) => expect(format_time_left(s)).toBe(texto));

  it.each([
    [0, "00:00"],
    [69.9, "01:09"],
    [3600 + 5 * 60 + 9, "1:05:09"],
  ])("clock %s -> %s", (s, texto) => expect(format_clock(s)).toBe(texto));

  it.each([
    [3.25, "3,3 segundos"],
    [42.4, "42 segundos"],
    [187, "3 min 07 s"],
    [3900, "1 h 05 min"],
  ])("phase %s -> %s", (s, texto) => expect(format_duration(s)).toBe(texto));
});

describe("phase texts", () => {
  it.each([
    ["", null, "Calculando cuánto falta…"],
    ["tabla", 130, "Faltan unos 2 minutos."],
    ["repetidos", null, "Ya se recorrió todo; ahora: comparando repetidos."],
  ])("status in %s", (fase, estimado, texto) => expect(status_line(ev({ fase }), estimado)).toBe(texto));

  it("German keeps the capital", () => {
    set_interface_language("de");
    expect(status_line(ev({ fase: "guardando" }), null)).toContain("Wird gespeichert");
  });

  it.each([
    [ev({ fase: "cambios" }), "Leyendo los cambios desde el último análisis. Si Windows pidió permiso de administrador, acéptalo en su ventana."],
    [ev({ fase: "cambios", fase_total: 5 }), "Leyendo los cambios desde el último análisis."],
    [ev({ fase: "tabla", fase_hechos: 1500, fase_total: 20000 }), "Leyendo la tabla de archivos del disco (NTFS): 1.500 de 20.000 registros."],
    [ev({ fase: "lugares", fase_hechos: 2, fase_total: 9 }), "Ya se recorrieron las carpetas. Falta medir temporales y cachés conocidos (2 de 9)."],
    [ev({ fase: "lugares", fase_hechos: 2, fase_total: 9, fase_detalle: "A · B" }), "Ya se recorrieron las carpetas. Falta medir temporales y cachés conocidos (2 de 9). Ahora: A · B."],
    [ev({ fase: "fotos" }), "Mirando cada foto en miniatura para encontrar las casi iguales."],
    [ev({ fase: "desconocida" }), ""],
  ])("sentence %#", (e, texto) => expect(phase_sentence(e, 0)).toBe(texto));

  it("duplicates with a rate tell the time left", () => {
    const e = ev({ fase: "repetidos", fase_hechos: GB, fase_total: 3 * GB });
    expect(phase_sentence(e, GB / 100)).toBe(
      "Comparando el contenido de los archivos grandes que pesan lo mismo: 1,0 GB leídos de como mucho 3,0 GB (10 MB/s). Falta, como mucho, unos 3 minutos.",
    );
    expect(phase_sentence(e, 0)).toContain("para confirmar cuáles son idénticos: 1,0 GB leídos (0 bytes/s)");
  });

  it.each([
    [raiz(5, 10), "50 %"],
    [raiz(20, 10), "99 %"],
    [raiz(20, 10, true), "Listo"],
    [raiz(3, null), "…"],
  ])("root %#", (r, texto) => expect(root_percent(r)).toBe(texto));
});

// A recorded stream, as the backend sends it.
const FLUJO: EventoProgreso[] = [
  ev({ segundos: 0.01 }),
  ev({ segundos: 0.3, fase: "preparando", fases: [{ codigo: "preparando", segundos: 0.3 }], raices: [{ ruta: "C:\\", bytes: 0, archivos: 0, estimado: 1000, terminada: false }] }),
  ev({
    segundos: 7, archivos: 1200, bytes: 400, carpetas: 30, actual: "C:\\Users\\ana",
    fase: "recorriendo",
    fases: [{ codigo: "preparando", segundos: 0.3 }, { codigo: "recorriendo", segundos: 6.7 }],
    raices: [{ ruta: "C:\\", bytes: 400, archivos: 1200, estimado: 1000, terminada: false }],
    encontrado: [{ id: "cache", titulo: "Cachés", riesgo: "seguro", bytes: 300, cantidad: 2 }],
  }),
  ev({
    segundos: 12, archivos: 2000, bytes: 1000, carpetas: 50, fase: "repetidos", fase_hechos: 10, fase_total: 100,
    fases: [{ codigo: "preparando", segundos: 0.3 }, { codigo: "recorriendo", segundos: 10 }, { codigo: "repetidos", segundos: 1.7 }],
    raices: [{ ruta: "C:\\", bytes: 1000, archivos: 2000, estimado: 1000, terminada: true }],
    encontrado: [{ id: "cache", titulo: "Cachés", riesgo: "seguro", bytes: 300, cantidad: 2 }, { id: "x", titulo: "Viejos", riesgo: "cuidado", bytes: 5, cantidad: 1 }],
  }),
];

describe("Analizando screen", () => {
  it("before the first event", () => {
    render(<PantallaAnalizando progreso={null} />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Analizando… 00:00");
    expect(screen.getByText(/Calculando cuánto falta…/)).toBeInTheDocument();
    expect(screen.getByText("Todavía nada. Las sugerencias aparecen aquí a medida que se encuentran.")).toBeInTheDocument();
    expect(document.querySelector(".etapas")).toBeNull();
    expect(document.querySelectorAll(".avance-lugares .raiz")).toHaveLength(0);
  });

  it("once the walk is over the figures are the final ones at once, even in a window that runs no frames", () => {
    const antes = globalThis.requestAnimationFrame;
    globalThis.requestAnimationFrame = (() => 0) as typeof requestAnimationFrame; // frames never come
    try {
      const { rerender } = render(<PantallaAnalizando progreso={ev({ fase: "recorriendo", archivos: 2871, bytes: 23 * GB, carpetas: 10 })} />);
      rerender(<PantallaAnalizando progreso={ev({ fase: "fotos", fase_total: 10, archivos: 3162, bytes: 41.7 * GB, carpetas: 12, fases: [{ codigo: "fotos", segundos: 1 }] })} />);
      expect(screen.getByText(/Ya se recorrió todo; ahora: comparando fotos\./)).toBeInTheDocument();
      const kpis = [...document.querySelectorAll(".kpis .kpi b")].map((b) => b.textContent);
      expect(kpis.slice(0, 3)).toEqual(["3.162", "41,7 GB", "12"]);
    } finally {
      globalThis.requestAnimationFrame = antes;
    }
  });

  it("replays a recorded stream, stops and shows a failed call", async () => {
    const s = shell_falso({ cancelar: () => Promise.reject(new Error("Error:  sin conexión")), ver_resultados_ya: null });
    const { rerender } = render(<PantallaAnalizando progreso={FLUJO[0]} />);
    for (const e of FLUJO.slice(1, 3)) rerender(<PantallaAnalizando progreso={e} />);
    expect(screen.getByText(/Faltan menos de un minuto\./)).toBeInTheDocument();
    expect(screen.getByText("C:\\Users\\ana")).toBeInTheDocument();
    expect(screen.getByText("40 %")).toBeInTheDocument();
    const etapas = within(document.querySelector(".etapas") as HTMLElement).getAllByRole("listitem");
    expect(etapas.map((x) => x.className)).toEqual(["hecha", "en-curso"]);
    expect(etapas[0]).toHaveTextContent("✓Preparando menos de 1 s");
    expect(screen.queryByRole("button", { name: "Ver resultados ya" })).toBeNull();
    expect(screen.getByRole("img", { name: "Sin riesgo" })).toBeInTheDocument();

    rerender(<PantallaAnalizando progreso={FLUJO[3]} />);
    expect(screen.getByText(/Ya se recorrió todo; ahora: comparando repetidos\./)).toBeInTheDocument();
    expect(screen.getByText("Listo")).toBeInTheDocument();
    // Each bar is named: the phase's by the phase, a place's by its path.
    const barras = screen.getAllByRole("progressbar");
    expect(barras.length).toBeGreaterThan(1);
    for (const b of barras) expect(b).toHaveAccessibleName();
    expect(screen.getByRole("progressbar", { name: "C:\\" })).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Cuidado" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Ver resultados ya" }));
    expect(screen.getByRole("button", { name: "Preparando los resultados…" })).toBeDisabled();

    await act(async () => void fireEvent.click(screen.getByRole("button", { name: "Detener y ver lo encontrado" })));
    expect(await screen.findByRole("alert")).toHaveTextContent("No se pudo: sin conexión");
    expect(screen.getByRole("button", { name: "Detener y ver lo encontrado" })).toBeEnabled();
    expect(s.nombres()).toEqual(expect.arrayContaining(["ver_resultados_ya", "cancelar"]));
  });
});
