import { afterEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { poner_shell } from "../cliente/puente";
import { shell_falso } from "../prueba-shell";
import type { AlertSettings, AlertSettingsView } from "../cliente/tipos";
import { puerto_acotado, storage_note, TarjetaAlertas } from "./TarjetaAlertas";

afterEach(() => {
  poner_shell(null);
  vi.useRealTimers();
});

const DEFECTO: AlertSettings = {
  telegram: false,
  telegram_chat: "",
  correo: false,
  smtp_servidor: "",
  smtp_puerto: 587,
  smtp_usuario: "",
  smtp_para: "",
  avisar_salud: true,
  avisar_espacio: true,
  avisar_calor: true,
  avisar_crecimiento: false,
};
const vista = (config: Partial<AlertSettings> = {}, resto: Partial<AlertSettingsView> = {}): AlertSettingsView => ({
  config: { ...DEFECTO, ...config },
  hay_token: false,
  hay_clave: false,
  guardado: "",
  ...resto,
});
const AMBOS: Partial<AlertSettings> = {
  telegram: true,
  telegram_chat: "-100123",
  correo: true,
  smtp_servidor: "smtp.example.com",
  smtp_usuario: "ana@example.com",
  smtp_para: "bea@example.com",
};
const GUARDADA = vista(AMBOS, { hay_token: true, hay_clave: true, guardado: "dpapi" });

// The backend's checks that matter here, and what it stores.
function backend(inicial: AlertSettingsView) {
  let v = structuredClone(inicial);
  return (a: { config: AlertSettings; token: string | null; clave: string | null }) => {
    if (a.config.correo && (!a.config.smtp_usuario || (a.clave === null ? !v.hay_clave : a.clave === "")))
      throw new Error("Faltan el usuario o la contraseña del correo.");
    v = {
      config: a.config,
      hay_token: a.token === null ? v.hay_token : a.token !== "",
      hay_clave: a.clave === null ? v.hay_clave : a.clave !== "",
      guardado: "dpapi",
    };
    return structuredClone(v);
  };
}

async function abrir(inicial: AlertSettingsView, respuestas: Record<string, unknown> = {}) {
  const s = shell_falso({ alertas_leer: inicial, alertas_guardar: backend(inicial), ...respuestas });
  render(<TarjetaAlertas programado="diario" />);
  await screen.findByRole("switch", { name: "Por Telegram" });
  return s;
}
const boton = (nombre: string) => screen.getByRole("button", { name: nombre });
const campo = (etiqueta: string) => screen.getByLabelText(etiqueta) as HTMLInputElement;
const llamadas = (s: ReturnType<typeof shell_falso>, nombre: string) => s.llamadas.filter((l) => l.nombre === nombre).map((l) => l.args);
const tras = () => act(async () => void (await new Promise((r) => setTimeout(r, 0))));

describe("alerts card", () => {
  it.each([
    ["0", 587],
    ["0.4", 587],
    ["70000", 65535],
    ["-5", 1],
    ["2.6", 3],
    ["abc", 587],
    ["", null],
    ["  ", null],
  ])("port %j -> %j", (texto, v) => {
    expect(puerto_acotado(texto)).toBe(v);
  });

  it("reads first, then both buttons stay off on the defaults", async () => {
    const s = shell_falso({ alertas_leer: vista() });
    render(<TarjetaAlertas programado="nunca" />);
    expect(screen.getByText("Leyendo…")).toBeInTheDocument();
    await screen.findByRole("switch", { name: "Por Telegram" });
    expect(screen.getByText("Primero activa el análisis programado.")).toBeInTheDocument();
    expect(boton("Guardar")).toBeDisabled();
    expect(boton("Mandar una prueba")).toBeDisabled();
    expect(llamadas(s, "alertas_leer")).toEqual([{}]);
    fireEvent.click(screen.getByRole("switch", { name: "Por correo" }));
    expect(boton("Guardar")).toBeEnabled();
    expect(boton("Mandar una prueba")).toBeEnabled();
  });

  it("a failed read takes the form's place", async () => {
    shell_falso({ alertas_leer: () => Promise.reject(new Error("Error:  disco roto")) });
    render(<TarjetaAlertas programado="diario" />);
    expect(await screen.findByText("disco roto")).toBeInTheDocument();
    expect(screen.queryByRole("switch")).toBeNull();
  });

  it("a blank token is no change, a blank password is one and goes as typed; after the save both inputs are empty with their placeholders", async () => {
    const s = await abrir(vista(AMBOS, { hay_clave: true, hay_token: true, guardado: "dpapi" }));
    expect(campo("Token del bot").placeholder).toBe("Guardado: escribe otro para cambiarlo");
    expect(campo("Contraseña").placeholder).toBe("Guardada: escribe otra para cambiarla");
    expect(campo("Contraseña")).toHaveAttribute("autocomplete", "new-password");
    fireEvent.change(campo("Token del bot"), { target: { value: "   " } });
    expect(boton("Guardar")).toBeDisabled();
    fireEvent.change(campo("Contraseña"), { target: { value: "  " } });
    expect(boton("Guardar")).toBeEnabled();
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fireEvent.click(boton("Guardar"));
    await screen.findByText("Guardado");
    expect(llamadas(s, "alertas_guardar")).toEqual([{ config: { ...DEFECTO, ...AMBOS }, token: null, clave: "  " }]);
    expect(campo("Token del bot").value).toBe("");
    expect(campo("Contraseña").value).toBe("");
    expect(boton("Guardar")).toBeDisabled();
    await act(async () => void (await vi.advanceTimersByTimeAsync(6100)));
    expect(screen.queryByText("Guardado")).toBeNull();
  });

  it("a new token is sent trimmed and the stored one shows only through the placeholder", async () => {
    const s = await abrir(vista({ telegram: true, telegram_chat: "5" }));
    expect(campo("Token del bot").placeholder).toBe("123456789:AAE…");
    expect(screen.queryByRole("button", { name: "Quitar" })).toBeNull();
    fireEvent.change(campo("Token del bot"), { target: { value: " 123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ " } });
    fireEvent.click(boton("Guardar"));
    await screen.findByText("Guardado");
    expect(llamadas(s, "alertas_guardar")[0].token).toBe("123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    expect(campo("Token del bot").value).toBe("");
    expect(campo("Token del bot").placeholder).toBe("Guardado: escribe otro para cambiarlo");
    expect(document.body.innerHTML).not.toContain("ABCDEFGHIJ");
    expect(screen.getByText(/se guardan cifrados con tu usuario de Windows/)).toHaveClass("ayuda");
  });

  it('"Quitar" beside the token with incomplete e-mail fields fails with the e-mail text and removes nothing', async () => {
    const s = await abrir(vista({ ...AMBOS, smtp_usuario: "" }, { hay_token: true, hay_clave: true, guardado: "dpapi" }));
    const fila = campo("Token del bot").closest(".fila")!;
    fireEvent.click(within(fila as HTMLElement).getByRole("button", { name: "Quitar" }));
    expect(await screen.findByText("Faltan el usuario o la contraseña del correo.")).toHaveClass("error");
    expect(llamadas(s, "alertas_guardar")).toEqual([{ config: { ...DEFECTO, ...AMBOS, smtp_usuario: "", telegram: false }, token: "", clave: null }]);
    expect(campo("Token del bot").placeholder).toBe("Guardado: escribe otro para cambiarlo");
    expect(screen.getByRole("switch", { name: "Por Telegram" })).toBeChecked();
  });

  it('"Quitar" beside the password turns e-mail off and leaves the token', async () => {
    const s = await abrir(GUARDADA);
    const fila = campo("Contraseña").closest(".fila")!;
    fireEvent.click(within(fila as HTMLElement).getByRole("button", { name: "Quitar" }));
    await tras();
    expect(llamadas(s, "alertas_guardar")).toEqual([{ config: { ...DEFECTO, ...AMBOS, correo: false }, token: null, clave: "" }]);
    expect(screen.getByRole("switch", { name: "Por correo" })).not.toBeChecked();
    expect(campo("Token del bot").placeholder).toBe("Guardado: escribe otro para cambiarlo");
  });

  it("one chat fills the field; two show chips and leave it until one is picked", async () => {
    let chats = [{ id: "-100777", nombre: "Familia", tipo: "group" }];
    const s = await abrir(vista({ telegram: true }, { hay_token: true, guardado: "dpapi" }), { alertas_buscar_chat: () => chats });
    expect(campo("Chat").placeholder).toBe("123456789");
    fireEvent.click(boton("Buscar mi chat"));
    await tras();
    expect(campo("Chat").value).toBe("-100777");
    expect(document.querySelectorAll(".chip")).toHaveLength(0);
    expect(llamadas(s, "alertas_buscar_chat")).toEqual([{ token: null }]);

    chats = [
      { id: "111", nombre: "Ana", tipo: "private" },
      { id: "222", nombre: "", tipo: "private" },
    ];
    fireEvent.change(campo("Token del bot"), { target: { value: " 9:x " } });
    fireEvent.click(boton("Buscar mi chat"));
    await tras();
    expect(llamadas(s, "alertas_buscar_chat")[1]).toEqual({ token: "9:x" });
    expect(campo("Chat").value).toBe("-100777");
    const chip = screen.getByRole("button", { name: "222" });
    expect(chip).toHaveAttribute("title", "222");
    expect(boton("Ana")).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(chip);
    expect(campo("Chat").value).toBe("222");
    expect(chip).toHaveAttribute("aria-pressed", "true");
  });

  it("the search is off without a token typed or stored, and says Buscando… while it runs", async () => {
    let listo: (v: unknown) => void = () => {};
    await abrir(vista({ telegram: true }), { alertas_buscar_chat: () => new Promise((r) => (listo = r)) });
    expect(boton("Buscar mi chat")).toBeDisabled();
    fireEvent.change(campo("Token del bot"), { target: { value: "123:abc" } });
    fireEvent.click(boton("Buscar mi chat"));
    expect(boton("Buscando…")).toBeDisabled();
    expect(boton("Guardar")).toBeDisabled();
    expect(boton("Mandar una prueba")).toBeDisabled();
    await act(async () => listo([]));
    expect(boton("Buscar mi chat")).toBeEnabled();
  });

  it("a test with unsaved changes that fail to save sends nothing", async () => {
    const s = await abrir(GUARDADA, {
      alertas_guardar: () => Promise.reject(new Error("La dirección \"Para\" no es un correo válido.")),
      alertas_probar: [],
    });
    fireEvent.change(campo("Para"), { target: { value: "Bea <bea@example.com>" } });
    fireEvent.click(boton("Mandar una prueba"));
    expect(await screen.findByText("La dirección \"Para\" no es un correo válido.")).toBeInTheDocument();
    expect(s.nombres()).not.toContain("alertas_probar");
    expect(campo("Para").value).toBe("Bea <bea@example.com>");
  });

  it("a test saves first, then shows one line per channel", async () => {
    const s = await abrir(GUARDADA, {
      alertas_probar: [
        { canal: "telegram", ok: true, error: "" },
        { canal: "correo", ok: false, error: "El servidor de correo no aceptó el usuario o la contraseña." },
      ],
    });
    fireEvent.click(screen.getByRole("checkbox", { name: "Una carpeta que creció mucho" }));
    fireEvent.click(boton("Mandar una prueba"));
    expect(await screen.findByText("Telegram: la prueba salió bien. Fíjate si te llegó.")).toHaveClass("guardado");
    expect(screen.getByText("Correo: no se pudo mandar. El servidor de correo no aceptó el usuario o la contraseña.")).toHaveClass("error");
    expect(s.nombres().filter((n) => n.startsWith("alertas_"))).toEqual(["alertas_leer", "alertas_guardar", "alertas_probar"]);
    expect(llamadas(s, "alertas_guardar")[0].config.avisar_crecimiento).toBe(true);
  });

  it("answers that come after the card left are dropped", async () => {
    let listo: (v: unknown) => void = () => {};
    shell_falso({ alertas_leer: () => new Promise((r) => (listo = r)) });
    const { unmount } = render(<TarjetaAlertas programado="diario" />);
    unmount();
    await act(async () => listo(GUARDADA));
    expect(document.body.textContent).toBe("");
  });

  it.each([
    ["dpapi", "X11; Linux x86_64", "cifrados con tu usuario de Windows", false],
    ["llavero", "Windows NT 10.0", "en el llavero del escritorio", false],
    ["archivo", "X11; Linux x86_64", "no tiene un llavero disponible", true],
    ["archivo", "Linux; Android 14", null, false],
    ["archivo", "Windows NT 10.0", null, false],
  ])("storage note for %s on %s", (guardado, agente, parte, aviso) => {
    const n = storage_note(guardado, agente);
    if (parte === null) return expect(n).toBeNull();
    expect(n?.texto).toContain(parte);
    expect(n?.aviso).toBe(aviso);
  });
});
