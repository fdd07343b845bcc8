import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { DiskHealthResult, PhysicalDisk, SlownessDiagnosis, SpeedTestAnswer } from "../../cliente/tipos_salud";
import { PantallaDiscos, forget_disk_cache_for_test } from "./Discos";
import { SpeedTestCard } from "./Velocidad";
import { speedTestStore } from "./almacen";
import { MarcoDePrueba } from "./marco-de-prueba";
import { adelantar_lectura } from "./lectura";
import { FISICOS, disco, evento, respuesta, unidad } from "./prueba-discos";

afterEach(() => {
  poner_shell(null);
  forget_disk_cache_for_test();
  speedTestStore.vaciar();
  vi.useRealTimers();
  localStorage.clear();
});

// A promise the test settles by hand.
function pendiente<T>() {
  let listo!: (v: T) => void;
  let falla!: (e: unknown) => void;
  const p = new Promise<T>((a, b) => ((listo = a), (falla = b)));
  return { p, listo, falla };
}
const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

function shell(respuestas: Record<string, unknown>) {
  return shell_falso({ tecnico_leer: { nombre: "", portatil: "" }, temperaturas_ahora: [], ...respuestas });
}
const UNIDADES = [unidad("C:", 1000, 600), unidad("D:", 1000, 50), unidad("Z:", 500, 100, "red")];
const pintar = () =>
  render(
    <MarcoDePrueba>
      <PantallaDiscos unidades={UNIDADES} analizar={() => undefined} />
    </MarcoDePrueba>,
  );

describe("Discos screen, list", () => {
  it("system disk first, a failed health read among others, letterless disks and network drives", async () => {
    const sistema = disco({ numero: 5, es_sistema: true, medio: "SSD", modelo: "Sistema NVMe", particiones: FISICOS[0].particiones });
    const sin_letras = disco({ numero: 1, modelo: "Sin letras", particiones: FISICOS[0].particiones.map((p) => ({ ...p, letra: "" })) });
    const otro = disco({ numero: 0, modelo: "<script>x</script>" });
    shell({
      discos_fisicos: [otro, sin_letras, sistema],
      salud_disco: ({ numero }: { numero: number }) =>
        numero === 1 ? Promise.reject(new Error("Error: sin acceso")) : respuesta(numero === 5 ? { temperatura: 70, temperatura_aviso: null, medio: "SSD" } : {}),
    });
    pintar();
    const filas = await screen.findAllByTitle("Ver el detalle de este disco");
    expect(filas.map((f) => f.querySelector("td")!.firstChild!.textContent)).toEqual(["Sistema NVMe", "<script>x</script>", "Sin letras"]);
    expect(document.querySelector("script")).toBeNull();
    await screen.findByText("No se pudo leer la salud de este disco: sin acceso");
    // SSD at 70 °C with no limit of its own: red, with the warning line.
    expect(screen.getByText("Sistema NVMe está a 70 °C (aviso a 70 °C): revisa la ventilación o que no esté tapado.")).toBeTruthy();
    const celdas = within(filas[2]).getAllByRole("cell");
    expect(celdas.slice(1).map((c) => c.textContent!.trim())).toEqual(["…", "—", "—", "—", "…", "…"]);
    expect(celdas[4].getAttribute("data-nivel")).toBe("nada");
    expect(within(filas[0]).getAllByRole("cell")[2].getAttribute("data-nivel")).toBe("falla");
    const red = screen.getByRole("region", { name: "Unidades virtuales y de red" });
    expect(within(red).getByText("Disco Z:")).toBeTruthy();
    expect(within(red).queryByText("Disco C:")).toBeNull();
  });

  it("Volver a leer asks for a fresh list and clears the answers until new ones arrive", async () => {
    const s = shell({ discos_fisicos: [FISICOS[0]], salud_disco: respuesta({ salud_pct: 11 }) });
    pintar();
    await screen.findAllByText("11 %");
    const nueva = pendiente<DiskHealthResult>();
    s.respuestas.salud_disco = () => nueva.p;
    fireEvent.click(screen.getByRole("button", { name: "Volver a leer" }));
    await esperar();
    expect(s.llamadas.filter((l) => l.nombre === "discos_fisicos").map((l) => l.args)).toEqual([{ refrescar: false }, { refrescar: true }]);
    expect(screen.getByRole("button", { name: "Leyendo…" })).toHaveProperty("disabled", true);
    expect(screen.queryByText("11 %")).toBeNull();
    await act(async () => nueva.listo(respuesta({ salud_pct: 22 })));
    expect(screen.getAllByText("22 %").length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "Volver a leer" })).toHaveProperty("disabled", false);
  });

  it("answers of an older load arriving after a newer one are dropped", async () => {
    const viejas = [pendiente<DiskHealthResult>(), pendiente<DiskHealthResult>()];
    const colas = [...viejas];
    shell({ discos_fisicos: [FISICOS[0]], salud_disco: () => colas.shift()!.p });
    const primera = pintar();
    await esperar();
    // Leaving before the list was cached and coming back starts a newer load.
    primera.unmount();
    forget_disk_cache_for_test();
    pintar();
    await esperar();
    await act(async () => viejas[1].listo(respuesta({ salud_pct: 33 })));
    await act(async () => viejas[0].listo(respuesta({ salud_pct: 77 })));
    expect(screen.getAllByText("33 %").length).toBeGreaterThan(0);
    expect(screen.queryByText("77 %")).toBeNull();
  });
});

