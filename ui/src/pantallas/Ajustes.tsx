// The settings screen: every change saved by itself half a second after the
// last one, through the frame's settings store.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { Ajustes, Aspecto } from "../cliente/tipos";
import * as C from "../cliente/comandos";
import { ErrorOrden, in_shell, texto_error } from "../cliente/puente";
import { interface_languages, t } from "../textos/idioma";
import { useMarco } from "../marco/contexto";
import { set_update_check, useUpdateCheck } from "../dialogos/Banner";
import { TarjetaModoTecnico } from "./informes/ModoTecnico";
import { TarjetaMisReglas } from "./informes/MisReglas";
import { TarjetaAlertas } from "./TarjetaAlertas";

const ESPERA = 500;
const VIDA_ESTADO = 2500;

// Number fields: empty changes nothing; 0 or not a number is 1; then clamped.
export function numero_acotado(texto: string, max: number): number | null {
  if (texto.trim() === "") return null;
  const n = Number(texto);
  const v = !Number.isFinite(n) || n === 0 ? 1 : Math.round(n);
  return Math.min(max, Math.max(1, v));
}

// Look-only forced by the machine policy: the settings answer says so; a save
// of "off" that comes back "on" says so too.
let politica_vista = false;

// A refused change: the backend's text, or null when it gave none.
type Rechazos = Partial<Record<keyof Ajustes, string | null>>;

export function rechazo_de(e: unknown): string | null {
  const texto = texto_error(e).trim();
  return (e instanceof ErrorOrden && e.sin_texto) || texto === "" ? null : texto;
}

const rechazo_en = (r: Rechazos, claves: (keyof Ajustes)[]): string | null | undefined => {
  const k = claves.find((c) => c in r);
  return k === undefined ? undefined : r[k];
};

function TextoRechazo({ rechazo }: { rechazo: string | null }) {
  return (
    <p className="error rechazo">
      {rechazo === null
        ? t("No se pudo guardar este cambio y quedó como estaba.")
        : t("No se pudo guardar este cambio y quedó como estaba: {error}", { error: rechazo })}
    </p>
  );
}

function Tarjeta({
  titulo,
  texto,
  children,
  columna,
  rechazo,
}: {
  titulo?: string;
  texto: ReactNode;
  children?: ReactNode;
  columna?: boolean;
  // `undefined`: nothing refused here.
  rechazo?: string | null;
}) {
  return (
    <section className="tarjeta ajuste">
      <div>
        {titulo && <h2>{titulo}</h2>}
        {texto}
      </div>
      {children && (
        <div className={`ajuste-control${columna ? " columna" : ""}`}>
          {children}
          {rechazo !== undefined && <TextoRechazo rechazo={rechazo} />}
        </div>
      )}
    </section>
  );
}

function Interruptor({ on, cambiar, etiqueta, deshabilitado }: { on: boolean; cambiar: (v: boolean) => void; etiqueta?: string; deshabilitado?: boolean }) {
  return (
    <label className="interruptor">
      <input type="checkbox" role="switch" checked={on} disabled={deshabilitado} onChange={(e) => cambiar(e.target.checked)} />
      <span>{etiqueta ?? (on ? t("Activado") : t("Desactivado"))}</span>
    </label>
  );
}

