// The "Alertas a tu teléfono o correo" card of the settings screen: its own
// form, saved apart from the rest of the settings. Stored secrets never come
// back to the page: the two secret inputs start empty and only their
// placeholders and "Quitar" tell that something is stored.
import "./alertas.css";
import { useEffect, useRef, useState } from "react";
import * as C from "../cliente/comandos";
import type { AlertChannelResult, AlertSettings, AlertSettingsView, TelegramChat } from "../cliente/tipos";
import { texto_error } from "../cliente/puente";
import { t } from "../textos/idioma";

const VIDA_AVISO = 6000;
const PUERTO_POR_OMISION = 587;

// The port field: empty changes nothing; rounded, then 0 or not a number is 587; held within 1..65535.
export function puerto_acotado(texto: string): number | null {
  if (texto.trim() === "") return null;
  const n = Math.round(Number(texto));
  const v = !Number.isFinite(n) || n === 0 ? PUERTO_POR_OMISION : n;
  return Math.min(65535, Math.max(1, v));
}

// The storage note for `guardado`, and whether it is a warning.
export function storage_note(guardado: string, agente: string): { texto: string; aviso: boolean } | null {
  if (guardado === "dpapi")
    return { texto: t("El token y la contraseña se guardan cifrados con tu usuario de Windows: sólo tú, en esta PC, los puedes leer."), aviso: false };
  if (guardado === "llavero") return { texto: t("El token y la contraseña se guardan en el llavero del escritorio."), aviso: false };
  if (/Linux/.test(agente) && !/Android/.test(agente))
    return {
      texto: t("Este escritorio no tiene un llavero disponible: el token y la contraseña quedaron en un archivo que sólo tu usuario puede leer."),
      aviso: guardado === "archivo",
    };
  return null;
}

type Ocupado = "" | "guardando" | "buscando" | "probando";

function Interruptor({ on, cambiar, etiqueta }: { on: boolean; cambiar: (v: boolean) => void; etiqueta: string }) {
  return (
    <label className="interruptor">
      <input type="checkbox" role="switch" checked={on} onChange={(e) => cambiar(e.target.checked)} />
      <span>{etiqueta}</span>
    </label>
  );
}

function CampoPuerto({ valor, cambiar }: { valor: number; cambiar: (n: number) => void }) {
  const [texto, setTexto] = useState(String(valor));
  useEffect(() => setTexto(String(valor)), [valor]);
  return (
    <input
      type="number"
      min={1}
      max={65535}
      value={texto}
      onChange={(e) => {
        setTexto(e.target.value);
        const n = puerto_acotado(e.target.value);
        if (n !== null) cambiar(n);
      }}
      onBlur={() => setTexto(String(valor))}
    />
  );
}