describe("the read started by the change of screen", () => {
  const pedidas = (s: { llamadas: { nombre: string }[] }, nombre: string) => s.llamadas.filter((l) => l.nombre === nombre).length;

  it("in before the screen: its first drawing holds the list and the answers, each asked once", async () => {
    const s = shell({ discos_fisicos: [FISICOS[0]], salud_disco: respuesta({ salud_pct: 11 }) });
    adelantar_lectura();
    await esperar();
    pintar();
    expect(screen.getAllByText("11 %").length).toBeGreaterThan(0);
    expect(screen.getByRole("button", { name: "Volver a leer" })).toHaveProperty("disabled", false);
    await esperar();
    expect([pedidas(s, "discos_fisicos"), pedidas(s, "salud_disco")]).toEqual([1, 1]);
  });

  it("still under way: the screen follows it", async () => {
    const lista = pendiente<PhysicalDisk[]>();
    const s = shell({ discos_fisicos: () => lista.p, salud_disco: respuesta({ salud_pct: 11 }) });
    adelantar_lectura();
    pintar();
    expect(screen.getByRole("button", { name: "Leyendo…" })).toHaveProperty("disabled", true);
    await act(async () => lista.listo([FISICOS[0]]));
    await screen.findAllByText("11 %");
    expect(screen.getByRole("button", { name: "Volver a leer" })).toHaveProperty("disabled", false);
    expect(pedidas(s, "discos_fisicos")).toBe(1);
  });

  it("failed before the screen: the failure shown, not asked again", async () => {
    const s = shell({ discos_fisicos: () => Promise.reject(new Error("Error: sin permiso")) });
    adelantar_lectura();
    await esperar();
    pintar();
    await esperar();
    expect(screen.getByRole("alert").textContent).toContain("No se pudieron leer los discos de la PC: sin permiso.");
    expect(pedidas(s, "discos_fisicos")).toBe(1);
  });
});

