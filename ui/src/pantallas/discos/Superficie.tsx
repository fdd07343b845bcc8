// The surface test card of a hard disk's detail, its dialog and live view
// (map, speed chart, zone list, verdict).
import { useEffect, useState, useSyncExternalStore } from "react";
import * as C from "../../cliente/comandos";
import type { PhysicalDisk, SurfaceView } from "../../cliente/tipos_salud";
import { useMarco } from "../../marco/contexto";
import { Dialogo } from "../../marco/Dialogo";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { plural_text, format_clock, format_date, format_integer, format_percent, format_size_text, format_time_left, format_duration } from "../../textos/formatos";
import { t } from "../../textos/idioma";
import { ALTO, ANCHO, smooth_path } from "./grafico";
import { disk_capacity_text } from "./logica";

const MiB = 1_048_576;
const sin_error = (e: unknown) => (e instanceof Error ? e.message : String(e)).replace(/^Error:\s*/, "");

// One store for the page: the disk whose test was last started.
interface Almacen {
  numero: number | null;
  corriendo: boolean;
  vista: SurfaceView | null;
  error: string;
}
let almacen: Almacen = { numero: null, corriendo: false, vista: null, error: "" };
const oyentes = new Set<() => void>();
const poner = (a: Almacen) => ((almacen = a), oyentes.forEach((f) => f()));
export const surfaceStore = {
  get: () => almacen,
  subscribe: (f: () => void) => (oyentes.add(f), () => void oyentes.delete(f)),
  vaciar: () => poner({ numero: null, corriendo: false, vista: null, error: "" }),
};
const useSurface = () => useSyncExternalStore(surfaceStore.subscribe, surfaceStore.get);

export async function start_surface_test(numero: number, deNuevo: boolean): Promise<void> {
  if (almacen.corriendo) return;
  poner({ numero, corriendo: true, vista: almacen.numero === numero ? almacen.vista : null, error: "" });
  try {
    const v = await C.superficie_iniciar(numero, deNuevo, (p: SurfaceView) => {
      if (p && p.numero === numero && almacen.numero === numero) poner({ ...almacen, vista: p });
    });
    poner({ ...almacen, corriendo: false, vista: v ?? almacen.vista });
  } catch (e) {
    poner({ ...almacen, corriendo: false, error: sin_error(e) });
  }
}

export const estimated_seconds = (d: Pick<PhysicalDisk, "tamano" | "velocidad_tipica_mb_s">) =>
  d.tamano / (Math.max(40, 0.7 * (d.velocidad_tipica_mb_s || 120)) * MiB);

const half_done = (v: SurfaceView | null) => !!v && v.terminada === 0 && v.leidos > 0;
const last_end = (v: SurfaceView | null) => (v ? v.terminada || v.anterior?.terminada || 0 : 0);

export function verdict_text(v: SurfaceView): string {
  if (v.zonas_ilegibles > 0)
    return plural_text(v.zonas_ilegibles, "Hay {n} zona que no se pudo leer: haz una copia ya.", "Hay {n} zonas que no se pudieron leer: haz una copia ya.");
  if (v.terminada === 0) return t("Hasta ahora, ninguna zona ilegible. Falta leer el resto del disco.");
  let s = t("Ninguna zona ilegible: el disco lee bien de punta a punta.");
  if (v.zonas_lentas > 0)
    s += ` ${plural_text(
      v.zonas_lentas,
      "Hay {n} zona lenta: suele ser el primer aviso de un sector que empieza a fallar. Repite la prueba en unos meses.",
      "Hay {n} zonas lentas: suelen ser el primer aviso de sectores que empiezan a fallar. Repite la prueba en unos meses.",
    )}`;
  return s;
}
const clase_veredicto = (e: string) => (e === "falla" ? "texto-cuidado" : e === "atencion" ? "texto-revisar" : e === "bien" ? "texto-seguro" : "");
const CLASE_CELDA: Record<string, string> = { v: "celda-ok", a: "celda-lenta", r: "celda-mala" };