export function TarjetaAlertas({ programado }: { programado: string }) {
  const [vista, setVista] = useState<AlertSettingsView | null>(null);
  const [edicion, setEdicion] = useState<AlertSettings | null>(null);
  const [fallaLectura, setFallaLectura] = useState<string | null>(null);
  const [token, setToken] = useState("");
  const [clave, setClave] = useState("");
  const [chats, setChats] = useState<TelegramChat[]>([]);
  const [ocupado, setOcupadoEstado] = useState<Ocupado>("");
  const [aviso, setAviso] = useState("");
  const [error, setError] = useState("");
  const [resultados, setResultados] = useState<AlertChannelResult[] | null>(null);
  const vivo = useRef(true);
  // Read synchronously, so a second click in the same moment finds it taken.
  const enCurso = useRef<Ocupado>("");
  const reloj = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setOcupado = (o: Ocupado) => {
    enCurso.current = o;
    if (vivo.current) setOcupadoEstado(o);
  };
  const tomar = (v: AlertSettingsView) => {
    setVista(v);
    setEdicion(structuredClone(v.config));
  };
  const fallo = (e: unknown) => vivo.current && setError(texto_error(e).trim());
  // Shown for 6 s from when it appears; the same text again does not extend it.
  const avisar = (texto: string) => {
    setAviso(texto);
    if (reloj.current) return;
    reloj.current = setTimeout(() => {
      reloj.current = null;
      if (vivo.current) setAviso("");
    }, VIDA_AVISO);
  };

  useEffect(() => {
    vivo.current = true;
    C.alertas_leer().then(
      (v) => vivo.current && tomar(v),
      (e) => vivo.current && setFallaLectura(texto_error(e).trim()),
    );
    return () => {
      vivo.current = false;
      if (reloj.current) clearTimeout(reloj.current);
      reloj.current = null;
    };
  }, []);

  const cambios =
    vista !== null && edicion !== null && (token.trim() !== "" || clave !== "" || JSON.stringify(edicion) !== JSON.stringify(vista.config));
  const cambiar = (parte: Partial<AlertSettings>) => setEdicion((e) => (e ? { ...e, ...parte } : e));

  // Reports whether the save went through, for the test that needs it first.
  const guardar = async (): Promise<boolean> => {
    if (!edicion) return false;
    setError("");
    setOcupado("guardando");
    const tk = token.trim();
    try {
      const v = await C.alertas_guardar(edicion, tk === "" ? null : tk, clave === "" ? null : clave);
      if (!vivo.current) return false;
      tomar(v);
      setToken("");
      setClave("");
      avisar(t("Guardado"));
      return true;
    } catch (e) {
      fallo(e);
      return false;
    } finally {
      setOcupado("");
    }
  };

  const quitar = async (que: "token" | "clave") => {
    if (!edicion || enCurso.current) return;
    setError("");
    const copia = que === "token" ? { ...edicion, telegram: false } : { ...edicion, correo: false };
    try {
      const v = await C.alertas_guardar(copia, que === "token" ? "" : null, que === "clave" ? "" : null);
      if (vivo.current) tomar(v);
    } catch (e) {
      fallo(e);
    }
  };

  const buscar = async () => {
    if (enCurso.current) return;
    setError("");
    setChats([]);
    setOcupado("buscando");
    const tk = token.trim();
    try {
      const r = await C.alertas_buscar_chat(tk === "" ? undefined : tk);
      if (!vivo.current) return;
      setChats(r);
      if (r.length === 1) cambiar({ telegram_chat: r[0].id });
    } catch (e) {
      fallo(e);
    } finally {
      setOcupado("");
    }
  };

  const probar = async () => {
    if (enCurso.current) return;
    setError("");
    setResultados(null);
    if (cambios && !(await guardar())) return;
    if (!vivo.current) return;
    setOcupado("probando");
    try {
      const r = await C.alertas_probar();
      if (vivo.current) setResultados(r);
    } catch (e) {
      fallo(e);
    } finally {
      setOcupado("");
    }
  };

  const a = edicion;
  const nota = vista && (vista.hay_token || vista.hay_clave) ? storage_note(vista.guardado, navigator.userAgent) : null;
  const libre = ocupado === "";

  return (
    <section className="tarjeta ajuste alertas">
      <div>
        <h2>{t("Alertas a tu teléfono o correo")}</h2>
        <p>
          {t(
            "Después de cada análisis programado, el mismo aviso de Quorvane te llega también por Telegram o por correo, aunque no estés frente a la PC. Cada alerta llega una sola vez por día.",
          )}
        </p>
      </div>
      <div className="ajuste-control columna">
        {fallaLectura !== null ? (
          <p className="error">{fallaLectura}</p>
        ) : !vista || !a ? (
          <p className="ayuda">{t("Leyendo…")}</p>
        ) : (
          <div className="alertas-form">
            {programado === "nunca" && <p className="ayuda">{t("Primero activa el análisis programado.")}</p>}
            <Interruptor on={a.telegram} etiqueta={t("Por Telegram")} cambiar={(v) => cambiar({ telegram: v })} />
            {a.telegram && (
              <>
                <ol>
                  <li>{t("En Telegram, habla con @BotFather, escribe /newbot y sigue los pasos: al final te da el token de tu bot.")}</li>
                  <li>{t("Pega el token aquí.")}</li>
                  <li>{t("Abre tu bot nuevo y mándale cualquier mensaje.")}</li>
                  <li>{t('Toca "Buscar mi chat".')}</li>
                </ol>
                <div className="fila">
                  <label className="campo">
                    <span>{t("Token del bot")}</span>
                    <input
                      type="password"
                      autoComplete="off"
                      spellCheck={false}
                      value={token}
                      placeholder={vista.hay_token ? t("Guardado: escribe otro para cambiarlo") : "123456789:AAE…"}
                      onChange={(e) => setToken(e.target.value)}
                    />
                  </label>
                  {vista.hay_token && (
                    <button type="button" className="boton" onClick={() => void quitar("token")}>
                      {t("Quitar")}
                    </button>
                  )}
                </div>
                <div className="fila">
                  <label className="campo">
                    <span>{t("Chat")}</span>
                    <input
                      type="text"
                      spellCheck={false}
                      value={a.telegram_chat}
                      placeholder="123456789"
                      onChange={(e) => cambiar({ telegram_chat: e.target.value })}
                    />
                  </label>
                  <button
                    type="button"
                    className="boton"
                    disabled={!libre || (token.trim() === "" && !vista.hay_token)}
                    onClick={() => void buscar()}
                  >
                    {ocupado === "buscando" ? t("Buscando…") : t("Buscar mi chat")}
                  </button>
                </div>
                {chats.length > 1 && (
                  <div className="chips">
                    {chats.map((c) => (
                      <button
                        type="button"
                        key={c.id}
                        className={`chip${c.id === a.telegram_chat ? " on" : ""}`}
                        aria-pressed={c.id === a.telegram_chat}
                        title={c.id}
                        onClick={() => cambiar({ telegram_chat: c.id })}
                      >
                        {c.nombre || c.id}
                      </button>
                    ))}
                  </div>
                )}
              </>
            )}
            <Interruptor on={a.correo} etiqueta={t("Por correo")} cambiar={(v) => cambiar({ correo: v })} />
            {a.correo && (
              <>
                <label className="campo">
                  <span>{t("Servidor")}</span>
                  <input
                    type="text"
                    spellCheck={false}
                    value={a.smtp_servidor}
                    placeholder="smtp.gmail.com"
                    onChange={(e) => cambiar({ smtp_servidor: e.target.value })}
                  />
                </label>
                <label className="campo">
                  <span>{t("Puerto")}</span>
                  <CampoPuerto valor={a.smtp_puerto} cambiar={(n) => cambiar({ smtp_puerto: n })} />
                </label>
                <p className="ayuda">{t("Siempre cifrado: el puerto 465 usa TLS directo y los demás (como el 587), STARTTLS.")}</p>
                <label className="campo">
                  <span>{t("Usuario")}</span>
                  <input
                    type="text"
                    autoComplete="off"
                    spellCheck={false}
                    value={a.smtp_usuario}
                    placeholder="ana@gmail.com"
                    onChange={(e) => cambiar({ smtp_usuario: e.target.value })}
                  />
                </label>
                <div className="fila">
                  <label className="campo">
                    <span>{t("Contraseña")}</span>
                    <input
                      type="password"
                      autoComplete="new-password"
                      value={clave}
                      placeholder={vista.hay_clave ? t("Guardada: escribe otra para cambiarla") : undefined}
                      onChange={(e) => setClave(e.target.value)}
                    />
                  </label>
                  {vista.hay_clave && (
                    <button type="button" className="boton" onClick={() => void quitar("clave")}>
                      {t("Quitar")}
                    </button>
                  )}
                </div>
                <p className="ayuda">{t('En Gmail y Outlook, usa una "contraseña de aplicación", no la de siempre.')}</p>
                <label className="campo">
                  <span>{t("Para")}</span>
                  <input
                    type="email"
                    spellCheck={false}
                    value={a.smtp_para}
                    placeholder="ana@gmail.com"
                    onChange={(e) => cambiar({ smtp_para: e.target.value })}
                  />
                </label>
              </>
            )}
            <fieldset>
              <legend>{t("Qué avisar")}</legend>
              {(
                [
                  ["avisar_salud", "Un disco con problemas de salud"],
                  ["avisar_espacio", "Poco espacio"],
                  ["avisar_calor", "Un disco muy caliente"],
                  ["avisar_crecimiento", "Una carpeta que creció mucho"],
                ] as const
              ).map(([clave_aviso, texto]) => (
                <label className="aspecto" key={clave_aviso}>
                  <input type="checkbox" checked={a[clave_aviso]} onChange={(e) => cambiar({ [clave_aviso]: e.target.checked })} />
                  <span>{t(texto)}</span>
                </label>
              ))}
            </fieldset>
            <div className="fila">
              <button type="button" className="boton primario" disabled={!libre || !cambios} onClick={() => void (enCurso.current || guardar())}>
                {ocupado === "guardando" ? t("Guardando…") : t("Guardar")}
              </button>
              <button type="button" className="boton" disabled={!libre || !(a.telegram || a.correo)} onClick={() => void probar()}>
                {ocupado === "probando" ? t("Mandando…") : t("Mandar una prueba")}
              </button>
            </div>
            {resultados?.map((r) => {
              const canal = r.canal === "telegram" ? "Telegram" : t("Correo");
              return r.ok ? (
                <p className="guardado" key={r.canal}>
                  {t("{canal}: la prueba salió bien. Fíjate si te llegó.", { canal })}
                </p>
              ) : (
                <p className="error" key={r.canal}>
                  {t("{canal}: no se pudo mandar. {error}", { canal, error: r.error })}
                </p>
              );
            })}
            {nota && <p className={nota.aviso ? "nota" : "ayuda"}>{nota.texto}</p>}
            <p className="ayuda">{t("Quorvane manda sólo el texto del aviso, directo a Telegram o a tu servidor de correo.")}</p>
            {aviso && (
              <p className="guardado" role="status">
                {aviso}
              </p>
            )}
            {error && <p className="error">{error}</p>}
          </div>
        )}
      </div>
    </section>
  );
}
