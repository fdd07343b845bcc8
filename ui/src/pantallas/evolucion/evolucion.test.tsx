import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { Accion, AnalisisGuardado, Disco, FillForecast } from "../../cliente/tipos";
import { PantallaEvolucion } from "./Evolucion";
import { analysis_of, change_line, coverage_text, monthly_freed, places_key, time_phrase } from "./logica";

const GIB = 1024 ** 3;
const DIA = 86_400;
const AHORA = Math.floor(Date.now() / 1000);

const disco = (letra: string, clase = "fijo"): Disco => ({ letra, raiz: `${letra}\\`, etiqueta: "", sistema_archivos: "NTFS", total: 100 * GIB, libre: 40 * GIB, es_sistema: false, clase, medio: "SSD" });

function guardado(id: number, extra: Record<string, unknown> = {}): AnalisisGuardado {
  return {
    id,
    fecha: AHORA - (10 - id) * DIA,
    segundos: 75,
    archivos: 1200,
    bytes: 50 * GIB,
    excluidas: 0,
    cancelado: false,
    seguro: id * GIB,
    revisar: 2 * GIB,
    raices: [{ ruta: "C:\\", bytes: 40 * GIB, archivos: 1200 }],
    categorias: [{ regla: "temp", titulo: "Temporales", riesgo: "seguro", local: GIB, cantidad: 30 }],
    discos: [{ letra: "C:", etiqueta: "Sistema", total: 200 * GIB, libre: 100 * GIB }],
    ...extra,
  } as AnalisisGuardado;
}

const accion = (fecha: number, bytes: number, deshecha = false): Accion =>
  ({ id: fecha, fecha, titulo: "x", tipo: "papelera", items: [], bytes, fallidos: [], deshecha, se_puede_deshacer: true, regla: "r" }) as Accion;

const pronostico = (extra: Partial<FillForecast>): FillForecast => ({
  letra: "C:",
  etiqueta: "",
  total: 200 * GIB,
  libre: 90 * GIB,
  puntos: [
    [AHORA - 20 * DIA, 100 * GIB],
    [AHORA, 90 * GIB],
  ],
  dias_datos: 20,
  desde: AHORA - 20 * DIA,
  por_dia: -0.1 * GIB,
  se_llena_en: 900,
  estado: "se_llena",
  ...extra,
});

afterEach(() => poner_shell(null));

describe("Evolución derived values", () => {
  it.each([
    [0.3, "1 día"],
    [1, "1 día"],
    [13.4, "13 días"],
    [20, "3 semanas"],
    [59, "8 semanas"],
    [100, "3 meses"],
    [45 * 7 + 0.1, "10 meses"],
    [730, "2 años"],
    [900, "2,5 años"],
  ])("time phrase of %s days: %s", (d, texto) => expect(time_phrase(d)).toBe(texto));

  it("change line: 1,048,575 bytes is the same, 1,048,576 shows the arrow and which way is good", () => {
    expect(change_line(5 * GIB + 1_048_575, 5 * GIB, true)?.texto).toBe("igual que el análisis anterior");
    expect(change_line(5 * GIB + 1_048_576, 5 * GIB, true)).toEqual({ texto: "▲ 1 MB contra el análisis anterior", tono: "malo" });
    expect(change_line(5 * GIB, 6 * GIB, true)?.tono).toBe("bueno");
    expect(change_line(6 * GIB, 5 * GIB, false)?.tono).toBe("bueno");
    expect(change_line(1, null, true)).toBeNull();
    expect(change_line(1, null, true, "primero")).toEqual({ texto: "primero" });
  });

  it("coverage: a whole drive as its letter and share, a folder with its drive, a network root as its path", () => {
    const a = analysis_of(
      guardado(1, {
        raices: [
          { ruta: "C:\\", bytes: 40 * GIB },
          { ruta: "D:\\Fotos\\", bytes: 5 * GIB },
          { ruta: "Z:\\Red", bytes: 1 * GIB },
        ],
        discos: [
          { letra: "C:", etiqueta: "", total: 200 * GIB, libre: 100 * GIB },
          { letra: "D:", etiqueta: "", total: 60 * GIB, libre: 10 * GIB },
          { letra: "Z:", etiqueta: "", total: 60 * GIB, libre: 10 * GIB },
        ],
      }),
    );
    expect(coverage_text(a, new Set(["Z:"]))).toBe("C: 40 % · D:\\Fotos (10 % de D:) · Z:\\Red");
    expect(places_key(a)).toBe("c:|d:\\fotos|z:\\red");
  });

  it("monthly freed space leaves out undone entries and months older than eleven back", () => {
    const hoy = new Date(2026, 11, 16);
    const s = (y: number, m: number) => new Date(y, m, 10).getTime() / 1000;
    const meses = monthly_freed([accion(s(2026, 11), 3), accion(s(2026, 11), 100, true), accion(s(2026, 0), 7), accion(s(2025, 11), 9)], hoy);
    expect(meses).toHaveLength(12);
    expect(meses.map((m) => m.bytes)).toEqual([7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3]);
    expect(meses[11].etiqueta).toBe("dic 2026");
  });
});