export function SurfaceMap({ mapa, chico = false }: { mapa: string; chico?: boolean }) {
  const filas = Math.ceil(mapa.length / 50);
  return (
    <div className={`mapa-superficie${chico ? " chico" : ""}`}>
      <svg viewBox={`0 0 500 ${Math.max(1, filas) * 10}`} width="100%" role="img" aria-label={t("Mapa de la superficie del disco")}>
        {[...mapa].map((c, i) => (
          <rect key={i} x={(i % 50) * 10 + 1} y={Math.floor(i / 50) * 10 + 1} width={8} height={8} rx={2} className={CLASE_CELDA[c] ?? "celda-nada"} />
        ))}
      </svg>
      {!chico && (
        <div className="leyenda">
          <span className="celda-ok">{t("Normal")}</span> <span className="celda-lenta">{t("Lento")}</span> <span className="celda-mala">{t("No se pudo leer")}</span>{" "}
          <span className="celda-nada">{t("Sin leer todavía")}</span>
        </div>
      )}
    </div>
  );
}

// The points of the cells read so far; none with fewer than two values.
export function surface_chart_points(v: Pick<SurfaceView, "velocidad" | "leidos" | "tamano">): [number, number][] {
  const c = v.velocidad.length;
  const n = Math.min(c, Math.ceil((v.leidos / Math.max(1, v.tamano)) * c));
  const valores = v.velocidad.slice(0, n);
  if (valores.length < 2) return [];
  const tope = Math.max(1, ...valores);
  return valores.map((x, i) => [44 + ((i + 0.5) / c) * 586, 10 + 118 * (1 - x / tope)]);
}

function Grafico({ v }: { v: SurfaceView }) {
  const puntos = surface_chart_points(v);
  if (puntos.length === 0) return null;
  const n = puntos.length;
  const tope = Math.max(1, ...v.velocidad.slice(0, n));
  const y = (x: number) => 10 + 118 * (1 - x / tope);
  return (
    <figure>
      <h4>{t("Velocidad a lo largo del disco")}</h4>
      <svg viewBox={`0 0 ${ANCHO} ${ALTO}`} width="100%" preserveAspectRatio="none" role="img" aria-label={t("Velocidad a lo largo del disco")}>
        {[0, tope / 2, tope].map((g) => (
          <g key={g}>
            <line x1={44} x2={630} y1={y(g)} y2={y(g)} className="rejilla" />
            <text x={40} y={y(g) + 4} textAnchor="end" className="eje">
              {format_integer(g)}
            </text>
          </g>
        ))}
        <text x={44} y={144} className="eje">
          0
        </text>
        <text x={630} y={144} textAnchor="end" className="eje">{`${format_size_text(v.tamano)} · MB/s`}</text>
        <path d={smooth_path(puntos)} className="serie-1" fill="none" strokeWidth={2} />
      </svg>
      <p className="ayuda">{t("En los discos mecánicos es normal que la velocidad baje hacia el final del disco. Los pozos bruscos son las zonas lentas.")}</p>
    </figure>
  );
}

export function zone_rows(v: Pick<SurfaceView, "ilegibles" | "lentos">): string[] {
  const filas = [
    ...v.ilegibles.map((z) => t("No se pudo leer: {tam} a partir de los {desde} del disco", { tam: format_size_text(z.bytes), desde: format_size_text(z.desde) })),
    ...v.lentos.map((z) => t("Lenta: {tam} a partir de los {desde} del disco (tardó {ms} ms)", { tam: format_size_text(z.bytes), desde: format_size_text(z.desde), ms: format_integer(z.ms) })),
  ];
  return filas.slice(0, 12);
}

