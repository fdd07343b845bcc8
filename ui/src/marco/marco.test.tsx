import { afterEach, describe, expect, it, vi } from "vitest";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { App } from "./App";
import { poner_shell } from "../cliente/puente";
import { shell_falso } from "../prueba-shell";
import { texto_deshecho, texto_resultado } from "./avisos";
import { ColaAjustes } from "./guardado";
import { set_interface_language } from "../textos/idioma";
import { Dialogo } from "./Dialogo";
import { aislar_modal } from "./escape";
import type { Accion, Ajustes } from "../cliente/tipos";
import type { Marco } from "./contexto";
import { AJUSTES_PRUEBA } from "../cliente/prueba";
import { precargar_todas } from "./diferidas";
import { forget_disk_cache_for_test } from "../pantallas/discos/lectura";

afterEach(() => {
  poner_shell(null);
  set_interface_language("es");
  vi.useRealTimers();
});

const arrancar = async (resp = {}) => {
  const s = shell_falso(resp);
  render(<App />);
  await screen.findByRole("navigation");
  return s;
};
const activa = () => screen.getByRole("navigation").querySelector(".activo span")?.textContent;

describe("view stack and back keys", () => {
  it("35 visits then 35 Backspaces come back through the last 30 only", async () => {
    await arrancar();
    const u = userEvent.setup();
    const nombres = ["Evolución", "Aplicaciones", "Discos", "Qué comprar", "Archivadas"];
    const visitadas: string[] = ["Analizar discos"];
    for (let i = 0; i < 35; i++) {
      const n = nombres[i % nombres.length];
      await u.click(screen.getByRole("button", { name: n }));
      visitadas.push(n);
    }
    const vueltas: string[] = [];
    for (let i = 0; i < 35; i++) {
      await u.keyboard("{Backspace}");
      vueltas.push(activa()!);
    }
    const esperadas = visitadas.slice(5, 35).reverse();
    expect(vueltas.slice(0, 30)).toEqual(esperadas);
    expect(new Set(vueltas.slice(29))).toEqual(new Set([esperadas[29]]));
    // 70 screen changes through heavy screens: slow on a loaded machine.
  }, 120_000);

  it("Backspace in a text field edits it; Alt+Left goes back even there", async () => {
    await arrancar();
    const u = userEvent.setup();
    await u.click(screen.getByRole("button", { name: "Discos" }));
    await u.click(screen.getByRole("button", { name: "Ajustes" }));
    const campo = screen.getAllByRole("spinbutton")[0];
    await u.click(campo);
    await u.keyboard("{Backspace}");
    expect(activa()).toBe("Ajustes");
    await u.keyboard("{Alt>}{ArrowLeft}{/Alt}");
    expect(activa()).toBe("Discos");
  });
});

describe("dialogs", () => {
  it("Escape closes only the newest, focus goes back to its opener, siblings become inert", async () => {
    await arrancar();
    const u = userEvent.setup();
    const acerca = screen.getByRole("button", { name: "Acerca de" });
    await u.click(acerca);
    const d = screen.getByRole("dialog", { name: "Acerca de Quorvane" });
    act(() => aislar_modal());
    expect(screen.getByRole("navigation", { hidden: true }).closest("[inert]")).not.toBeNull();
    // Back does nothing while a dialog is open.
    await u.keyboard("{Backspace}");
    expect(d).toBeInTheDocument();
    await u.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(acerca));
    act(() => aislar_modal());
    expect(document.querySelector("[inert]")).toBeNull();
  });

  it("Tab and Shift+Tab go round the open dialog's controls and never leave it", async () => {
    await arrancar();
    const u = userEvent.setup();
    await u.click(screen.getByRole("button", { name: "Acerca de" }));
    const d = screen.getByRole("dialog", { name: "Acerca de Quorvane" });
    const controles = within(d).getAllByRole("button").concat(within(d).queryAllByRole("link"));
    expect(controles.length).toBeGreaterThan(1);
    const vistos = new Set<Element>();
    for (let i = 0; i < controles.length * 2 + 1; i++) {
      await u.tab();
      expect(d.contains(document.activeElement)).toBe(true);
      vistos.add(document.activeElement!);
    }
    expect(vistos.size).toBe(controles.length);
    for (let i = 0; i < controles.length + 1; i++) {
      await u.tab({ shift: true });
      expect(d.contains(document.activeElement)).toBe(true);
    }
  });

  it("with two dialogs, Escape closes the newer one first", async () => {
    const cerrados: string[] = [];
    function Par({ dos }: { dos: boolean }) {
      return (
        <>
          <Dialogo etiqueta="uno" cerrar={() => cerrados.push("uno")}>
            <button>a</button>
          </Dialogo>
          {dos && (
            <Dialogo etiqueta="dos" cerrar={() => cerrados.push("dos")}>
              <button>b</button>
            </Dialogo>
          )}
        </>
      );
    }
    render(<Par dos />);
    await userEvent.keyboard("{Escape}");
    expect(cerrados).toEqual(["dos"]);
  });
});

