import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState, type ReactNode } from "react";
import { poner_shell } from "../../cliente/puente";
import { shell_falso } from "../../prueba-shell";
import { hallazgo, item } from "../../prueba-hallazgos";
import { ContextoMarco, type ConstructorPanel, type Marco } from "../../marco/contexto";
import type { Accion, Disco, Hallazgo, Resumen } from "../../cliente/tipos";
import { PantallaSugerencias } from "./Sugerencias";
import { PantallaHistorial } from "./Historial";
import { DialogoAplicar, DialogoPlan } from "./Dialogos";

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
});

const GB = 1024 ** 3;
const MB = 1024 ** 2;

function disco(letra: string, parte: Partial<Disco> = {}): Disco {
  return { letra, raiz: letra + "\\", etiqueta: "", sistema_archivos: "NTFS", total: 500 * GB, libre: 100 * GB, es_sistema: false, clase: "fijo", medio: "SSD", ...parte };
}
function resumen(hallazgos: Hallazgo[], discos = [disco("C:", { es_sistema: true }), disco("D:")]): Resumen {
  return { hallazgos, raices: [], discos, archivos: 10, bytes: GB, carpetas: 1, segundos: 5, fecha: 1 };
}

// The frame's part: it holds the summary, replaces findings as the shell does
// and records what reaches the done handler.
const hechos: unknown[][] = [];
function Marco_({ inicial, solo_mirar = false, children }: { inicial: Resumen; solo_mirar?: boolean; children?: (r: Resumen) => ReactNode }) {
  const [r, setR] = useState(inicial);
  const [paneles, setPaneles] = useState<{ id: number; nodo: ReactNode }[]>([]);
  const [m] = useState(() => {
    let siguiente = 1;
    return {
      open_background_operation(c: ConstructorPanel) {
        const id = siguiente++;
        setPaneles((p) => [...p, { id, nodo: c(() => setPaneles((q) => q.filter((x) => x.id !== id)), id) }]);
        return id;
      },
      show_unfinished_operation: () => false,
      publish_operation_state: () => undefined,
      ocultar_operacion: () => undefined,
      report_action_result: (...a: unknown[]) => void hechos.push(a),
      replace_finding: (h: Hallazgo | null, id: string) =>
        setR((x) => ({ ...x, hallazgos: x.hallazgos.map((y) => (y.id === id ? h : y)).filter((y): y is Hallazgo => !!y && (y.items.length > 0 || y.pospuestos.length > 0)) })),
      undo_entry: (id: number) => void hechos.push(["deshacer", id]),
      navigate_to: () => undefined,
      request_analysis: () => undefined,
      mostrar_aviso: () => undefined,
    } as unknown as Marco;
  });
  return (
    <ContextoMarco.Provider value={m}>
      {children ? children(r) : <PantallaSugerencias resultado={r} solo_mirar={solo_mirar} anteriores={null} volver={() => undefined} />}
      {paneles.map((p) => (
        <div key={p.id}>{p.nodo}</div>
      ))}
    </ContextoMarco.Provider>
  );
}
const pintar = (hallazgos: Hallazgo[], opciones: { solo_mirar?: boolean; discos?: Disco[] } = {}) => render(<Marco_ inicial={resumen(hallazgos, opciones.discos)} solo_mirar={opciones.solo_mirar} />);
const tarjeta = (titulo: string) => screen.getByRole("article", { name: titulo });
const muchos = (n: number, letra = "C") => Array.from({ length: n }, (_, i) => item(`${letra}:\\d\\f${i}.tmp`, (i + 1) * 1000));

