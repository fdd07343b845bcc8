import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import type { PhysicalDisk } from "../../cliente/tipos_salud";
import { MarcoDePrueba, estados_operacion } from "../discos/marco-de-prueba";
import { unidad } from "../discos/prueba-discos";
import { DialogoMudanza } from "./Mudanza";

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
  estados_operacion.length = 0;
});

function pendiente<T>() {
  let listo!: (v: T) => void;
  let falla!: (e: unknown) => void;
  const p = new Promise<T>((a, b) => ((listo = a), (falla = b)));
  return { p, listo, falla };
}
const esperar = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));
const GB = 1024 ** 3;
const fisico = (numero: number, letra: string, modelo: string) => ({ numero, modelo, tamano: 2000 * GB, es_sistema: false, particiones: [{ numero: 1, letra }] }) as unknown as PhysicalDisk;
const carpeta = (nombre: string, bytes: number) => ({ ruta: `D:\\${nombre}`, nombre, tipo: "carpeta", bytes, archivos: 3, en_la_nube: 0, solo_copiar: false });
const paso = (nombre: string, estado: string) => ({
  ruta: `D:\\${nombre}`,
  nombre,
  destino: `E:\\Quorvane - mudanza\\D - ${nombre}`,
  estado,
  archivos: 1,
  bytes: GB,
  en_la_nube: 0,
  fallidos: [],
  cuantos_fallidos: 0,
  sin_borrar: 0,
  acceso: "",
  mensaje: "",
});
const EVENTOS = ["avance-accion", "detalle-mover", "detalle-mudanza"];