async function con_marco(resp = {}) {
  let marco!: Marco;
  const s = shell_falso(resp);
  render(<App alMarco={(m) => (marco = m)} />);
  await screen.findByRole("navigation");
  return { s, marco: () => marco };
}

describe("background operations", () => {
  it("one unfinished at a time; a finished one lets a new one open; hidden ones become chips", async () => {
    const { marco } = await con_marco();
    const panel = (texto: string) => () => <div role="dialog" aria-modal="true" aria-label={texto}>{texto}</div>;
    let a = 0;
    act(() => void (a = marco().open_background_operation(panel("uno"))));
    act(() => marco().publish_operation_state(a, { titulo: "Copiando", fraccion: 0.4567, falta: 125.4, listo: false }));
    act(() => marco().ocultar_operacion(a));
    const chip = screen.getByRole("button", { name: /Copiando/ });
    expect(chip).toHaveTextContent("46 % · faltan");
    expect(chip).toHaveTextContent("faltan 2 min 05 s");
    let b = 0;
    act(() => void (b = marco().open_background_operation(panel("dos"))));
    expect(b).toBe(a);
    expect(screen.queryByText("dos")).toBeNull();
    expect(screen.queryByRole("button", { name: /Copiando/ })).toBeNull();
    act(() => marco().publish_operation_state(a, { titulo: "Copiando", listo: true }));
    act(() => marco().ocultar_operacion(a));
    expect(screen.getByRole("button", { name: /Copiando/ })).toHaveTextContent("Terminó: haz clic para ver");
    act(() => void (b = marco().open_background_operation(panel("dos"))));
    expect(b).toBe(a + 1);
    expect(screen.getByText("dos")).toBeInTheDocument();
  });
});

