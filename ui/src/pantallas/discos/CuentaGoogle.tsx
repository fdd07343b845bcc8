// The Google account card of a Google Drive drive: how full the account is,
// how much of it is this PC's backup and of what, the heavy subfolders with
// what to do about each (moved out through the move dialog), and shortcuts to
// the account's own pages.
import { Fragment, useCallback, useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { BackedUpFolder, BackedUpSubfolder } from "../../cliente/tipos_riesgo";
import { useMarco } from "../../marco/contexto";
import { EstimatedProgressBar, SortableColumnHead, sortable_list } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { abrir_direccion } from "../../config";
import { DIRECCION_PAPELERA_DRIVE, PASOS_ATAJOS } from "./enlaces_google";
import { DialogoMoverRespaldo } from "./MoverRespaldo";
import "./cuenta_google.css";
import {
  CLASES,
  REGENERABLES,
  VEREDICTOS,
  account_breakdown,
  actionable,
  age_text,
  breakdown_segments,
  class_label,
  fill_state,
  judge_entry,
} from "./cuenta_google";

export interface PropsCuenta {
  disco: Disco;
  analizar?: (ruta: string) => void;
  microsoft?: boolean;
  compacta?: boolean;
  en_mi_unidad?: number | null;
  sugerido?: Disco | null;
  unidades?: readonly Disco[];
}

const letra_de = (d: Disco) => d.letra.replace(/:$/, "") + ":";

export function CuentaGoogle({ disco, analizar, microsoft = false, compacta = false, en_mi_unidad = null, sugerido = null, unidades = [] }: PropsCuenta) {
  const [abierta, setAbierta] = useState(!compacta);
  const [carpetas, setCarpetas] = useState<BackedUpFolder[] | null>(null);
  const vivo = useRef(true);
  useEffect(() => {
    vivo.current = true;
    return () => void (vivo.current = false);
  }, []);
  const medir = useCallback(() => {
    setCarpetas(null);
    C.respaldos_google_drive()
      .then((r) => vivo.current && setCarpetas(Array.isArray(r) ? r : []))
      .catch(() => vivo.current && setCarpetas([]));
  }, []);
  useEffect(() => {
    if (abierta) medir();
  }, [abierta, medir]);

  const estado = fill_state(disco);
  const usado = Math.max(0, disco.total - disco.libre);
  const parte = usado / Math.max(1, disco.total);
  const titulo_lleno = estado === "llena" ? t("Tu cuenta de Google está llena") : t("Tu cuenta de Google está casi llena");
  if (!abierta)
    return (
      <article className={`tarjeta cuenta-google compacta ${estado}`} aria-label={titulo_lleno}>
        <span className="icono-nube" aria-hidden="true" />
        <b>{titulo_lleno}</b>
        <span className="cifra">
          {format_size_text(usado)} / {format_size_text(disco.total)}
        </span>
        <button type="button" className="boton" onClick={() => setAbierta(true)}>
          {t("Ver qué hacer")}
        </button>
      </article>
    );
  const titulo = estado === "llena" ? titulo_lleno : estado === "casi" ? titulo_lleno : t("Espacio de tu cuenta de Google");
  return (
    <article className={`tarjeta cuenta-google ${estado}`} aria-label={titulo}>
      <div className="ceja">{t("Cuenta de Google · {letra}", { letra: letra_de(disco) })}</div>
      <h3>{titulo}</h3>
      <p>
        {t("{usado} de {total} ({pct}). Gmail, Drive y Fotos comparten este espacio: cuando se llena, dejan de llegar correos y de sincronizarse archivos.", {
          usado: format_size_text(usado),
          total: format_size_text(disco.total),
          pct: format_percent(parte),
        })}
      </p>
      {analizar && (
        <button type="button" className="boton" onClick={() => analizar(disco.raiz)}>
          {t("Analizar Google Drive")}
        </button>
      )}
      <div className="barra-cuenta" role="img" aria-label={format_percent(parte)}>
        <span style={{ width: `${Math.min(100, parte * 100)}%` }} />
      </div>
      {carpetas === null ? (
        <EstimatedProgressBar etiqueta={t("Mirando qué sube esta PC a tu cuenta…")} esperado={3000} />
      ) : (
        <Desglose disco={disco} usado={usado} carpetas={carpetas} en_mi_unidad={en_mi_unidad} analizar={analizar} sugerido={sugerido} unidades={unidades} medir={medir} />
      )}
      <p>{t("Para Gmail y Fotos, que no se ven desde la PC, están estos atajos:")}</p>
      <ol className="pasos-atajos">
        {PASOS_ATAJOS.filter((p) => microsoft || !p.microsoft).map((p) => (
          <li key={p.titulo}>
            <b>{t(p.titulo)}</b>
            <p>{t(p.texto)}</p>
            <div className="enlaces">
              {p.enlaces.map((e) => (
                <button type="button" className="boton fantasma" key={e.etiqueta} onClick={() => abrir_direccion(e.direccion)}>
                  {t(e.etiqueta)}
                </button>
              ))}
            </div>
          </li>
        ))}
      </ol>
    </article>
  );
}

function Desglose(props: {
  disco: Disco;
  usado: number;
  carpetas: BackedUpFolder[];
  en_mi_unidad: number | null;
  analizar?: (ruta: string) => void;
  sugerido: Disco | null;
  unidades: readonly Disco[];
  medir: () => void;
}) {
  const { disco, usado, carpetas, en_mi_unidad, sugerido, unidades } = props;
  const letra = letra_de(disco);
  const d = account_breakdown(usado, carpetas, en_mi_unidad);
  const segmentos = breakdown_segments(d, letra, en_mi_unidad !== null);
  const titular =
    d.c / d.s >= 0.4
      ? t("El {pct} de tu cuenta ({tam}) es el respaldo de carpetas de esta PC. Google Drive las sube solo y por eso no aparecen en {letra}.", {
          pct: format_percent(d.c / d.s),
          tam: format_size_text(d.c),
          letra,
        })
      : d.c > 0
        ? t("Google Drive también respalda carpetas de esta PC: suman {tam}.", { tam: format_size_text(d.c) })
        : t("Esta PC no respalda carpetas en Google Drive: lo que ocupa está en Mi unidad, Gmail o Fotos.");
  const bytes_de = (pred: (c: string) => boolean) =>
    carpetas.reduce((s, f) => s + f.clases.filter((c) => pred(c.clase)).reduce((x, c) => x + c.bytes, 0), 0);
  const regenerables = bytes_de((c) => REGENERABLES.has(c));
  const subiendo = bytes_de((c) => c === "temporal_drive");
  return (
    <section className="desglose-cuenta" aria-label={t("Qué ocupa tu cuenta")}>
      <h4>{t("Qué ocupa tu cuenta")}</h4>
      <p className="titular-cuenta">{titular}</p>
      <div className="barra-segmentos" role="img" aria-label={segmentos.map((s) => `${s.nombre}: ${format_size_text(s.bytes)}`).join(", ")}>
        {segmentos.map((s) => (
          <span key={s.nombre} title={`${s.nombre}: ${format_size_text(s.bytes)}`} style={{ width: `${(s.bytes / d.s) * 100}%`, background: s.color }} />
        ))}
      </div>
      <ul className="leyenda-segmentos">
        {segmentos.map((s) => (
          <li key={s.nombre}>
            <span className="punto" style={{ background: s.color }} aria-hidden="true" />
            {s.nombre} <span className="cifra">{format_size_text(s.bytes)}</span>
          </li>
        ))}
      </ul>
      {carpetas
        .filter((f) => f.existe && f.bytes > 0)
        .map((f) => (
          <div className="carpeta-respaldada" key={f.ruta}>
            <p>
              <b className="nombre-largo">{f.ruta}</b> <span className="cifra">{format_size_text(f.bytes)}</span>
            </p>
            <ul className="chips-clases">
              {f.clases
                .filter((c) => c.bytes >= 0.02 * f.bytes)
                .map((c) => (
                  <li key={c.clase} className={REGENERABLES.has(c.clase) ? "regenerable" : ""}>
                    <span className="punto" style={{ background: CLASES[c.clase]?.color ?? "var(--apagado)" }} aria-hidden="true" />
                    {class_label(c.clase)} <span className="cifra">{format_size_text(c.bytes)}</span>
                  </li>
                ))}
            </ul>
            <TablaSubcarpetas sub={f.sub} analizar={props.analizar} unidades={unidades} sugerido={sugerido} medir={props.medir} />
          </div>
        ))}
      {d.c > 0 && (
        <div className="pasos-cuenta">
          <p className="destacado">
            <b>{t("Qué conviene hacer")}</b>
            <br />
            {regenerables > 0.3 * d.c
              ? t("{tam} de lo que se respalda son modelos de IA, entornos de programación, instaladores y datos que se vuelven a descargar o a generar: no hace falta guardarlos en la nube.", {
                  tam: format_size_text(regenerables),
                })
              : t("Revisa si todo eso necesita estar en la nube: lo que ya está en otro disco o se puede volver a descargar no hace falta respaldarlo.")}
          </p>
          <p>
            <b>{t("Opción A: sacar la carpeta pesada del respaldo")}</b>
            <br />
            {t("Haz clic en \"Mover a otro disco\" en la carpeta: Quorvane la mueve y verifica todo.")}{" "}
            {sugerido
              ? t("Mueve esa carpeta fuera de la carpeta respaldada, por ejemplo a {disco} ({libre} libres). Google Drive la saca de la nube solo; queda en su papelera 30 días.", {
                  disco: letra_de(sugerido),
                  libre: format_size_text(sugerido.libre),
                })
              : t("Mueve esa carpeta fuera de la carpeta respaldada. Google Drive la saca de la nube solo; queda en su papelera 30 días.")}
          </p>
          <p>
            <b>{t("Opción B: dejar de respaldar la carpeta entera")}</b>
            <br />
            {t("Haz clic en el ícono de Google Drive en la barra de tareas → la rueda → Preferencias → Mi PC. Elige la carpeta y desmarca \"Sincronizar con Google Drive\". Lo que ya está en tu PC no se toca.")}
          </p>
          <p>
            <b>{t("Después: vacía la papelera de Drive")}</b>
            <br />
            {t("Lo que sale del respaldo va a la papelera de Drive y sigue ocupando hasta que la vacías (o pasan 30 días). Este botón la abre directo: haz clic en \"Vaciar papelera\" arriba a la derecha, o borra sólo lo que sacaste con el botón derecho → \"Eliminar definitivamente\". Quorvane no la puede vaciar por ti: Google sólo deja hacerlo desde tu cuenta.")}
          </p>
          <button type="button" className="boton" onClick={() => abrir_direccion(DIRECCION_PAPELERA_DRIVE)}>
            {t("Abrir la papelera de Drive")}
          </button>
          {subiendo > 0 && (
            <p>
              <b>{t("Google Drive está subiendo {tam} ahora", { tam: format_size_text(subiendo) })}</b>
              <br />
              {t("Es la carpeta temporal \".tmp.driveupload\": lo que todavía no terminó de subir. Si sacas la carpeta del respaldo, eso se cancela solo.")}
            </p>
          )}
        </div>
      )}
    </section>
  );
}

type Columna = "nombre" | "bytes";

function TablaSubcarpetas(props: {
  sub: BackedUpSubfolder[];
  analizar?: (ruta: string) => void;
  unidades: readonly Disco[];
  sugerido: Disco | null;
  medir: () => void;
}) {
  const { sub, unidades } = props;
  const m = useMarco();
  const { lista, orden, elegir } = sortable_list<BackedUpSubfolder, Columna>(
    sub,
    useCallback((e: BackedUpSubfolder, c: Columna) => (c === "nombre" ? e.nombre || "~" : e.bytes), []),
    "bytes",
    "desc",
    ["nombre"],
  );
  const [abierta, setAbierta] = useState<string | null>(() => (sub[0]?.hijos.length ? sub[0].ruta : null));
  const se_mueve = unidades.length > 0;
  const mover = (e: BackedUpSubfolder) =>
    m.open_background_operation((quitar, id) => (
      <DialogoMoverRespaldo
        carpeta={{ ruta: e.ruta, nombre: e.nombre, bytes: e.bytes }}
        unidades={unidades}
        sugerido={props.sugerido}
        quitar={quitar}
        al_terminar={props.medir}
        id={id}
      />
    ));
  const max = Math.max(1, ...sub.map((e) => e.bytes));
  const fila = (e: BackedUpSubfolder, padre: BackedUpSubfolder | null, escala: number) => {
    const j = judge_entry(e, padre);
    const primera = !padre;
    const abierta_aqui = primera && abierta === e.ruta;
    const accionable = actionable(e, j);
    const detalle = [
      e.bytes > 0 && e.modificado ? `${t("Último cambio")}: ${age_text(e.modificado)} · ` : "",
      e.clases
        .slice(0, 2)
        .map((c) => `${class_label(c.clase)} ${format_size_text(c.bytes)}`)
        .join(" · "),
    ].join("");
    return (
      <Fragment key={e.ruta || `${padre?.ruta ?? ""}/~`}>
        <tr className={primera ? "fila-sub" : "fila-hija"}>
          <td>
            <button
              type="button"
              className="nombre-fila"
              title={e.ruta}
              disabled={!primera}
              aria-expanded={primera ? abierta_aqui : undefined}
              onClick={() => setAbierta(abierta_aqui ? null : e.ruta)}
            >
              {primera && <span className={`chevron${abierta_aqui ? " abierto" : ""}`} aria-hidden="true" />}
              {j.titulo}
            </button>
            {(abierta_aqui || !primera) && (
              <small className="que-es">
                {t("Qué es")}: {j.que_es}
                <br />
                {t("¿La puedo borrar?")} {j.razon}
              </small>
            )}
          </td>
          <td>
            <span className={`chip-veredicto ${j.veredicto}`}>{t(VEREDICTOS[j.veredicto])}</span>
            <small className="detalle-fila">{detalle}</small>
          </td>
          <td className="cifra">
            {format_size_text(e.bytes)}
            <span className="barra-subcarpeta" aria-hidden="true">
              <span style={{ width: `${(e.bytes / Math.max(1, escala)) * 100}%` }} />
            </span>
          </td>
          <td className="acciones-fila">
            {e.nombre && e.bytes > 0 && (
              <button type="button" className="boton fantasma" onClick={() => void C.abrir_archivo(e.ruta).catch(() => undefined)}>
                {t("Abrir")}
              </button>
            )}
            {accionable && props.analizar && !(primera && e.hijos.length > 0) && (
              <button type="button" className="boton fantasma" onClick={() => props.analizar!(e.ruta)}>
                {t("Analizar")}
              </button>
            )}
            {accionable && se_mueve && (
              <button type="button" className="boton" onClick={() => mover(e)}>
                {t("Mover a otro disco")}
              </button>
            )}
          </td>
        </tr>
        {abierta_aqui &&
          e.hijos.filter((h) => h.bytes > 0).map((h) => fila(h, e, Math.max(1, e.bytes)))}
        {abierta_aqui && e.hijos.some((h) => h.bytes === 0) && (
          <tr className="fila-hija">
            <td colSpan={4}>
              <small>{plural_text(e.hijos.filter((h) => h.bytes === 0).length, "Y una carpeta vacía.", "Y {n} carpetas vacías.")}</small>
            </td>
          </tr>
        )}
      </Fragment>
    );
  };
  return (
    <table className="tabla tabla-subcarpetas">
      <thead>
        <tr>
          <SortableColumnHead columna="nombre" etiqueta={t("Carpeta")} orden={orden} elegir={elegir} />
          <th>{t("Qué conviene")}</th>
          <SortableColumnHead columna="bytes" etiqueta={t("Tamaño")} orden={orden} elegir={elegir} />
          <th>
            <span className="solo-lector">{t("Acciones")}</span>
          </th>
        </tr>
      </thead>
      <tbody>{lista.map((e) => fila(e, null, max))}</tbody>
    </table>
  );
}