describe("charts below the table", () => {
  // A stand-in observer: the test says when the charts' place comes near the view.
  function observador() {
    const vistos: ((l: { isIntersecting: boolean }[]) => void)[] = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(f: (l: { isIntersecting: boolean }[]) => void) {
          vistos.push(f);
        }
        observe() {}
        disconnect() {}
      },
    );
    return { acercar: () => act(() => vistos.forEach((f) => f([{ isIntersecting: true }]))) };
  }
  afterEach(() => vi.unstubAllGlobals());
  const graficos = () => screen.queryByRole("region", { name: "Salud estimada" });

  it.each([
    ["scrolled near", false],
    ["a second after the list", true],
  ])("drawn once %s, a placeholder until then", async (_, por_tiempo) => {
    const o = observador();
    shell({ discos_fisicos: [FISICOS[0]], salud_disco: respuesta({ salud_pct: 11 }) });
    if (por_tiempo) vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    pintar();
    await act(async () => {
      for (let i = 0; i < 5; i++) await Promise.resolve();
    });
    expect(screen.getAllByTitle("Ver el detalle de este disco").length).toBe(1);
    expect(graficos()).toBeNull();
    expect(document.querySelector(".graficos-discos.por-dibujar")).not.toBeNull();
    if (por_tiempo) {
      await act(async () => void vi.advanceTimersByTime(999));
      expect(graficos()).toBeNull();
      await act(async () => void vi.advanceTimersByTime(1));
    } else {
      o.acercar();
    }
    expect(within(graficos()!).getByText("11 %")).toBeTruthy();
    expect(document.querySelector(".por-dibujar")).toBeNull();
  });
});

describe("below the glance table", () => {
  afterEach(() => vi.restoreAllMocks());

  // Only the table's card is tall: jsdom lays nothing out.
  const tabla_alta = () => {
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      return { bottom: this.getAttribute("aria-label") === "Todo de un vistazo" ? window.innerHeight + 400 : 0 } as DOMRect;
    });
    let cuadro: FrameRequestCallback | null = null;
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((f) => ((cuadro = f), 1));
    return () => cuadro;
  };

  it("a list that comes after the screen was drawn without one leaves the other drives in place", async () => {
    tabla_alta();
    const lista = pendiente<PhysicalDisk[]>();
    shell({ discos_fisicos: () => lista.p, salud_disco: respuesta({ salud_pct: 11 }) });
    pintar();
    await esperar();
    expect(screen.getByRole("region", { name: "Unidades virtuales y de red" })).toBeTruthy();
    await act(async () => lista.listo([FISICOS[0]]));
    expect(screen.getAllByTitle("Ver el detalle de este disco")).toHaveLength(1);
    expect(screen.getByRole("region", { name: "Unidades virtuales y de red" })).toBeTruthy();
  });

  it("when the table reaches the window's foot, the rest comes the frame after; back from a detail it is there at once", async () => {
    const cuadro_pedido = tabla_alta();
    shell({ discos_fisicos: [FISICOS[0]], salud_disco: respuesta({ salud_pct: 11 }) });
    adelantar_lectura();
    await esperar();
    pintar();
    const red = () => screen.queryByRole("region", { name: "Unidades virtuales y de red" });
    expect(within(screen.getAllByTitle("Ver el detalle de este disco")[0]).getByText("11 %")).toBeTruthy();
    expect(document.querySelector(".tarjetas-discos")).toBeNull();
    expect(red()).toBeNull();
    act(() => cuadro_pedido()!(0));
    expect(document.querySelectorAll(".tarjetas-discos .disco .cifras-disco")).toHaveLength(1);
    expect(red()).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Salud, propiedades y velocidad" }));
    fireEvent.click(await screen.findByRole("button", { name: "Todos los discos" }));
    // The list's place is restored in the next frame: the cards must be there for it.
    expect(document.querySelectorAll(".tarjetas-discos .disco")).toHaveLength(1);
  });
});