describe("new-disk move dialog", () => {
  it("from a failing disk: copy chosen and recommended, events heard only while the move runs, one stop, and Seguir sends only the unfinished", async () => {
    const corridas: ReturnType<typeof pendiente<unknown>>[] = [];
    const s = shell_falso({
      discos_fisicos: [fisico(1, "D:", "ST2000DM008"), fisico(2, "E:", "CT1000MX500SSD1")],
      mudanza_opciones: { carpetas: [carpeta("A", GB), carpeta("B", GB), carpeta("C", GB), carpeta("Vacía", 0)], es_sistema: false, unidades: ["D:"] },
      mudanza_pasar: () => {
        corridas.push(pendiente());
        return corridas[corridas.length - 1].p;
      },
      pausar_mover: null,
      cancelar_accion: null,
    });
    const quitar = vi.fn();
    render(
      <MarcoDePrueba>
        <DialogoMudanza origen={1} fallando unidades={[unidad("D:", 1000 * GB, 10 * GB), unidad("E:", 1000 * GB, 900 * GB)]} quitar={quitar} id={7} />
      </MarcoDePrueba>,
    );
    await esperar();
    expect((screen.getByRole("radio", { name: /ST2000DM008/ }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("radio", { name: /Disco E:/ }));
    fireEvent.click(screen.getByRole("button", { name: "Siguiente" }));
    await esperar();
    expect(s.llamadas.filter((l) => l.nombre === "mudanza_opciones").map((l) => l.args)).toEqual([{ numero: 1 }]);
    expect((screen.getByRole("checkbox", { name: /Vacía/ }) as HTMLInputElement).checked).toBe(false);
    screen.getByText(/^Entra: Disco E: tiene/);
    fireEvent.click(screen.getByRole("button", { name: "Siguiente" }));
    expect((screen.getByRole("radio", { name: /^Copiar · recomendado/ }) as HTMLInputElement).checked).toBe(true);
    expect(EVENTOS.map(s.suscritos)).toEqual([0, 0, 0]);

    fireEvent.click(screen.getByRole("button", { name: "Copiar 3,0 GB a E:" }));
    await esperar();
    expect(s.llamadas.find((l) => l.nombre === "mudanza_pasar")!.args).toEqual({ carpetas: ["D:\\A", "D:\\B", "D:\\C"], destino: "E:", modo: "copiar" });
    expect(EVENTOS.map(s.suscritos)).toEqual([1, 1, 1]);
    // Running, the dialog cannot be closed: Escape and a Cerrar do nothing.
    fireEvent.keyDown(document, { key: "Escape" });
    expect(quitar).not.toHaveBeenCalled();
    act(() => {
      s.emitir("detalle-mudanza", { n: 1, total: 3, nombre: "D - B", bytes_antes: GB });
      s.emitir("detalle-mover", { origen: "D:\\B", destino: "E:\\Quorvane - mudanza\\D - B", fase: "copiando", bytes_retomados: 0, archivos_retomados: 0 });
      s.emitir("avance-accion", { hechos: 1, total: 3, bytes: GB / 2, bytes_total: GB, actual: "D:\\B\\x", tipica: 0, disco: "E:" });
    });
    screen.getByRole("heading", { name: "Carpeta 2 de 3: D - B" });
    expect(estados_operacion.at(-1)).toEqual({ titulo: "Pasando D - B al disco nuevo", fraccion: 0.5, falta: undefined, listo: false });

    fireEvent.click(screen.getByRole("button", { name: "Pausar o cancelar" }));
    fireEvent.click(screen.getByRole("button", { name: /^Pausar y seguir después/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Pausar y seguir después/ }));
    fireEvent.click(screen.getByRole("button", { name: /^Cancelar esta carpeta/ }));
    await esperar();
    expect(s.nombres().filter((n) => n === "pausar_mover" || n === "cancelar_accion")).toEqual(["pausar_mover"]);
    // The folder on screen, as the program numbered it.
    expect(s.llamadas.find((l) => l.nombre === "pausar_mover")!.args).toEqual({ carpeta: 1 });
    expect((screen.getByRole("button", { name: "Deteniendo…" }) as HTMLButtonElement).disabled).toBe(true);

    await act(async () => corridas[0].listo({ modo: "copiar", carpeta: "E:\\Quorvane - mudanza", pasos: [paso("A", "hecho"), paso("B", "pausado"), paso("C", "pendiente")], cancelado: false, pausado: true, accion: null }));
    await esperar();
    expect(EVENTOS.map(s.suscritos)).toEqual([0, 0, 0]);
    screen.getByRole("heading", { name: "En pausa" });
    fireEvent.click(screen.getByRole("button", { name: "Seguir (2)" }));
    await esperar();
    expect(s.llamadas.filter((l) => l.nombre === "mudanza_pasar").map((l) => l.args)[1]).toEqual({ carpetas: ["D:\\B", "D:\\C"], destino: "E:", modo: "copiar" });
    await act(async () => corridas[1].falla(new Error("Error: Ese disco no está conectado.")));
    await esperar();
    // The earlier result stays, the error is shown without its prefix.
    expect(screen.getByRole("alert").textContent).toBe("Ese disco no está conectado.");
    expect(screen.getAllByText(/^(Listo|En pausa|Pendiente)$/, { selector: ".insignia-mudanza" }).map((x) => x.textContent)).toEqual(["Listo", "En pausa", "Pendiente"]);
    fireEvent.click(screen.getByRole("button", { name: "Cerrar" }));
    expect(quitar).toHaveBeenCalledTimes(1);
  });

  it("a failed disk list falls back to one choice per local drive, numbered by place, asked for its options", async () => {
    const opciones = pendiente<unknown>();
    const s = shell_falso({ discos_fisicos: () => Promise.reject(new Error("sin acceso")), mudanza_opciones: () => opciones.p });
    const vista = render(
      <MarcoDePrueba>
        <DialogoMudanza unidades={[unidad("C:", 100 * GB, 50 * GB), unidad("E:", 100 * GB, 90 * GB), unidad("Z:", 100 * GB, 90 * GB, "red")]} quitar={() => undefined} id={1} />
      </MarcoDePrueba>,
    );
    await esperar();
    expect(screen.getAllByRole("radio").map((r) => r.closest("label")!.textContent)).toEqual([" Disco C: C: · 100 GB · tiene el sistema", " Disco E: E: · 100 GB"]);
    screen.getByText("Elige primero el disco de origen.");
    fireEvent.click(screen.getAllByRole("radio")[0]);
    fireEvent.click(screen.getByRole("group", { name: "Disco nuevo" }).querySelector("input")!);
    fireEvent.click(screen.getByRole("button", { name: "Siguiente" }));
    await esperar();
    await act(async () => opciones.listo({ carpetas: [], es_sistema: false, unidades: [] }));
    screen.getByText("Este disco no tiene carpetas tuyas para pasar: sólo tiene el sistema y programas, que se reinstalan.");
    expect(s.llamadas.filter((l) => l.nombre === "mudanza_opciones").map((l) => l.args)).toEqual([{ numero: 0 }]);
    vista.unmount();
  });
  it("a move the history holds as interrupted is offered as such and goes on to its own drive in move mode", async () => {
    const entrada = (id: number, extra: object) => ({
      id,
      fecha: 0,
      titulo: "",
      tipo: "mudanza",
      items: [{ ruta: "D:\\Fotos", bytes: 2 * GB, destino: "F:\\Quorvane - mudanza\\D - Fotos" }, { ruta: "D:\\Cartas", bytes: GB, destino: "F:\\Quorvane - mudanza\\D - Cartas" }],
      bytes: 3 * GB,
      fallidos: [],
      deshecha: false,
      se_puede_deshacer: true,
      regla: "",
      ...extra,
    });
    const corrida = pendiente<unknown>();
    const s = shell_falso({
      discos_fisicos: [fisico(1, "D:", "ST2000DM008"), fisico(2, "E:", "CT1000MX500SSD1")],
      historial: [entrada(1, { interrumpida: true }), entrada(2, {}), entrada(3, { interrumpida: true, deshecha: true }), entrada(4, { interrumpida: true, tipo: "archivar" })],
      mudanza_pasar: () => corrida.p,
    });
    render(
      <MarcoDePrueba>
        <DialogoMudanza origen={1} fallando unidades={[unidad("D:", 1000 * GB, 10 * GB), unidad("E:", 1000 * GB, 900 * GB)]} quitar={() => undefined} id={3} />
      </MarcoDePrueba>,
    );
    await esperar();
    const botones = screen.getAllByRole("button", { name: "Se interrumpió: Seguir" });
    expect(botones).toHaveLength(1);
    screen.getByText("Fotos, Cartas");
    fireEvent.click(botones[0]);
    await esperar();
    // Opened from a failing disk (copy chosen), the interrupted move still goes on as a move.
    expect(s.llamadas.filter((l) => l.nombre === "mudanza_pasar").map((l) => l.args)).toEqual([{ carpetas: ["D:\\Fotos", "D:\\Cartas"], destino: "F:", modo: "mover" }]);
    screen.getByRole("heading", { name: "Empezando…" });
    await act(async () => corrida.listo({ modo: "mover", carpeta: "F:\\Quorvane - mudanza", pasos: [paso("Fotos", "hecho"), paso("Cartas", "hecho")], cancelado: false, pausado: false, accion: null }));
    screen.getByRole("heading", { name: "Listo: 2 de 2 carpetas" });
  });
});