describe("suggestions screen", () => {
  it("a drive filter keeps the cards with items there, shows only those, and cuts the plan", async () => {
    shell_falso({ sensor_almacenamiento: null });
    pintar([hallazgo({ id: "a", titulo: "Temporales", items: [item("C:\\t1", GB), item("D:\\t2", 2 * GB)] }), hallazgo({ id: "b", titulo: "Solo C", items: [item("C:\\x", GB)] })]);
    expect(screen.getByRole("button", { name: "Liberar 4,0 GB con un botón" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: /^Disco D:/ }));
    expect(screen.queryByRole("article", { name: "Solo C" })).toBeNull();
    expect(within(tarjeta("Temporales")).getByText(/2,0 GB · 1 elemento/)).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Liberar 2,0 GB con un botón" })).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    await waitFor(() => expect(screen.getByRole("article", { name: "Solo C" })).toBeInTheDocument());
  });

  // Look-only: which main buttons stay usable.
  it.each([
    ["papelera", true],
    ["mover", true],
    ["sistema", true],
    ["abrir", false],
    ["config", false],
    ["copiar_comando", false],
  ])("look-only: the %s button disabled %s; no plan button", (accion, deshabilitado) => {
    shell_falso({ sensor_almacenamiento: null });
    pintar([hallazgo({ id: "h", titulo: "H", accion, boton: "Hazlo", items: [item("C:\\a", GB)] })], { solo_mirar: true });
    const b = within(tarjeta("H")).getByRole("button", { name: "Hazlo" });
    expect(b.hasAttribute("disabled")).toBe(deshabilitado);
    expect(screen.queryByRole("button", { name: /con un botón/ })).toBeNull();
    expect(within(tarjeta("H")).getByRole("button", { name: "Copiar" })).toBeEnabled();
  });

  it.each([
    ["all chosen", "seguro", 450, false, "y 50 más, que no se muestran: están incluidos porque elegiste todo"],
    ["some chosen below the cut", "seguro", 402, true, "y 2 más, que no se muestran: 2 de ellos están incluidos"],
    ["none chosen", "revisar", 450, false, 'y 50 más, que no se muestran: no se incluyen salvo que uses "Seleccionar todo"'],
  ])("the 400-row cap, %s", (_, riesgo, n, quitar_uno, texto) => {
    shell_falso({ sensor_almacenamiento: null });
    pintar([hallazgo({ id: "h", titulo: "H", riesgo, items: muchos(n) })]);
    const t = tarjeta("H");
    fireEvent.click(within(t).getByRole("button", { name: `Ver ${n} elementos` }));
    const cajas = within(t).getAllByRole("checkbox", { name: /^Elegir/ });
    expect(cajas).toHaveLength(400);
    if (quitar_uno) fireEvent.click(cajas[0]);
    expect(within(t).getByText(texto)).toBeInTheDocument();
  });

  it("a review finding opens with nothing chosen: its button opens the list and the hint", () => {
    const s = shell_falso({ sensor_almacenamiento: null });
    pintar([hallazgo({ id: "h", titulo: "H", riesgo: "revisar", items: [item("C:\\a", 1), item("C:\\b", 2)] })]);
    fireEvent.click(within(tarjeta("H")).getByRole("button", { name: "Mandar a la papelera" }));
    expect(screen.getByText(/^Marca los elementos que quieres incluir/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("checkbox", { name: "Elegir a" }));
    expect(within(tarjeta("H")).getByRole("button", { name: "Mandar a la papelera (1)" })).toBeInTheDocument();
    expect(s.nombres()).not.toContain("aplicar");
  });

  it("with nothing chosen No me interesa is not a greyed dead end: it opens the list and says to mark first", () => {
    shell_falso({ sensor_almacenamiento: null });
    pintar([hallazgo({ id: "h", titulo: "H", riesgo: "revisar", items: [item("C:\\a", 1), item("C:\\b", 2)] })]);
    const boton = within(tarjeta("H")).getByRole("button", { name: "No me interesa" });
    expect(boton).toBeEnabled();
    expect(boton).toHaveAttribute("title", "Primero marca en la lista lo que no te interesa");
    fireEvent.click(boton);
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(/^Marca en la lista lo que no te interesa/);
    fireEvent.click(screen.getByRole("checkbox", { name: "Elegir a" }));
    fireEvent.click(boton);
    expect(screen.getByRole("menu", { name: "Posponer" })).toBeInTheDocument();
  });

  it("postponing sends the chosen paths and the time; the last item leaves, the postponed section keeps it", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    vi.setSystemTime(new Date(2026, 5, 10, 18, 0, 0));
    const h = hallazgo({ id: "h", titulo: "Temporales", items: [item("C:\\a", MB)] });
    const s = shell_falso({ sensor_almacenamiento: null, descartar: (a: { hasta: number }) => ({ ...h, items: [], pospuestos: [{ ...h.items[0], hasta: a.hasta }] }) });
    pintar([h]);
    fireEvent.click(within(tarjeta("Temporales")).getByRole("button", { name: "No me interesa" }));
    fireEvent.click(screen.getByRole("menuitem", { name: /^Para siempre/ }));
    await waitFor(() => expect(screen.queryByRole("article", { name: "Temporales" })).toBeNull());
    expect(s.llamadas.find((l) => l.nombre === "descartar")?.args).toEqual({ id: "h", rutas: ["C:\\a"], hasta: 4102444800 });
    const p = screen.getByRole("region", { name: "No te interesan por ahora" });
    fireEvent.click(within(p).getByRole("button", { name: "Ver" }));
    expect(within(p).getByText("Para siempre")).toBeInTheDocument();
  });

  it("a finding answered as null leaves; a late answer after the card is gone is dropped", async () => {
    let responder: (v: unknown) => void = () => undefined;
    shell_falso({ sensor_almacenamiento: null, descartar: () => new Promise((r) => (responder = r)) });
    const { unmount } = pintar([hallazgo({ id: "h", titulo: "H", items: [item("C:\\a", 1)] })]);
    fireEvent.click(within(tarjeta("H")).getByRole("button", { name: "No me interesa" }));
    fireEvent.click(screen.getByRole("menuitem", { name: /^Por hoy/ }));
    unmount();
    await act(async () => responder(null));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("versions chips choose their items; duplicates keep a copy through Conservar ésta", async () => {
    const dup = hallazgo({ id: "r", regla: "repetidos", titulo: "Repetidos", riesgo: "revisar", items: [item("D:\\b\\a.jpg", 5, { original: "D:\\a.jpg" }), item("D:\\c\\a.jpg", 5, { original: "D:\\a.jpg" })] });
    const s = shell_falso({ sensor_almacenamiento: null, elegir_conservada: () => ({ ...dup, items: [item("D:\\a.jpg", 5, { original: "D:\\b\\a.jpg" }), dup.items[1]] }) });
    pintar([dup, hallazgo({ id: "v", regla: "versiones", titulo: "Versiones", riesgo: "revisar", items: [item("D:\\v1", 1, { ultima_de: 1 }), item("D:\\v2", 2)] })]);
    const v = tarjeta("Versiones");
    fireEvent.click(within(v).getByRole("button", { name: /^Una por semana/ }));
    expect(within(v).getByRole("button", { name: "Mandar a la papelera (1)" })).toBeInTheDocument();
    const r = tarjeta("Repetidos");
    fireEvent.click(within(r).getByRole("button", { name: "Ver 2 elementos" }));
    expect(within(r).getByText("D:\\a.jpg")).toBeInTheDocument();
    fireEvent.click(within(r).getAllByRole("button", { name: "Conservar ésta" })[0]);
    await waitFor(() => expect(within(r).getByText("D:\\b\\a.jpg")).toBeInTheDocument());
    expect(s.llamadas.find((l) => l.nombre === "elegir_conservada")?.args).toEqual({ id: "r", actual: "D:\\a.jpg", nueva: "D:\\b\\a.jpg" });
  });

  it("names and notes from the analysis are text, never markup; the detail splits at its headings", () => {
    shell_falso({ sensor_almacenamiento: null });
    const raro = "<img src=x onerror=alert(1)>\u202Eגדול\u0301";
    pintar([hallazgo({ id: "h", titulo: raro, explicacion: "<script>x()</script>", detalle: "Qué es: <b>nada</b>. Riesgo real: bajo", items: [item(`C:\\${"n".repeat(65535)}`, 1, { que_es: "<i>q</i>" })] })]);
    const t = tarjeta(raro);
    expect(t.querySelector("img, script, b:not(:empty) b, i")).toBeNull();
    expect(within(t).getByText("<script>x()</script>")).toBeInTheDocument();
    fireEvent.click(within(t).getByRole("button", { name: "Más detalle y riesgo" }));
    const negritas = [...t.querySelectorAll(".detalle b")].map((b) => b.textContent);
    expect(negritas).toEqual(["Qué es: ", "Riesgo real: "]);
    expect(within(t).getByText("<b>nada</b>.")).toBeInTheDocument();
  });

  it("a finding of 50,000 items draws 400 rows", () => {
    shell_falso({ sensor_almacenamiento: null });
    pintar([hallazgo({ id: "h", titulo: "H", items: muchos(50_000) })]);
    fireEvent.click(within(tarjeta("H")).getByRole("button", { name: "Ver 50.000 elementos" }));
    expect(tarjeta("H").querySelectorAll("tbody tr")).toHaveLength(400);
  });
});

describe("confirmation dialog", () => {
  const abrir = (h: Hallazgo, discos: Disco[] = [disco("C:", { es_sistema: true })]) => {
    const boton = document.createElement("button");
    document.body.append(boton);
    boton.focus();
    return render(
      <Marco_ inicial={resumen([h])}>
        {() => <DialogoAplicar h={h} rutas={h.items.map((x) => x.ruta)} tam={h.items.reduce((s, x) => s + x.local, 0)} discos={discos} quitar={() => undefined} id={1} />}
      </Marco_>,
    );
  };
  const confirmar = () => screen.getAllByRole("button").at(-1)!;

  it.each([
    ["papelera, safe", hallazgo({ id: "a", items: [item("C:\\a", 1)] }), false],
    ["vaciar", hallazgo({ id: "a", accion: "vaciar", boton: "Vaciar", items: [item("C:\\a", 1)] }), true],
    ["comando_contenedor", hallazgo({ id: "a", accion: "comando_contenedor", items: [item("docker", 1, { que_es: "docker image prune -f" })] }), true],
  ])("%s: danger and focus", async (_, h, peligro) => {
    shell_falso({ tam_papelera: [5 * GB, 3] });
    abrir(h);
    await waitFor(() => expect(document.activeElement?.textContent).toBe(peligro ? "Cancelar" : confirmar().textContent));
    expect(confirmar().classList.contains("peligro")).toBe(peligro);
  });

  it("Borrar para siempre turns the button dangerous, moves the focus to Cancelar and sends definitivo", async () => {
    const s = shell_falso({ aplicar: { resultado: { hechos: 1, bytes: 1, fallidos: [], accion: null }, hallazgo: null } });
    abrir(hallazgo({ id: "a", items: [item("C:\\a", 1)] }));
    fireEvent.click(screen.getByRole("radio", { name: /Borrar para siempre/ }));
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Cancelar"));
    expect(confirmar()).toHaveClass("peligro");
    fireEvent.click(confirmar());
    await waitFor(() => expect(s.nombres()).toContain("aplicar"));
    expect(s.llamadas.find((l) => l.nombre === "aplicar")!.args).toEqual({ id: "a", rutas: ["C:\\a"], destino: null, definitivo: true });
  });

  it.each([" volume prune", " system prune"])("a command with%s keeps the button disabled until the box is ticked", async (orden) => {
    const s = shell_falso({ aplicar: { resultado: { hechos: 1, bytes: 1, fallidos: [], accion: null }, hallazgo: null } });
    abrir(hallazgo({ id: "a", accion: "comando_contenedor", boton: "Limpiar", items: [item("docker", 1, { que_es: `docker${orden} -f` })] }));
    expect(screen.getByRole("button", { name: "Limpiar" })).toBeDisabled();
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByRole("button", { name: "Limpiar" }));
    await waitFor(() => expect(s.llamadas.find((l) => l.nombre === "aplicar")?.args.definitivo).toBe(true));
  });

  it("no destination with room: the note, and nothing to confirm", () => {
    shell_falso();
    abrir(hallazgo({ id: "a", accion: "mover", boton: "Mover", items: [item("C:\\a", 100 * GB)] }), [disco("C:", { es_sistema: true, libre: 900 * GB }), disco("D:", { libre: 109 * GB })]);
    expect(screen.getByText("No hay otro disco con espacio suficiente.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Mover" })).toBeDisabled();
  });

  it("a second click within 1.5 s sends one aplicar; progress never goes past 100 %; the result reaches the done handler", async () => {
    hechos.length = 0;
    let responder: (v: unknown) => void = () => undefined;
    const s = shell_falso({ aplicar: () => new Promise((r) => (responder = r)) });
    abrir(hallazgo({ id: "a", accion: "nube", boton: "Liberar", items: [item("C:\\a", 1), item("C:\\b", 1)] }));
    const b = screen.getByRole("button", { name: "Liberar" });
    // Both clicks land before the dialog redraws.
    act(() => {
      b.click();
      b.click();
    });
    await waitFor(() => expect(s.suscritos("avance-accion")).toBe(1));
    expect(s.nombres().filter((n) => n === "aplicar")).toHaveLength(1);
    expect(screen.getByText("Empezando…")).toBeInTheDocument();
    act(() => s.emitir("avance-accion", { hechos: 9, total: 2, bytes: 50, bytes_total: 10, actual: "C:\\a" }));
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    expect((screen.getByRole("progressbar").firstChild as HTMLElement).style.width).toBe("100%");
    act(() => s.emitir("avance-accion", {}));
    expect(screen.getByText("0 de 0")).toBeInTheDocument();
    const accion: Accion = { id: 7, fecha: 1, titulo: "x", tipo: "nube", items: [], bytes: 2, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "x" };
    await act(async () => responder({ resultado: { hechos: 2, bytes: 2, fallidos: ["C:\\b"], accion, cancelado: true }, hallazgo: null }));
    expect(hechos.at(-1)).toEqual([accion, ["C:\\b"], true, undefined, undefined]);
  });
});