describe("live temperatures", () => {
  beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
  it("every 5 s while visible, skipped while hidden, without rebuilding the list or the health", async () => {
    const lecturas: number[][] = [];
    const s = shell({
      discos_fisicos: [FISICOS[0], disco({ numero: 7 })],
      salud_disco: ({ numero }: { numero: number }) => respuesta({ temperatura: numero === 0 ? 40 : 30, temperatura_aviso: null }),
      temperaturas_ahora: ({ numeros }: { numeros: number[] }) => (lecturas.push(numeros), [[0, 47], [7, null]]),
    });
    pintar();
    await screen.findAllByText("40 °C");
    const oculto = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(lecturas).toEqual([]);
    oculto.mockReturnValue(false);
    await act(async () => void (await vi.advanceTimersByTimeAsync(5000)));
    expect(lecturas).toEqual([[0, 7]]);
    expect((await screen.findAllByText("47 °C")).length).toBeGreaterThan(0);
    // A null reading keeps what was there.
    expect(screen.getAllByText("30 °C").length).toBeGreaterThan(0);
    expect(s.nombres().filter((n) => n === "discos_fisicos" || n === "salud_disco")).toEqual(["discos_fisicos", "salud_disco", "salud_disco"]);
    oculto.mockRestore();
  });
});