function DialogoSuperficie({ d, inicial, quitar, id }: { d: PhysicalDisk; inicial: SurfaceView | null; quitar: () => void; id: number }) {
  const m = useMarco();
  const s = useSurface();
  const corriendo = s.numero === d.numero && s.corriendo;
  const [aqui, setAqui] = useState(corriendo);
  const v = (s.numero === d.numero ? s.vista : null) ?? inicial;
  const fraccion = v ? v.leidos / Math.max(1, v.tamano) : 0;
  useEffect(() => {
    if (corriendo) m.publish_operation_state(id, { titulo: t("Prueba de superficie"), fraccion, falta: v?.falta ?? undefined, listo: false });
    else if (aqui) m.publish_operation_state(id, { titulo: t("Prueba de superficie"), listo: true });
    else m.publish_operation_state(id, null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [corriendo, aqui, fraccion, v?.falta]);
  const empezar = (deNuevo: boolean) => {
    setAqui(true);
    void start_surface_test(d.numero, deNuevo);
  };
  const a_medias = half_done(v);
  const titulo = corriendo
    ? t("Leyendo {modelo}", { modelo: d.modelo })
    : aqui && v && v.terminada !== 0
      ? v.zonas_ilegibles > 0
        ? t("Hay zonas que no se pueden leer")
        : t("El disco lee bien")
      : aqui && a_medias
        ? t("Prueba en pausa")
        : t("Revisar la superficie de {modelo}", { modelo: d.modelo });
  const estimado = format_duration(estimated_seconds(d));
  return (
    <Dialogo etiqueta={t("Prueba de superficie")} titulo={titulo} cerrar={corriendo ? undefined : quitar} clase="dialogo-superficie">
      <div className="ceja">{t("Prueba de superficie")}</div>
      {!aqui && !corriendo && (
        <>
          <p>{t("Lee el disco entero de punta a punta, en bloques de 4 MB, y mide cuánto tarda cada uno. No escribe nada: tus archivos no se tocan.")}</p>
          <p>
            {t("En un disco de {tam} puede tardar unas {t} (según la velocidad típica de este tipo de disco). Puedes seguir usando la PC: la lectura va con prioridad baja, y se puede pausar y seguir otro día.", {
              tam: disk_capacity_text(d.tamano),
              t: estimado,
            })}
          </p>
          <p>{t("Windows te va a pedir permiso de administrador una vez, para leer el disco.")}</p>
          {a_medias && <p>{t("Hay una prueba a medias, empezada el {fecha}: lleva {pct}.", { fecha: format_date(v!.inicio), pct: format_percent(fraccion) })}</p>}
        </>
      )}
      {(corriendo || (aqui && a_medias)) && v && (
        <>
          <div role="progressbar" aria-label={t("Prueba de superficie")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(fraccion * 100)} className="barra">
            <div className="barra-llena" style={{ width: `${Math.max(1, fraccion * 100)}%` }} />
          </div>
          <p className="cifra">
            {[
              t("{hechos} de {total}", { hechos: format_size_text(v.leidos), total: format_size_text(v.tamano) }),
              ...(corriendo && v.mb_s > 0 ? [`${format_size_text(v.mb_s * MiB)}/s`] : []),
              ...(typeof v.falta === "number" ? [t("faltan {t}", { t: format_time_left(v.falta) })] : []),
              t("lleva {t}", { t: format_clock(v.segundos) }),
            ].join(" · ")}
          </p>
        </>
      )}
      {corriendo && !v && <p>{t("Esperando el permiso de administrador…")}</p>}
      {v && v.leidos > 0 && (
        <>
          <SurfaceMap mapa={v.mapa} />
          <Grafico v={v} />
          <p className={clase_veredicto(v.estado)}>{verdict_text(v)}</p>
          {!corriendo && v.terminada !== 0 && zone_rows(v).length > 0 && (
            <>
              <h4>{t("Dónde están")}</h4>
              <ul className="zonas">
                {zone_rows(v).map((z, i) => (
                  <li key={i}>{z}</li>
                ))}
              </ul>
            </>
          )}
        </>
      )}
      {s.numero === d.numero && !corriendo && s.error && <p className="error">{s.error}</p>}
      <div className="acciones">
        {corriendo ? (
          <>
            <SeguirEnSegundoPlano id={id} />
            <button type="button" className="boton" title={t("Guarda lo leído: después sigue desde ahí")} onClick={() => void C.superficie_pausar().catch(() => undefined)}>
              {t("Pausar")}
            </button>
          </>
        ) : aqui ? (
          <>
            {a_medias && (
              <button type="button" className="boton" onClick={() => empezar(false)}>
                {t("Seguir donde quedó")}
              </button>
            )}
            <button type="button" className="boton prim" onClick={quitar} data-principal>
              {t("Cerrar")}
            </button>
          </>
        ) : (
          <>
            <button type="button" className="boton" onClick={quitar}>
              {t("Cancelar")}
            </button>
            {a_medias && (
              <button type="button" className="boton" onClick={() => empezar(true)}>
                {t("Empezar de cero")}
              </button>
            )}
            <button type="button" className="boton prim" onClick={() => empezar(false)} data-principal>
              {a_medias ? t("Seguir donde quedó") : t("Empezar la prueba")}
            </button>
          </>
        )}
      </div>
    </Dialogo>
  );
}

export function SurfacePanel({ disco: d }: { disco: PhysicalDisk }) {
  const m = useMarco();
  const s = useSurface();
  const [guardada, setGuardada] = useState<SurfaceView | null>(null);
  const aqui = s.numero === d.numero && s.corriendo;
  const otro = s.corriendo && s.numero !== d.numero;
  useEffect(() => {
    if (d.medio !== "HDD") return;
    let vivo = true;
    C.superficie_estado(d.numero).then(
      (v) => vivo && setGuardada(v),
      () => undefined,
    );
    return () => {
      vivo = false;
    };
  }, [d.numero, d.medio, aqui]);
  if (d.medio === "SSD")
    return (
      <section className="tarjeta superficie" aria-label={t("Prueba de superficie")}>
        <h3>{t("Prueba de superficie")}</h3>
        <p>
          {t("Es para discos mecánicos. Este es un SSD: no tiene una superficie que gire y él mismo revisa sus celdas. La prueba sólo lee, así que no lo gastaría, pero tampoco aportaría nada.")}
        </p>
      </section>
    );
  if (d.medio !== "HDD") return null;
  const v = (s.numero === d.numero ? s.vista : null) ?? guardada;
  const fin = last_end(v);
  const a_medias = half_done(v);
  const etiqueta = aqui ? t("Ver cómo va") : a_medias ? t("Seguir la prueba") : fin !== 0 ? t("Volver a probar la superficie") : t("Probar la superficie");
  return (
    <section className="tarjeta superficie" aria-label={t("Prueba de superficie")}>
      <h3>{t("Prueba de superficie")}</h3>
      <p className="ayuda">
        {t("Lee el disco entero, de punta a punta, sin escribir nada, y marca las zonas lentas o que no se pueden leer. En un disco de {tam} puede tardar unas {t}; mientras tanto la PC se puede usar.", {
          tam: disk_capacity_text(d.tamano),
          t: format_duration(estimated_seconds(d)),
        })}
      </p>
      {fin !== 0 && (
        <p className={v && v.terminada !== 0 ? clase_veredicto(v.estado) : undefined}>
          {t("Última prueba de superficie: {fecha}", { fecha: format_date(fin) })}
          {v && v.terminada !== 0 ? ` · ${verdict_text(v)}` : ""}
        </p>
      )}
      {a_medias && !aqui && <p>{t("Hay una prueba a medias, empezada el {fecha}: lleva {pct}.", { fecha: format_date(v!.inicio), pct: format_percent(v!.leidos / Math.max(1, v!.tamano)) })}</p>}
      {aqui && (
        <p>
          {t("Leyendo: {pct}", { pct: format_percent(v ? v.leidos / Math.max(1, v.tamano) : 0) })}
          {v && typeof v.falta === "number" ? ` · ${t("faltan {t}", { t: format_time_left(v.falta) })}` : ""}
        </p>
      )}
      {v && v.leidos > 0 && <SurfaceMap mapa={v.mapa} chico />}
      {s.numero === d.numero && !s.corriendo && s.error && <p className="error">{s.error}</p>}
      {otro && <p className="ayuda">{t("Hay una prueba de superficie en curso en otro disco.")}</p>}
      <button
        type="button"
        className="boton"
        disabled={otro}
        onClick={() => m.open_background_operation((quitar, id) => <DialogoSuperficie d={d} inicial={v} quitar={quitar} id={id} />)}
      >
        {etiqueta}
      </button>
    </section>
  );
}