describe("plan dialog", () => {
  it("runs the ticked findings one after another; an error is noted and the next goes on; a stop ends the run", async () => {
    hechos.length = 0;
    const orden: string[] = [];
    shell_falso({
      aplicar: (a: { id: string }) => {
        orden.push(a.id);
        if (a.id === "b") throw new Error("Error: Esa sugerencia ya no existe.");
        return { resultado: { hechos: 2, bytes: 10 * MB, fallidos: ["C:\\x"], accion: null, cancelado: a.id === "c" }, hallazgo: null };
      },
    });
    const candidatos = ["a", "b", "c", "d"].map((id) => hallazgo({ id, titulo: id.toUpperCase(), items: [item(`C:\\${id}1`, MB), item(`C:\\${id}2`, MB)] }));
    render(<Marco_ inicial={resumen(candidatos)}>{() => <DialogoPlan candidatos={candidatos} quitar={() => undefined} id={1} />}</Marco_>);
    fireEvent.click(screen.getByRole("button", { name: /^Liberar 8 MB \(8\)/ }));
    await screen.findByText("Esto no se pudo hacer:");
    expect(orden).toEqual(["a", "b", "c"]);
    expect(screen.getByText("B: Esa sugerencia ya no existe.")).toBeInTheDocument();
    expect(
      screen.getByText(/^Se detuvo: 4 elementos en 2 sugerencias; el resto quedó como estaba\. 20 MB fueron a la papelera: se liberarán al vaciarla\. 2 no se tocaron/),
    ).toBeInTheDocument();
    expect(hechos.at(-1)).toEqual([null, [], true, { bytes: 20 * MB, elementos: 4 }]);
  });

  it("runs to the end where scrolling a row into view answers a promise, as Chromium's does", async () => {
    hechos.length = 0;
    const antes = Element.prototype.scrollIntoView;
    Element.prototype.scrollIntoView = (() => Promise.resolve()) as unknown as typeof antes;
    try {
      shell_falso({ aplicar: () => ({ resultado: { hechos: 2, bytes: 2 * MB, fallidos: [], accion: null, cancelado: false }, hallazgo: null }) });
      const candidatos = ["a", "b", "c"].map((id) =>
        hallazgo({ id, titulo: id.toUpperCase(), accion: id === "c" ? "nube" : "papelera", items: [item(`C:\\${id}1`, MB), item(`C:\\${id}2`, MB)] }),
      );
      render(<Marco_ inicial={resumen(candidatos)}>{() => <DialogoPlan candidatos={candidatos} quitar={() => undefined} id={1} />}</Marco_>);
      fireEvent.click(screen.getByRole("button", { name: /^Liberar 6 MB \(6\)/ }));
      await waitFor(() => expect(hechos.at(-1)).toEqual([null, [], false, { bytes: 6 * MB, elementos: 6 }]));
      // Sentences with their stops; the bin's share is freed when it is emptied, the cloud's now.
      expect(document.querySelector(".fin-plan p")!.textContent).toBe(
        "Listo: 6 elementos en 3 sugerencias. 4 MB fueron a la papelera: se liberarán al vaciarla. 2 MB quedaron sólo en la nube y ya se liberaron en este disco. Todo queda en el Historial, con su botón para deshacer.",
      );
    } finally {
      Element.prototype.scrollIntoView = antes;
    }
  });
});