describe("result toast", () => {
  const e = (tipo: string, extra: Partial<Accion> = {}): Accion => ({
    id: 7, fecha: 1, titulo: "", tipo, items: [{ ruta: "C:\\a", bytes: 1 }, { ruta: "C:\\b", bytes: 1 }], bytes: 2 * 1024 ** 3,
    fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "", ...extra,
  });
  it.each<[string, Accion | null, string[], boolean, { elementos: number; bytes: number } | undefined, string, number | undefined]>([
    ["batch", null, [], false, { elementos: 1, bytes: 1024 }, "Listo: se liberaron 1 KB en 1 elemento. Cada sugerencia se puede deshacer desde el Historial.", undefined],
    ["batch stopped", null, [], true, { elementos: 3, bytes: 0 }, "Listo: se liberaron 0 bytes en 3 elementos. Cada sugerencia se puede deshacer desde el Historial. Lo detuviste: el resto quedó como estaba.", undefined],
    ["recycle", e("papelera"), [], false, undefined, "Listo: 2,0 GB fueron a la papelera.", 7],
    ["empty for good cannot undo", e("vaciar", { se_puede_deshacer: false }), [], false, undefined, "Listo: 2,0 GB se borraron para siempre.", undefined],
    ["empty folders", e("vacias"), ["C:\\x"], true, undefined, 'Listo: se borraron 2 carpetas vacías. "Deshacer" las vuelve a crear. Lo detuviste: el resto quedó como estaba. 1 elemento no se tocó: estaba en uso, cambió desde el análisis o está sólo en la nube.', 7],
    ["stopped before", null, [], true, undefined, "Lo detuviste antes de empezar: no se tocó nada.", undefined],
    ["one message", null, ["Error:   El disco está lleno"], false, undefined, "No se pudo: El disco está lleno", undefined],
    ["one path", null, ["C:\\x"], false, undefined, "No se pudo: 1 elemento está en uso o ya no existe.", undefined],
  ])("%s", (_n, entrada, fallidos, detenido, lote, texto, deshacer) => {
    const a = texto_resultado(entrada, fallidos, detenido, lote)!;
    expect(a.texto.replace(/\u00a0/g, " ")).toBe(texto);
    expect(a.deshacer).toBe(deshacer);
  });
  it("nothing to say gives no toast", () => {
    expect(texto_resultado(null, [], false)).toBeNull();
  });
  it("a change the history could not record carries the backend's warning, after the result and undo", () => {
    const aviso = "El cambio se hizo, pero no se pudo anotar en el historial: El disco está lleno.";
    const a = texto_resultado(e("papelera"), [], false, undefined, aviso)!;
    expect(a.texto.replace(/\u00a0/g, " ")).toBe(`Listo: 2,0 GB fueron a la papelera. ${aviso}`);
    expect(a.deshacer).toBe(7);
    expect(texto_deshecho({ recuperados: 2, fallidos: [], historial: [], aviso })).toBe(
      `Se recuperaron 2 elementos. Vuelve a analizar para ver los números al día. ${aviso}`,
    );
  });

  it("lives 9 s, and a second toast replaces the first with its own 9 s", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { marco } = await con_marco();
    act(() => marco().mostrar_aviso("uno"));
    await act(async () => void vi.advanceTimersByTime(5000));
    act(() => marco().mostrar_aviso("dos"));
    await act(async () => void vi.advanceTimersByTime(5000));
    expect(screen.getByRole("status")).toHaveTextContent("dos");
    expect(screen.queryByText("uno")).toBeNull();
    await act(async () => void vi.advanceTimersByTime(4100));
    expect(screen.queryByText("dos")).toBeNull();
  });

  it("an undoable entry's toast undoes it; a failed undo shows the backend's text", async () => {
    const { s, marco } = await con_marco({ deshacer: () => Promise.reject(new Error("Esa entrada ya no existe.")) });
    const entrada: Accion = { id: 4, fecha: 1, titulo: "", tipo: "papelera", items: [], bytes: 1024, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "" };
    act(() => marco().report_action_result(entrada, [], false));
    await userEvent.click(await screen.findByRole("button", { name: "Deshacer" }));
    expect(s.llamadas.find((l) => l.nombre === "deshacer")?.args).toEqual({ id: 4 });
    expect(await screen.findByText("Esa entrada ya no existe.")).toBeInTheDocument();
  });
});

