import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { poner_shell } from "./puente";
import * as C from "./comandos";
import { shell_falso } from "../prueba-shell";

afterEach(() => poner_shell(null));

describe("inside the shell", () => {
  it("sends the table's keys and defaults", async () => {
    const s = shell_falso({ discos_fisicos: [], ultimo_analisis: null, descartar: {}, alertas_buscar_chat: [], aplicar: {} });
    await C.discos_fisicos();
    await C.ultimo_analisis();
    await C.descartar("x", ["C:\\a"], 9_999_999_999);
    await C.alertas_buscar_chat("");
    await C.aplicar("x", ["C:\\a"]);
    expect(s.llamadas.map((l) => [l.nombre, l.args])).toEqual([
      ["discos_fisicos", { refrescar: false }],
      ["ultimo_analisis", { siEsMasNuevo: false }],
      ["descartar", { id: "x", rutas: ["C:\\a"], hasta: 4102444800 }],
      ["alertas_buscar_chat", { token: null }],
      ["aplicar", { id: "x", rutas: ["C:\\a"], destino: null, definitivo: false }],
    ]);
  });

  it("analizar keeps its three subscriptions on success and leaves none on failure", async () => {
    const s = shell_falso({ analizar: null });
    const seg = { progreso: vi.fn(), terminado: vi.fn(), error: vi.fn() };
    const fin = await C.analizar(["C:\\"], [], [], seg);
    expect(["progreso", "terminado", "error-analisis"].map(s.suscritos)).toEqual([1, 1, 1]);
    s.emitir("progreso", { archivos: 3 });
    expect(seg.progreso).toHaveBeenCalledWith({ archivos: 3 });
    fin();
    expect(["progreso", "terminado", "error-analisis"].map(s.suscritos)).toEqual([0, 0, 0]);

    s.respuestas.analizar = () => Promise.reject(new Error("Elige al menos un disco o carpeta."));
    await expect(C.analizar([], [], [], seg)).rejects.toThrow("Elige al menos");
    expect(["progreso", "terminado", "error-analisis"].map(s.suscritos)).toEqual([0, 0, 0]);
  });

  it("a call that follows events ends them when it fails too", async () => {
    const s = shell_falso({ medir_velocidad: () => Promise.reject(new Error("ocupado")) });
    await expect(C.medir_velocidad("C:", undefined, () => {})).rejects.toThrow("ocupado");
    expect(s.suscritos("avance-velocidad")).toBe(0);
  });

  it("three commands answer a plain value when they fail", async () => {
    shell_falso({ de_la_tienda: () => Promise.reject(new Error("x")), instalado_para_todos: () => Promise.reject(new Error("x")), version_portatil: () => Promise.reject(new Error("x")) });
    expect([await C.de_la_tienda(), await C.instalado_para_todos(), await C.version_portatil()]).toEqual([false, false, ""]);
  });
});

describe("preview", () => {
  beforeEach(() => {
    poner_shell(null);
    localStorage.clear();
  });

  it("answers the plain commands from the table", async () => {
    expect(await C.buscar_en_arbol("a")).toEqual([]);
    await expect(C.elegir_conservada("x", "a", "b")).rejects.toThrow("En la vista previa no se puede cambiar.");
    expect(await C.pantalla_pedida()).toBeNull();
    expect(await C.version_aplicacion()).toBe("desarrollo");
    const fin = await C.escuchar("abrir-pantalla", () => {});
    expect(fin).toBeTypeOf("function");
  });

  it("a saved settings record comes back, also after a reload", async () => {
    const a = await C.obtener_ajustes();
    expect(a.idioma).toBe("es");
    expect(a).not.toHaveProperty("bandeja");
    await C.guardar_ajustes({ ...a, idioma: "de", aviso_libre_pct: 33 });
    expect((await C.obtener_ajustes()).aviso_libre_pct).toBe(33);
    localStorage.setItem("quorvane.ajustes-prueba", "{roto");
    expect((await C.obtener_ajustes()).idioma).toBe("de");
  });

  it("a failed fetch of the preview document fails the call, and the next call tries again", async () => {
    const f = vi.spyOn(globalThis, "fetch").mockRejectedValueOnce(new TypeError("sin red"));
    await expect(C.inicio()).rejects.toThrow("sin red");
    f.mockResolvedValueOnce(new Response(JSON.stringify({ inicio: { discos: [], nubes: [] }, resumen: { hallazgos: [], raices: [] } })));
    expect(await C.inicio()).toEqual({ discos: [], nubes: [] });
    f.mockRestore();
  });

  it("a disk without health data fails with the sample text", async () => {
    vi.useFakeTimers();
    const f = vi.spyOn(globalThis, "fetch").mockResolvedValue(new Response(JSON.stringify({ fisicos: [], salud: {} })));
    const p = C.salud_disco(0);
    const esperado = expect(p).rejects.toThrow("sin datos de prueba");
    await vi.advanceTimersByTimeAsync(1000);
    await esperado;
    f.mockRestore();
    vi.useRealTimers();
  });
});