describe("history", () => {
  const entrada = (id: number, titulo: string, parte: Partial<Accion> = {}): Accion => ({
    id,
    fecha: 1_700_000_000 + id,
    titulo,
    tipo: "papelera",
    items: [{ ruta: "C:\\a", bytes: 1 }],
    bytes: id * MB,
    fallidos: [],
    deshecha: false,
    se_puede_deshacer: true,
    regla: "",
    ...parte,
  });
  const filas = () => screen.getAllByRole("row").slice(1);

  it("kind labels, raw kind when none, failures, dimmed undone rows and buttons only when undoable", () => {
    render(
      <Marco_ inicial={resumen([])}>
        {() => (
          <PantallaHistorial
            deshaciendo={3}
            historial={[
              entrada(1, "Uno", { tipo: "ollama", fallidos: ["C:\\a"] }),
              entrada(2, "Dos", { deshecha: true, tipo: "vacias" }),
              entrada(3, "Tres", { tipo: "mudanza", interrumpida: true }),
              entrada(4, "Cuatro", { se_puede_deshacer: false, tipo: "borrar" }),
            ]}
          />
        )}
      </Marco_>,
    );
    const f = filas();
    expect(f.map((r) => r.querySelector("small")!.textContent)).toEqual([
      "Borrado para siempre · 1 elemento",
      "Pasado al disco nuevo · 1 elemento · Se interrumpió: Seguir",
      "Carpetas vacías borradas · 1 elemento · deshecho",
      "ollama · 1 elemento · 1 no se pudo mover",
    ]);
    expect(f[2]).toHaveClass("deshecha");
    expect(within(f[0]).queryByRole("button")).toBeNull();
    expect(within(f[2]).queryByRole("button")).toBeNull();
    expect(within(f[1]).getByRole("button", { name: "Deshaciendo…" })).toBeDisabled();
    fireEvent.click(within(f[3]).getByRole("button", { name: "Deshacer" }));
    expect(hechos.at(-1)).toEqual(["deshacer", 1]);
  });

  it("an undone entry keeps what it was: its items and bytes, whole or partly undone", () => {
    render(
      <Marco_ inicial={resumen([])}>
        {() => (
          <PantallaHistorial
            deshaciendo={null}
            historial={[
              entrada(2, "Deshecha", { deshecha: true, items: [], bytes: 0, items_devueltos: 4, bytes_devueltos: 86 * MB }),
              entrada(1, "A medias", { items: [{ ruta: "C:\\b", bytes: 1 }], bytes: 50 * MB, items_devueltos: 1, bytes_devueltos: 400 * MB }),
            ]}
          />
        )}
      </Marco_>,
    );
    const f = filas();
    expect(f[0].querySelector("small")!.textContent).toBe("A la papelera · 4 elementos · deshecho");
    expect(f[0].querySelector(".magnitud-texto")!.textContent).toBe("86 MB");
    expect(f[1].querySelector("small")!.textContent).toBe("A la papelera · 2 elementos");
    expect(f[1].querySelector(".magnitud-texto")!.textContent).toBe("450 MB");
  });

  it("in look-only mode no undo can be pressed, and its title says why", () => {
    hechos.length = 0;
    render(<Marco_ inicial={resumen([])}>{() => <PantallaHistorial deshaciendo={null} solo_mirar historial={[entrada(1, "Uno")]} />}</Marco_>);
    const b = within(filas()[0]).getByRole("button", { name: "Deshacer" });
    expect(b).toBeDisabled();
    expect(b).toHaveAttribute("title", 'Modo "sólo mirar": se cambia en Ajustes');
    fireEvent.click(b);
    expect(hechos).toEqual([]);
  });

  it("titles sort A to Z by locale with numbers by value, stable for equal keys; size sorts largest first", () => {
    const lista = [entrada(1, "archivo 10"), entrada(2, "Árbol"), entrada(3, "archivo 9"), entrada(4, "arbol"), entrada(5, "Zeta")];
    render(<Marco_ inicial={resumen([])}>{() => <PantallaHistorial deshaciendo={null} historial={lista} />}</Marco_>);
    const titulos = () => filas().map((r) => r.querySelector(".titulo-accion")!.textContent);
    expect(titulos()).toEqual(["Zeta", "arbol", "archivo 9", "Árbol", "archivo 10"]);
    fireEvent.click(screen.getByRole("button", { name: /Qué se hizo/ }));
    expect(titulos()).toEqual(["Árbol", "arbol", "archivo 9", "archivo 10", "Zeta"]);
    fireEvent.click(screen.getByRole("button", { name: /Qué se hizo/ }));
    expect(titulos()).toEqual(["Zeta", "archivo 10", "archivo 9", "Árbol", "arbol"]);
    fireEvent.click(screen.getByRole("button", { name: /Tamaño/ }));
    expect(titulos()[0]).toBe("Zeta");
  });

  it("an empty list says so", () => {
    render(<Marco_ inicial={resumen([])}>{() => <PantallaHistorial deshaciendo={null} historial={[]} />}</Marco_>);
    expect(screen.getByText("Todavía no hiciste ningún cambio.")).toBeInTheDocument();
    expect(screen.queryByRole("table")).toBeNull();
  });
});