function abrir(respuestas: Record<string, unknown>, discos: Disco[] = [disco("C:")]) {
  const s = shell_falso({ historial: [], cuando_se_llena: [], crecimiento: { desde: null, cambios: [] }, analisis_anteriores: [], ...respuestas });
  const vista = render(<PantallaEvolucion discos={discos} />);
  return { s, vista };
}

describe("Evolución screen", () => {
  it("with only cancelled analyses: no figures, no recoverable card, no drive section; months and the table with the cancelled rows", async () => {
    const { s } = abrir({ analisis_anteriores: [guardado(2, { cancelado: true }), guardado(1, { cancelado: true, excluidas: 3 })] });
    expect(await screen.findByText("Espacio liberado por mes")).toBeInTheDocument();
    expect(screen.queryByText("Último análisis")).toBeNull();
    expect(screen.queryByText("Lo que se puede recuperar")).toBeNull();
    expect(screen.queryByText("Espacio libre en cada disco")).toBeNull();
    const filas = within(screen.getByRole("table")).getAllByRole("row").slice(1);
    expect(filas).toHaveLength(2);
    expect(filas.every((f) => f.className === "cancelado")).toBe(true);
    expect(filas[1]).toHaveTextContent("C: 40 % · 3 excluidas · detenido");
    expect(s.nombres()).not.toContain("crecimiento");
  });

  it("compares with the previous analysis of the same places only, and asks growth for the newest complete one", async () => {
    const otro = { raices: [{ ruta: "D:\\", bytes: GIB, archivos: 1 }] };
    const { s } = abrir({
      analisis_anteriores: [guardado(9, { cancelado: true }), guardado(8), guardado(7, otro), guardado(6, { seguro: 8 * GIB - 1_048_575 })],
      historial: [accion(AHORA, 2 * GIB), accion(AHORA, 5 * GIB, true), accion(AHORA - 400 * DIA, GIB)],
    });
    await screen.findByText("Último análisis");
    const cifra = (nombre: string) => within(document.querySelector(".cifras") as HTMLElement).getByText(nombre).closest(".cifra-tarjeta") as HTMLElement;
    expect(cifra("Recuperable sin riesgo")).toHaveTextContent("igual que el análisis anterior");
    expect(cifra("Para revisar")).toHaveTextContent("igual que el análisis anterior");
    expect(cifra("Liberado este mes")).toHaveTextContent("2,0 GB");
    expect(cifra("Liberado este mes")).toHaveTextContent("2 acciones en total");
    expect(cifra("Último análisis")).toHaveTextContent("1.200 archivos en 75 segundos");
    await waitFor(() => expect(s.llamadas.find((l) => l.nombre === "crecimiento")?.args).toEqual({ id: 8 }));
    // Two place groups: C:\ (two analyses) first, then D:\.
    const grupos = screen.getByRole("group", { name: "Qué lugares" });
    expect(within(grupos).getAllByRole("button").map((b) => b.textContent)).toEqual(["C: 2", "D: 1"]);
  });

  it("first analysis of its places says so under both recoverable figures", async () => {
    abrir({ analisis_anteriores: [guardado(8, { raices: [{ ruta: "E:\\Juegos\\", bytes: GIB, archivos: 1 }] }), guardado(7)] });
    expect(await screen.findAllByText("primer análisis de E:\\Juegos: no hay otro igual para comparar")).toHaveLength(2);
  });

  it("a failed forecast is an empty list: the free space per drive shows, with no error", async () => {
    abrir({
      cuando_se_llena: () => Promise.reject(new Error("fallo")),
      analisis_anteriores: [guardado(8, { discos: [{ letra: "C:", etiqueta: "Sistema", total: 200 * GIB, libre: 90 * GIB }] }), guardado(7)],
    });
    expect(await screen.findByText("Espacio libre en cada disco")).toBeInTheDocument();
    expect(screen.getByText("Sistema (C:)")).toBeInTheDocument();
    expect(screen.getByText("▼ 10,0 GB contra el análisis anterior")).toHaveClass("malo");
  });

  it("forecast cards: the verdicts, the urgent mark and the pace line only within 730 days", async () => {
    abrir({
      analisis_anteriores: [guardado(8)],
      cuando_se_llena: [
        pronostico({ letra: "D:", etiqueta: "Datos", se_llena_en: 10, libre: GIB }),
        pronostico({ se_llena_en: 900 }),
        pronostico({ letra: "E:", estado: "faltan_datos", se_llena_en: null, por_dia: 0, puntos: [[AHORA, GIB]] }),
        pronostico({ letra: "F:", estado: "estable", se_llena_en: null, por_dia: -GIB / 100, libre: 90 * GIB }),
      ],
    });
    const tarjeta = async (titulo: string) => (await screen.findByRole("heading", { name: titulo })).closest("article") as HTMLElement;
    const d = await tarjeta("Datos (D:)");
    expect(d).toHaveClass("urgente");
    expect(d).toHaveTextContent("Se llena en unos 10 días");
    expect(within(d).getByText("Al ritmo actual")).toBeInTheDocument();
    const c = await tarjeta("Disco C:");
    expect(c).not.toHaveClass("urgente");
    expect(c).toHaveTextContent("Se llena en unos 2,5 años");
    expect(c).toHaveTextContent("Pierde 717 MB por semana desde el");
    expect(within(c).queryByText("Al ritmo actual")).toBeNull();
    const e = await tarjeta("Disco E:");
    expect(e).toHaveTextContent("Todavía no se puede estimar");
    expect(e.querySelector("svg")).toBeNull();
    expect(await tarjeta("Disco F:")).toHaveTextContent("Pierde 72 MB por semana: a este ritmo tarda más de 5 años en llenarse.");
  });

  it("growth rows: the dated eyebrow, at most 12 rows, arrows and sizes", async () => {
    const cambios = Array.from({ length: 15 }, (_, i) => ({ ruta: `C:\\c${i}`, antes: 0, ahora: (15 - i) * GIB, diferencia: i % 2 ? -(15 - i) * GIB : (15 - i) * GIB }));
    abrir({ analisis_anteriores: [guardado(8)], crecimiento: { desde: new Date(2026, 5, 3).getTime() / 1000, cambios } });
    const titulo = await screen.findByText("Lo que más cambió desde el 03/06/26");
    const filas = within(titulo.closest("section") as HTMLElement).getAllByRole("listitem");
    expect(filas).toHaveLength(12);
    expect(filas[0]).toHaveAttribute("title", "C:\\c0");
    expect(filas[0]).toHaveTextContent("▲ 15,0 GB");
    expect(filas[1]).toHaveTextContent("▼ 14,0 GB");
  });

  it("clicking the chart picks the nearest analysis; the panel stays while another group is chosen, until closed", async () => {
    const otro = { raices: [{ ruta: "D:\\", bytes: GIB, archivos: 1 }] };
    abrir({ analisis_anteriores: [guardado(8), guardado(7, otro), guardado(6)] });
    const svg = (await screen.findByRole("img", { name: "Lo que se puede recuperar" })) as unknown as SVGSVGElement;
    svg.getBoundingClientRect = () => ({ left: 0, width: 640, top: 0, height: 180, right: 640, bottom: 180, x: 0, y: 0, toJSON: () => ({}) }) as DOMRect;
    fireEvent.click(svg, { clientX: 60 });
    const panel = await screen.findByText(/^Análisis del /);
    expect(panel.textContent).toContain(new Date((AHORA - 4 * DIA) * 1000).getDate().toString().padStart(2, "0"));
    fireEvent.click(screen.getByRole("button", { name: "D: 1" }));
    expect(screen.getByText(/^Análisis del /)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(screen.queryByText(/^Análisis del /)).toBeNull();
  });

  it("drops the answers of an earlier creation, and asks nothing more for it", async () => {
    let primera: (v: unknown) => void = () => undefined;
    let primeros: (v: unknown) => void = () => undefined;
    let llamadas = 0;
    let guardados = 0;
    const s = shell_falso({
      historial: [],
      crecimiento: { desde: null, cambios: [] },
      analisis_anteriores: () => (++guardados === 1 ? new Promise((r) => (primeros = r)) : [guardado(8)]),
      cuando_se_llena: () => (++llamadas === 1 ? new Promise((r) => (primera = r)) : [pronostico({ letra: "G:", etiqueta: "Nueva" })]),
    });
    const { rerender } = render(<PantallaEvolucion discos={[]} key={1} />);
    await waitFor(() => expect(s.nombres().filter((n) => n === "analisis_anteriores")).toHaveLength(1));
    rerender(<PantallaEvolucion discos={[]} key={2} />);
    expect(await screen.findByText("Nueva (G:)")).toBeInTheDocument();
    await waitFor(() => expect(s.nombres().filter((n) => n === "crecimiento")).toHaveLength(1));
    await act(async () => {
      primera([pronostico({ letra: "H:", etiqueta: "Vieja" })]);
      primeros([guardado(5)]);
    });
    expect(screen.queryByText("Vieja (H:)")).toBeNull();
    expect(s.llamadas.filter((l) => l.nombre === "crecimiento").map((l) => l.args)).toEqual([{ id: 8 }]);
  });
});