describe("keyboard reach", () => {
  it("the first Tab reaches the skip link, whose Enter puts the focus on the content", async () => {
    await arrancar();
    // The start puts a lost focus on the content a frame later; only then is
    // a blur what the user's own click elsewhere would leave.
    await waitFor(() => expect(document.activeElement).toBe(document.getElementById("contenido")));
    const u = userEvent.setup();
    (document.activeElement as HTMLElement | null)?.blur();
    await u.tab();
    expect(document.activeElement).toBe(screen.getByRole("link", { name: "Saltar al contenido" }));
    await u.keyboard("{Enter}");
    expect(document.activeElement).toBe(document.getElementById("contenido"));
  });

  it("after the toast's undo the focus is on the screen's heading, not on the page's body", async () => {
    const { marco } = await con_marco({ deshacer: () => Promise.resolve({ recuperados: 1, fallidos: [], historial: [] }) });
    const entrada: Accion = { id: 4, fecha: 1, titulo: "", tipo: "papelera", items: [], bytes: 1024, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "" };
    act(() => marco().report_action_result(entrada, [], false));
    const deshacer = await screen.findByRole("button", { name: "Deshacer" });
    deshacer.focus();
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByText(/Se recuperaron 1 elemento/)).toBeInTheDocument();
    const titulo = document.querySelector<HTMLElement>("#contenido h1")!;
    await waitFor(() => expect(document.activeElement).toBe(titulo));
  });

  it("an undoable toast takes the focus the page lost, and stays while it holds the focus", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const { marco } = await con_marco();
    const entrada: Accion = { id: 4, fecha: 1, titulo: "", tipo: "papelera", items: [], bytes: 1024, fallidos: [], deshecha: false, se_puede_deshacer: true, regla: "" };
    (document.activeElement as HTMLElement | null)?.blur();
    act(() => marco().report_action_result(entrada, [], false));
    const deshacer = await screen.findByRole("button", { name: "Deshacer" });
    expect(document.activeElement).toBe(deshacer);
    await act(async () => void vi.advanceTimersByTime(20_000));
    expect(screen.getByRole("status")).toBeInTheDocument();
    act(() => deshacer.blur());
    await act(async () => void vi.advanceTimersByTime(9_100));
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("screens of areas still to come", () => {
  it.each([
    ["Qué comprar", /qué disco conviene sumar/, "Sugerencias y Explorar"],
  ])("%s says in one line what it will hold and what to use now", async (nombre, que, ahora) => {
    await arrancar();
    await userEvent.click(screen.getByRole("button", { name: nombre }));
    const titular = screen.getByRole("heading", { name: nombre, level: 1 }).closest("header")!;
    const linea = within(titular).getByText(que);
    expect(linea).toHaveTextContent("Todavía no está en esta versión");
    expect(linea).toHaveTextContent(ahora);
  });
});

describe("the Evolución screen in the frame", () => {
  it("shows its header in place of the stand-in; failed calls leave it empty, with no error", async () => {
    await arrancar();
    await userEvent.click(screen.getByRole("button", { name: "Evolución" }));
    const titular = (await screen.findByRole("heading", { name: "Evolución", level: 1 })).closest("header")!;
    expect(within(titular).getByText(/Cada análisis queda guardado/)).not.toHaveTextContent("Todavía no está en esta versión");
    expect(await screen.findByText("Todavía no hay análisis guardados. Aparecen aquí a partir del próximo.")).toBeInTheDocument();
    expect(screen.queryByRole("status")).toBeNull();
  });
});

describe("the Archivadas screen in the frame", () => {
  it("shows its header in place of the stand-in, between Qué comprar and Historial", async () => {
    await arrancar();
    await userEvent.click(screen.getByRole("button", { name: "Archivadas" }));
    const titular = (await screen.findByRole("heading", { name: "Lo que archivaste en otros discos", level: 1 })).closest("header")!;
    expect(within(titular).getByText("Archivadas")).toBeInTheDocument();
    expect(within(titular).getByText(/Busca un archivo por su nombre/)).not.toHaveTextContent("Todavía no está en esta versión");
  });
});

describe("the Discos screen in the frame", () => {
  afterEach(() => forget_disk_cache_for_test());

  it("shows the disk list with its header in place of the stand-in", async () => {
    await arrancar();
    await userEvent.click(screen.getByRole("button", { name: "Discos" }));
    const titular = (await screen.findByRole("heading", { name: "Discos", level: 1 })).closest("header")!;
    expect(within(titular).getByText(/Cómo está cada disco de un vistazo/)).not.toHaveTextContent("Todavía no está en esta versión");
    expect(within(titular).getByRole("button", { name: /Volver a leer|Leyendo…/ })).toBeTruthy();
  });

  it("its script in, the change waits for the disk read: a read that hangs gives way after a moment, a later change overtakes", async () => {
    let soltar!: (l: unknown[]) => void;
    await arrancar({ discos_fisicos: () => new Promise((listo) => (soltar = listo)), tecnico_leer: { nombre: "", portatil: "" } });
    await precargar_todas();
    const u = userEvent.setup();
    await u.click(screen.getByRole("button", { name: "Discos" }));
    expect(activa()).not.toBe("Discos");
    await screen.findByText("Leyendo los discos…", undefined, { timeout: 2000 });
    expect(activa()).toBe("Discos");
    // Again with the read still out: the change waits, and Ajustes, chosen meanwhile, wins.
    forget_disk_cache_for_test();
    await u.click(screen.getByRole("button", { name: "Evolución" }));
    await u.click(screen.getByRole("button", { name: "Discos" }));
    await u.click(screen.getByRole("button", { name: "Ajustes" }));
    await act(async () => soltar([]));
    await act(async () => void (await new Promise((r) => setTimeout(r, 300))));
    expect(activa()).toBe("Ajustes");
  });
});

describe("failures of calls made for the user", () => {
  it("a refused save from the start screen shows the backend's text in the toast and puts the switch back", async () => {
    shell_falso({ guardar_ajustes: () => Promise.reject(new Error("Error: el disco está lleno")) });
    render(<App />);
    const rapido = (await screen.findByRole("checkbox", { name: /Análisis rápido/ })) as HTMLInputElement;
    const antes = rapido.checked;
    await userEvent.click(rapido);
    expect(await screen.findByRole("status")).toHaveTextContent("No se pudo: el disco está lleno");
    expect((screen.getByRole("checkbox", { name: /Análisis rápido/ }) as HTMLInputElement).checked).toBe(antes);
  });
});

describe("settings store", () => {
  const base: Ajustes = { ...AJUSTES_PRUEBA };
  it("saves in order; a failure of an older save does not bring it back once a newer one is current", async () => {
    const enviados: string[] = [];
    let fallarPrimero = true;
    const puestos: string[] = [];
    const cola = new ColaAjustes(base, async (a) => {
      enviados.push(a.idioma);
      await new Promise((r) => setTimeout(r, 5));
      if (fallarPrimero) {
        fallarPrimero = false;
        throw new Error("no");
      }
      return { ...a, hora: "09:00" };
    }, (a) => puestos.push(a.idioma));
    const p1 = cola.cambiar({ idioma: "de" });
    const p2 = cola.cambiar({ idioma: "ja" });
    await expect(p1).rejects.toThrow("no");
    await p2;
    expect(enviados).toEqual(["de", "ja"]);
    expect(cola.ahora!.idioma).toBe("ja");
    expect(cola.ahora!.hora).toBe("09:00");
    expect(puestos).toEqual(["de", "ja", "ja"]);
  });
  it("a lone failed save puts the previous record back", async () => {
    const cola = new ColaAjustes(base, () => Promise.reject(new Error("no")), () => {});
    await expect(cola.cambiar({ idioma: "fr" })).rejects.toThrow();
    expect(cola.ahora).toBe(base);
  });
});

describe("start-up", () => {
  it("calls the start commands in order, the settings-bound ones only after the settings", async () => {
    let soltar!: (a: Ajustes) => void;
    const s = shell_falso({ obtener_ajustes: () => new Promise((r) => (soltar = r)) });
    render(<App />);
    await waitFor(() => expect(s.nombres()).toContain("pantalla_pedida"));
    expect(s.nombres().filter((n) => n !== "de_la_tienda")).toEqual(["inicio", "aspectos", "historial", "obtener_ajustes", "pantalla_pedida", "lugares_anterior"]);
    expect(s.nombres()).not.toContain("ultimo_analisis");
    expect(screen.getByText("Quorvane")).toBeInTheDocument();
    await act(async () => soltar({ ...AJUSTES_PRUEBA, guia_vista: true, anclar_visto: false }));
    await screen.findByRole("navigation");
    await waitFor(() => expect(s.nombres()).toContain("carpeta_pedida"));
    const despues = s.nombres().slice(s.nombres().indexOf("pantalla_pedida") + 1);
    expect(despues.filter((n) => ["anclada_en_barra", "ultimo_analisis", "carpeta_pedida"].includes(n))).toEqual(["anclada_en_barra", "ultimo_analisis", "carpeta_pedida"]);
  });

  it("a failed start shows the reason, and the retry runs all five start calls again", async () => {
    const s = shell_falso({ obtener_ajustes: () => Promise.reject(new Error("Error: ajustes.json dañado")) });
    render(<App />);
    const alerta = await screen.findByRole("alert");
    expect(alerta).toHaveTextContent("No se pudieron leer tus discos o tus ajustes: ajustes.json dañado");
    s.llamadas.length = 0;
    s.respuestas.obtener_ajustes = { ...AJUSTES_PRUEBA, guia_vista: true, anclar_visto: true };
    await userEvent.click(within(alerta).getByRole("button", { name: "Volver a intentar" }));
    await screen.findByRole("navigation");
    expect(s.nombres().slice(0, 4)).toEqual(["inicio", "aspectos", "historial", "obtener_ajustes"]);
  });

  it("a start answer of the wrong shape is a clear message, not a blank page", async () => {
    shell_falso({ inicio: { discos: "no" } });
    render(<App />);
    expect(await screen.findByRole("alert")).toHaveTextContent("La respuesta de inicio no tiene la forma esperada.");
  });

  it("the close question: Escape ignored, Cerrar igual clickable once", async () => {
    const s = await arrancar({ cerrar_igual: null });
    act(() => s.emitir("cerrar-con-operacion", ["Mover una carpeta"]));
    const d = await screen.findByRole("alertdialog", { name: "Hay algo a la mitad" });
    expect(d).toHaveTextContent('Quorvane está haciendo esto: "Mover una carpeta".');
    expect(within(d).getByRole("button", { name: "Seguir trabajando" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(d).toBeInTheDocument();
    const cerrar = within(d).getByRole("button", { name: "Cerrar igual" });
    await userEvent.click(cerrar);
    await userEvent.click(cerrar);
    expect(s.nombres().filter((n) => n === "cerrar_igual")).toHaveLength(1);
    expect(cerrar).toBeDisabled();
  });

  it("the guide: three steps, Atrás from the second, closing saves guia_vista", async () => {
    const s = await arrancar({ obtener_ajustes: { ...AJUSTES_PRUEBA, guia_vista: false, anclar_visto: true } });
    const u = userEvent.setup();
    const guia = screen.getByRole("dialog", { name: "Bienvenida" });
    expect(guia).toHaveTextContent("Paso 1 de 3");
    expect(within(guia).queryByRole("button", { name: "Atrás" })).toBeNull();
    await u.click(within(guia).getByRole("button", { name: "Siguiente" }));
    await u.click(within(guia).getByRole("button", { name: "Atrás" }));
    expect(guia).toHaveTextContent("Paso 1 de 3");
    await u.click(within(guia).getByRole("button", { name: "Siguiente" }));
    await u.click(within(guia).getByRole("button", { name: "Siguiente" }));
    expect(guia).toHaveTextContent("Tú decides, y todo se puede deshacer");
    await u.click(within(guia).getByRole("button", { name: "Empezar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(s.llamadas.find((l) => l.nombre === "guardar_ajustes")?.args.nuevos.guia_vista).toBe(true));
  });

  it("an analysis folder asked while one runs asks first; Seguir con el actual leaves it alone", async () => {
    const s = await arrancar({ analizar: null, aspectos: [{ id: "x", titulo: "X", grupo: "", riesgo: "seguro", explicacion: "" }] });
    await userEvent.click(await screen.findByRole("button", { name: "Analizar 1 lugar" }));
    await waitFor(() => expect(s.nombres()).toContain("analizar"));
    act(() => s.emitir("analizar-carpeta", "D:\\Fotos"));
    const q = await screen.findByRole("alertdialog", { name: "Ya hay un análisis en curso" });
    expect(q).toHaveTextContent('¿Lo detengo y analizo "D:\\Fotos"?');
    await userEvent.click(within(q).getByRole("button", { name: "Seguir con el actual" }));
    expect(s.nombres().filter((n) => n === "analizar")).toHaveLength(1);
    act(() => s.emitir("bandeja-analizar"));
    expect(s.nombres().filter((n) => n === "analizar")).toHaveLength(1);
  });
});