describe("why-not dialog", () => {
  it("asks with the cleaned path and lists the reasons; a failure shows one line", async () => {
    const s = shell_falso({ sensor_almacenamiento: null, por_que: (a: { ruta: string }) => (a.ruta === "C:\\x" ? ["Es oculto o de sistema.", "<b>y</b>"] : Promise.reject(new Error("Error: falta ruta"))) });
    pintar([]);
    fireEvent.click(screen.getByRole("button", { name: "¿Por qué no aparece algo?" }));
    const d = screen.getByRole("dialog", { name: "¿Por qué no aparece algo?" });
    const consultar = within(d).getByRole("button", { name: "Consultar" });
    expect(consultar).toBeDisabled();
    fireEvent.change(within(d).getByLabelText("Ruta"), { target: { value: ' "file:///C:/x" ' } });
    fireEvent.click(consultar);
    expect(await within(d).findByText("<b>y</b>")).toBeInTheDocument();
    expect(s.llamadas.find((l) => l.nombre === "por_que")?.args).toEqual({ ruta: "C:\\x" });
    fireEvent.change(within(d).getByLabelText("Ruta"), { target: { value: "D:\\y" } });
    fireEvent.click(consultar);
    expect(await within(d).findByText("No se pudo: falta ruta")).toBeInTheDocument();
  });
});