describe("disk detail", () => {
  it.each([
    ["no earlier reading", { anterior: null, empeoro: [] }, null],
    ["no change", { anterior: 1_700_000_000, empeoro: [] }, /^Sin cambios desde la lectura del \d\d\/\d\d\/23 \d\d:\d\d\. /],
    ["worse", { anterior: 1_700_000_000, empeoro: ["más sectores", "más calor"] }, /^Empeoró desde la lectura del .*: más sectores, más calor\. Haz una copia/],
  ])("history note: %s", async (_n, r, texto) => {
    shell({ discos_fisicos: [FISICOS[0]], salud_disco: respuesta({}, r as Partial<DiskHealthResult>), ahorro_pcie: false, avisos_desde: 0 });
    pintar();
    fireEvent.click(await screen.findByRole("button", { name: "Salud, propiedades y velocidad" }));
    await screen.findByRole("button", { name: "Todos los discos" });
    const nota = document.querySelector(".nota-historia");
    if (texto === null) expect(nota).toBeNull();
    else expect(nota?.textContent).toMatch(texto);
  });

  it("the plan of a failing NVMe disk: marks kept under its serial, the PCIe switch marks energia", async () => {
    const s = shell({
      discos_fisicos: [FISICOS[0]],
      salud_disco: respuesta({ estado: "falla" }, { errores: [evento(1)] }),
      ahorro_pcie: ({ activar }: { activar: boolean | null }) => (activar === null ? true : activar),
      avisos_desde: 2,
    });
    pintar();
    fireEvent.click(await screen.findByRole("button", { name: "Salud, propiedades y velocidad" }));
    await screen.findByText("Este disco está fallando: haz esto en orden");
    fireEvent.click(await screen.findByRole("button", { name: "Apagar el ahorro" }));
    await screen.findByRole("button", { name: "Volver a activarlo" });
    expect(s.llamadas.filter((l) => l.nombre === "ahorro_pcie").map((l) => l.args)).toEqual([{ activar: null }, { activar: false }]);
    const guardadas = JSON.parse(localStorage.getItem("quorvane.plan.S64DNX0R123456")!);
    expect(Object.keys(guardadas)).toEqual(["energia"]);
    // The first repair mark asks for the warnings since then.
    await screen.findByText(/Windows avisó 2 problemas más de este disco/);
    expect(s.llamadas.find((l) => l.nombre === "avisos_desde")!.args).toEqual({ numero: 0, desde: guardadas.energia });
  });

  it.each([
    ["a clean copy marks the step done", [], "Copia lista", ["copia"]],
    ["a copy that left a link out leaves the step open", ["C:\\Users\\Ana\\Documents\\Mi música"], "Copia incompleta", []],
  ])("the plan's backup step opens the backup dialog; %s", async (_n, enlaces, titulo, hechos) => {
    const s = shell({
      discos_fisicos: [FISICOS[0]],
      salud_disco: respuesta({ estado: "falla" }, { errores: [evento(1)] }),
      ahorro_pcie: true,
      avisos_desde: 0,
      carpetas_usuario: [{ clave: "Personal", nombre: "Documentos", ruta: "C:\\Users\\Ana\\Documents", bytes: 40, archivos: 2, en_la_nube: 0 }],
      copia_seguridad: { copiados: 2, bytes: 100, fallidos: enlaces, omitidos_nube: 0, carpeta: "D:\\Quorvane - copia de seguridad\\2026-11-27 13-10", cancelado: false, sin_seguir: enlaces },
    });
    pintar();
    fireEvent.click(await screen.findByRole("button", { name: "Salud, propiedades y velocidad" }));
    await screen.findByText("Este disco está fallando: haz esto en orden");
    expect(screen.getByRole("button", { name: "Copia de seguridad de Windows" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Hacer la copia" }));
    fireEvent.click(await screen.findByRole("button", { name: /^Copiar 40 bytes a Z:$/ }));
    await screen.findByRole("dialog", { name: titulo });
    expect(s.llamadas.find((l) => l.nombre === "copia_seguridad")!.args).toEqual({ carpetas: ["C:\\Users\\Ana\\Documents"], destino: "Z:" });
    expect(Object.keys(JSON.parse(localStorage.getItem("quorvane.plan.S64DNX0R123456") ?? "{}"))).toEqual(hechos);
  });

  it.each([
    [0, false],
    [1, true],
  ])("a healthy disk with %i warnings shows a plan: %s", async (n, plan) => {
    shell({ discos_fisicos: [FISICOS[0]], salud_disco: respuesta({ estado: "bien" }, { errores: Array.from({ length: n }, (_, i) => evento(i)) }), ahorro_pcie: false, avisos_desde: 0 });
    pintar();
    fireEvent.click(await screen.findByRole("button", { name: "Salud, propiedades y velocidad" }));
    await screen.findByRole("button", { name: "Todos los discos" });
    expect(screen.queryByRole("region", { name: "Plan de acción" }) !== null).toBe(plan);
  });
});

const RESULTADO: SpeedTestAnswer = {
  velocidad: {
    letra: "C:", disco: 0, clase: "SSD NVMe PCIe 3.0", clase_en: "PCIe 3.0 NVMe SSD", mb_prueba: 512, escritura_secuencial: 2000,
    lectura_secuencial: 3000, lectura_aleatoria_4k: 50, iops_4k: 12800, tipica_secuencial: 3000, tipica_4k: 50, pct_secuencial: 100,
    pct_4k: 100, segundos: 9, archivo_temporal: "", nota: "Normal.", nota_en: "Normal.",
  },
  diagnostico: null,
};
const diagnostico = (n: number): SlownessDiagnosis => ({
  letra: "C:", disco: 0, modelo: "", con_prueba: false, causa: "sin_prueba", veredicto: "Sin prueba", veredicto_en: "", causa_probable: "",
  causa_probable_en: "", condiciones_ok: true, condiciones: [], procesos: [], nota_procesos: "", nota_procesos_en: "", recomendaciones: [],
  muestras: Array.from({ length: n }, (_, i) => ({ t: i, fase: "antes", disco_lectura_mb_s: 1, disco_escritura_mb_s: 0, activo_pct: 0, cola: 0, otros_mb_s: 0, cpu_pct: 0, temperatura: null })),
});

describe("speed test card", () => {
  const d = FISICOS[0];
  it("a failing disk needs Medir igual; 1 GB doubles to 2,0 GB in the help line", async () => {
    shell({});
    render(<SpeedTestCard disco={d} fallando />);
    const medir = screen.getByRole("button", { name: /Medir velocidad de C:/ });
    expect(medir).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Medir igual" }));
    expect(screen.getByRole("button", { name: /Medir velocidad de C:/ })).toHaveProperty("disabled", false);
    fireEvent.click(screen.getByRole("button", { name: "1,0 GB" }));
    expect(screen.getByText(/usa por un momento 2,0 GB de espacio libre/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "256 MB" }));
    expect(screen.getByText(/usa por un momento 512 MB de espacio libre/)).toBeTruthy();
  });

  it("another disk's running test disables this one; the result shows the day it arrived", async () => {
    const fin = pendiente<SpeedTestAnswer>();
    const s = shell({ medir_velocidad: () => fin.p, cancelar_velocidad: null });
    const otro = disco({ numero: 9, particiones: [{ ...d.particiones[1], letra: "D:" }] });
    const { rerender } = render(<SpeedTestCard disco={otro} fallando={false} />);
    fireEvent.click(screen.getByRole("button", { name: /Medir velocidad de D:/ }));
    await esperar();
    expect(screen.getByRole("button", { name: "Cancelar" })).toBeTruthy();
    s.emitir("avance-velocidad", { fase: "lectura_secuencial", pct: 40 });
    await esperar();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("40");
    s.emitir("avance-velocidad", { fase: "limpiando" });
    await esperar();
    expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBeNull();
    rerender(<SpeedTestCard disco={d} fallando={false} key="c" />);
    expect(screen.getByText("Hay una prueba de velocidad en curso en D:.")).toBeTruthy();
    expect(screen.getByRole("button", { name: /Medir velocidad de C:/ })).toHaveProperty("disabled", true);
    rerender(<SpeedTestCard disco={otro} fallando={false} key="d" />);
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 4, 12));
    await act(async () => fin.listo({ ...RESULTADO, velocidad: { ...RESULTADO.velocidad, letra: "D:" } }));
    vi.setSystemTime(new Date(2026, 5, 9, 12));
    rerender(<SpeedTestCard disco={otro} fallando={false} key="d2" />);
    expect(screen.getByText(/Medido el 04\/03\/26\./)).toBeTruthy();
    const marca = document.querySelector(".pista-marca")!;
    expect(Number(marca.getAttribute("data-marca"))).toBeCloseTo(1 / 1.08, 6);
    vi.useRealTimers();
  });

  it("a failed test shows its text as received and the buttons come back", async () => {
    shell({ medir_velocidad: () => Promise.reject(new Error("cancelado")) });
    render(<SpeedTestCard disco={d} fallando={false} />);
    fireEvent.click(screen.getByRole("button", { name: /Medir velocidad de C:/ }));
    expect((await screen.findByRole("alert")).textContent).toBe("cancelado");
    expect(screen.getByRole("button", { name: /Medir velocidad de C:/ })).toHaveProperty("disabled", false);
  });

  it.each([
    [2, false],
    [3, true],
  ])("a diagnosis with %i samples draws a chart: %s", async (n, grafico) => {
    shell({ diagnosticar_disco: diagnostico(n) });
    render(<SpeedTestCard disco={d} fallando={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Revisar sin medir" }));
    await screen.findByText("Diagnóstico del disco");
    expect(screen.queryByRole("img", { name: "Segundo a segundo" }) !== null).toBe(grafico);
    expect(screen.queryByText("Qué hacer")).toBeNull();
  });

  it("a quiet disk's chart (1 MB/s at most) labels its lines 0, 0,5 and 1", async () => {
    shell({ diagnosticar_disco: diagnostico(3) });
    render(<SpeedTestCard disco={d} fallando={false} />);
    fireEvent.click(screen.getByRole("button", { name: "Revisar sin medir" }));
    const grafico = await screen.findByRole("img", { name: "Segundo a segundo" });
    const ejes = Array.from(grafico.querySelectorAll("g text.eje"), (e) => e.textContent);
    expect(ejes).toEqual(["0", "0,5", "1"]);
  });

  it("a disk without a lettered volume shows no card", () => {
    shell({});
    const { container } = render(<SpeedTestCard disco={disco({ particiones: [] })} fallando={false} />);
    expect(container.innerHTML).toBe("");
  });
});