export function PantallaAjustes({ ajustes, aspectos }: { ajustes: Ajustes; aspectos: Aspecto[] }) {
  const m = useMarco();
  const pendientes = useRef<Partial<Ajustes>>({});
  const [local, setLocal] = useState<Ajustes>(ajustes);
  const [estado, setEstado] = useState("");
  const [tienda, setTienda] = useState(false);
  const [portatil, setPortatil] = useState("");
  const [forzadoVisto, setForzado] = useState(politica_vista);
  const forzado = !!ajustes.politica_solo_mirar || forzadoVisto;
  const [rechazos, setRechazos] = useState<Rechazos>({});
  const buscar = useUpdateCheck();
  const reloj = useRef<ReturnType<typeof setTimeout> | null>(null);
  const vivo = useRef(true);

  useEffect(() => {
    vivo.current = true;
    if (in_shell) {
      C.de_la_tienda().then((x) => vivo.current && setTienda(!!x));
      C.version_portatil().then((x) => vivo.current && setPortatil(typeof x === "string" ? x : ""));
    }
    return () => {
      vivo.current = false;
    };
  }, []);

  // A new input record keeps the changes not yet sent.
  const entrada = useRef(ajustes);
  entrada.current = ajustes;
  useEffect(() => {
    setLocal({ ...ajustes, ...pendientes.current });
  }, [ajustes]);

  const guardar = async (cambios: Partial<Ajustes>) => {
    const r = await m.save_settings_change(cambios);
    if (cambios.solo_mirar === false && r.solo_mirar === true) politica_vista = true;
    if (vivo.current) setForzado(politica_vista);
  };
  const rechazado = (claves: (keyof Ajustes)[], e: unknown) => {
    const r = rechazo_de(e);
    if (!vivo.current) return;
    setRechazos((x) => ({ ...x, ...Object.fromEntries(claves.map((k) => [k, r])) }));
    // The store put the record back; a control changed again since keeps that change.
    const vuelta = Object.fromEntries(claves.filter((k) => !(k in pendientes.current)).map((k) => [k, entrada.current[k]]));
    setLocal((l) => ({ ...l, ...vuelta }));
    setEstado(t("No se pudo guardar: {error}", { error: r ?? t("se rechazó sin decir por qué") }));
  };

  // Changes sent together and refused are sent again one by one: the ones the
  // backend takes stay, and the refused one is named beside its control.
  const enviar = async () => {
    reloj.current = null;
    const cambios = pendientes.current;
    pendientes.current = {};
    const claves = Object.keys(cambios) as (keyof Ajustes)[];
    try {
      try {
        await guardar(cambios);
        if (vivo.current) setEstado(t("Guardado"));
      } catch (e) {
        if (claves.length < 2) return rechazado(claves, e);
        let alguno = false;
        for (const k of claves) {
          try {
            await guardar({ [k]: cambios[k] });
            alguno = true;
          } catch (e2) {
            rechazado([k], e2);
          }
        }
        if (alguno && vivo.current) setEstado((x) => x || t("Guardado"));
      }
    } finally {
      setTimeout(() => vivo.current && setEstado(""), VIDA_ESTADO);
    }
  };

  const cambiar = (parte: Partial<Ajustes>) => {
    const tocadas = Object.keys(parte) as (keyof Ajustes)[];
    setRechazos((x) => (tocadas.some((k) => k in x) ? Object.fromEntries(Object.entries(x).filter(([k]) => !tocadas.includes(k as keyof Ajustes))) : x));
    pendientes.current = { ...pendientes.current, ...parte };
    setLocal((l) => ({ ...l, ...parte }));
    if (reloj.current) clearTimeout(reloj.current);
    reloj.current = setTimeout(() => void enviar(), ESPERA);
  };

  const nunca = local.programado === "nunca";
  const soloMirar = local.solo_mirar || forzado;
  const chip = (on: boolean, texto: string, f: () => void) => (
    <button type="button" className={`chip${on ? " on" : ""}`} aria-pressed={on} onClick={f} key={texto}>
      {texto}
    </button>
  );
  const seguros = aspectos.filter((a) => a.riesgo === "seguro");
  const reglas = local.limpieza_auto_reglas ?? [];

  return (
    <section className="vista ajustes">
      <header className="titular">
        <div className="ceja">{t("Preferencias")}</div>
        <h1>{t("Ajustes")}</h1>
        <p>
          {t("Todo se guarda en este equipo.")}{" "}
          <span className="guardado" role="status">
            {estado}
          </span>
        </p>
      </header>

      {in_shell && portatil && (
        <section className="tarjeta ajuste nota">
          <p>
            {t("Versión portátil: todo se guarda en {ruta}. En esta versión no se crean el análisis programado ni el clic derecho, para no dejar nada en la PC.", {
              ruta: portatil,
            })}
          </p>
        </section>
      )}

      <Tarjeta
        titulo={t("Análisis programado")}
        rechazo={rechazo_en(rechazos, ["programado", "hora"])}
        texto={<p>{t("Quorvane analiza solo, sin abrir la ventana, los mismos lugares que elegiste la última vez. Te avisa con una notificación de Windows si encuentra algo importante.")}</p>}
        columna
      >
        <div className="chips">
          {chip(local.programado === "nunca", t("Nunca"), () => cambiar({ programado: "nunca" }))}
          {chip(local.programado === "diario", t("Todos los días"), () => cambiar({ programado: "diario" }))}
          {chip(local.programado === "semanal", t("Los lunes"), () => cambiar({ programado: "semanal" }))}
        </div>
        <label className="campo">
          <span>{t("A las")}</span>
          <input type="time" value={local.hora} disabled={nunca} onChange={(e) => e.target.value && cambiar({ hora: e.target.value })} />
        </label>
      </Tarjeta>

      <Tarjeta
        titulo={t("Avisos")}
        rechazo={rechazo_en(rechazos, ["aviso_libre_pct", "aviso_crece_gb"])}
        texto={<p>{t("Después de cada análisis programado, Quorvane avisa si a un disco le queda poco espacio o si una carpeta creció mucho desde la vez anterior.")}</p>}
        columna
      >
        <label className="campo">
          <span>{t("Avisar si a un disco le queda menos del")}</span>
          <CampoNumero valor={local.aviso_libre_pct} max={50} cambiar={(n) => cambiar({ aviso_libre_pct: n })} />
          <span>{t("% libre")}</span>
        </label>
        <label className="campo">
          <span>{t("Avisar si una carpeta creció más de")}</span>
          <CampoNumero valor={local.aviso_crece_gb} max={500} cambiar={(n) => cambiar({ aviso_crece_gb: n })} />
          <span>GB</span>
        </label>
      </Tarjeta>

      <Tarjeta
        titulo={t("Limpieza automática")}
        rechazo={rechazo_en(rechazos, ["limpieza_auto", "limpieza_auto_reglas"])}
        texto={<p>{t('En el análisis programado, manda a la papelera sólo lo "sin riesgo" que marques aquí. Queda en el Historial y se puede deshacer. Nunca toca lo que está "para revisar".')}</p>}
        columna
      >
        <Interruptor
          on={local.limpieza_auto}
          etiqueta={t("Activar la limpieza automática")}
          deshabilitado={nunca || local.solo_mirar}
          cambiar={(v) => cambiar({ limpieza_auto: v })}
        />
        {nunca && <p className="ayuda">{t("Primero activa el análisis programado.")}</p>}
        {local.limpieza_auto && (
          <div className="lista-reglas">
            {seguros.map((a) => (
              <label className="aspecto" key={a.id}>
                <input
                  type="checkbox"
                  checked={reglas.includes(a.id)}
                  onChange={(e) =>
                    cambiar({ limpieza_auto_reglas: e.target.checked ? [...reglas.filter((x) => x !== a.id), a.id] : reglas.filter((x) => x !== a.id) })
                  }
                />
                <span>{a.titulo}</span>
              </label>
            ))}
          </div>
        )}
      </Tarjeta>

      <TarjetaAlertas programado={local.programado} />

      <TarjetaMisReglas programado={local.programado} solo_mirar={soloMirar} />

      <Tarjeta
        titulo={t("Mostrar en la bandeja del sistema")}
        rechazo={rechazo_en(rechazos, ["bandeja"])}
        texto={<p>{t('Un ícono de Quorvane junto al reloj, con el espacio libre de cada disco, "Analizar ahora" y "Salir". Cerrar la ventana la esconde ahí en vez de salir.')}</p>}
      >
        <Interruptor on={!!local.bandeja} deshabilitado={!in_shell} cambiar={(v) => cambiar({ bandeja: v })} />
      </Tarjeta>

      <TarjetaModoTecnico />

      <Tarjeta
        titulo={t('Modo "sólo mirar"')}
        rechazo={rechazo_en(rechazos, ["solo_mirar"])}
        texto={
          <>
            <p>{t("Para revisar sin riesgo de tocar nada (por ejemplo, en la PC de un cliente): se puede analizar, explorar y exportar, pero los botones que cambian el disco quedan apagados.")}</p>
            {forzado && <p className="nota">{t("Lo fijó tu organización en este equipo: no se puede cambiar desde aquí.")}</p>}
          </>
        }
      >
        <Interruptor on={soloMirar} deshabilitado={forzado} cambiar={(v) => cambiar({ solo_mirar: v })} />
      </Tarjeta>

      {!tienda && (
        <Tarjeta
          titulo={t("Clic derecho del Explorador")}
        rechazo={rechazo_en(rechazos, ["clic_derecho"])}
          texto={<p>{t('Agrega "Analizar con Quorvane" al clic derecho de carpetas y discos. En Windows 11 aparece en "Mostrar más opciones".')}</p>}
        >
          <Interruptor on={local.clic_derecho} deshabilitado={!in_shell} cambiar={(v) => cambiar({ clic_derecho: v })} />
        </Tarjeta>
      )}

      {!tienda && (
        <Tarjeta
          titulo={t("Avisar si hay una versión nueva")}
          texto={<p>{t("Una vez al día, Quorvane busca la última versión en su sitio web, sin mandar nada tuyo. Si hay una más nueva, la muestra arriba con el enlace para bajarla.")}</p>}
        >
          <Interruptor on={buscar} cambiar={set_update_check} />
        </Tarjeta>
      )}

      <Tarjeta titulo={t("Idioma")} texto={<p>{t("El idioma de la aplicación.")}</p>} rechazo={rechazo_en(rechazos, ["idioma"])}>
        <select className="selector-idioma" aria-label={t("Idioma")} value={local.idioma} onChange={(e) => cambiar({ idioma: e.target.value })}>
          {interface_languages.map((l) => (
            <option key={l.codigo} value={l.codigo} lang={l.html}>
              {l.nombre}
            </option>
          ))}
        </select>
      </Tarjeta>

      <Tarjeta
        titulo={t("Archivos repetidos")}
        rechazo={rechazo_en(rechazos, ["repetidos_mb"])}
        texto={<p>{t("Desde qué tamaño se buscan archivos con exactamente el mismo contenido. Más pequeño encuentra más (fotos, PDF), pero el análisis tarda un poco más.")}</p>}
      >
        <div className="chips">{[1, 5, 20, 100].map((n) => chip((local.repetidos_mb ?? 20) === n, `${n} MB`, () => cambiar({ repetidos_mb: n })))}</div>
      </Tarjeta>

      <Tarjeta titulo={t("Guía de bienvenida")} texto={<p>{t("Los tres pasos que aparecen la primera vez.")}</p>} rechazo={rechazo_en(rechazos, ["guia_vista"])}>
        <button type="button" className="boton" onClick={() => cambiar({ guia_vista: false })}>
          {t("Volver a mostrarla")}
        </button>
      </Tarjeta>
    </section>
  );
}

function CampoNumero({ valor, max, cambiar }: { valor: number; max: number; cambiar: (n: number) => void }) {
  const [texto, setTexto] = useState(String(valor));
  useEffect(() => setTexto(String(valor)), [valor]);
  return (
    <input
      type="number"
      min={1}
      max={max}
      value={texto}
      onChange={(e) => {
        setTexto(e.target.value);
        const n = numero_acotado(e.target.value, max);
        if (n !== null) cambiar(n);
      }}
      onBlur={() => setTexto(String(valor))}
    />
  );
}