describe("link dialog and clipboard", () => {
  it("links the chosen copies; Cancelar has the focus; an error reaches the done handler as its text", async () => {
    hechos.length = 0;
    const accion: Accion = { id: 3, fecha: 1, titulo: "x", tipo: "enlace", items: [], bytes: 5, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "repetidos" };
    let falla = false;
    const s = shell_falso({
      sensor_almacenamiento: null,
      enlazar_repetidos: () => (falla ? Promise.reject(new Error("Error: Sólo entre copias del mismo disco.")) : { resultado: { hechos: 2, bytes: 5, fallidos: ["D:\\c\\a.jpg"], accion }, hallazgo: null }),
    });
    const dup = hallazgo({ id: "r", regla: "repetidos", titulo: "Repetidos", items: [item("D:\\b\\a.jpg", 5, { original: "D:\\a.jpg" }), item("D:\\c\\a.jpg", 5, { original: "D:\\a.jpg" })] });
    pintar([dup, { ...dup, id: "r2", titulo: "Otros repetidos" }]);
    fireEvent.click(within(tarjeta("Repetidos")).getByRole("button", { name: "Reemplazar por enlaces" }));
    const d = screen.getByRole("dialog", { name: "¿Reemplazar 2 copias por enlaces?" });
    expect(d).toHaveTextContent("se liberan 10 bytes. No se borra nada.");
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Cancelar"));
    fireEvent.click(within(d).getByRole("button", { name: "Reemplazar por enlaces" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(s.llamadas.find((l) => l.nombre === "enlazar_repetidos")?.args).toEqual({ id: "r", rutas: ["D:\\b\\a.jpg", "D:\\c\\a.jpg"] });
    expect(hechos.at(-1)).toEqual([accion, ["D:\\c\\a.jpg"], false, undefined, undefined]);
    expect(screen.queryByRole("article", { name: "Repetidos" })).toBeNull();
    falla = true;
    fireEvent.click(within(tarjeta("Otros repetidos")).getByRole("button", { name: "Reemplazar por enlaces" }));
    fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Reemplazar por enlaces" }));
    await waitFor(() => expect(hechos.at(-1)).toEqual([null, ["Sólo entre copias del mismo disco."], false]));
  });

  it("a clipboard that refuses: Copiar stays silent, a command finding shows its message", async () => {
    shell_falso({ sensor_almacenamiento: null });
    const escribir = vi.fn(() => Promise.reject(new Error("denegado")));
    Object.defineProperty(navigator, "clipboard", { value: { writeText: escribir }, configurable: true });
    pintar([hallazgo({ id: "c", titulo: "Comando", accion: "copiar_comando", boton: "Copiar el comando", items: [item("wsl", 1, { que_es: "wsl --shutdown" })] })]);
    const t = tarjeta("Comando");
    fireEvent.click(within(t).getByRole("button", { name: "Copiar" }));
    await waitFor(() => expect(escribir).toHaveBeenCalledTimes(1));
    expect(within(t).queryByRole("alert")).toBeNull();
    fireEvent.click(within(t).getByRole("button", { name: "Copiar el comando" }));
    expect(await within(t).findByRole("alert")).toHaveTextContent("No se pudo copiar: selecciona el comando en la lista y cópialo a mano.");
    expect(escribir).toHaveBeenLastCalledWith("wsl --shutdown");
  });
});
