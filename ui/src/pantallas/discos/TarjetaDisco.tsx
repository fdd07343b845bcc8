// A disk's card, the same on the list and atop its detail, and the pieces
// both draw (bars, state names).
import type { ReactNode } from "react";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { t } from "../../textos/idioma";
import { format_integer, format_size_text } from "../../textos/formatos";
import { ESTADOS, disk_capacity_text, disk_class_text, drive_of, es_respuesta, health_text, link_text, used_level, type Nivel } from "./logica";

// The program has no button that restarts it elevated: the note says how.
export const COMO_ADMINISTRADOR =
  'Para abrirla así: cierra Quorvane, haz clic derecho en su acceso directo y elige "Ejecutar como administrador". Abierta así sólo mira: no borra ni mueve nada.';

export const estado_de = (e: string) => ESTADOS[e] ?? { etiqueta: e, clase: "neutro" };
export const etiqueta_estado = (e: string) => (ESTADOS[e] ? t(ESTADOS[e].etiqueta) : e);

export function Barra({ parte, nivel, marca }: { parte: number; nivel: Nivel; marca?: number }) {
  const p = Math.min(1, Math.max(0, Number.isFinite(parte) ? parte : 0));
  return (
    <div className={`barra-disco nivel-fondo-${nivel}`} data-parte={p}>
      <div className="barra-disco-llena" style={{ width: `${p * 100}%` }} />
      {marca !== undefined && <div className="barra-disco-marca" style={{ left: `${Math.min(1, marca) * 100}%` }} />}
    </div>
  );
}

function Anillo({ r, cargando }: { r: DiskHealthResult | string | undefined; cargando: boolean }) {
  const pct = es_respuesta(r) ? r.salud.salud_pct : null;
  const texto = es_respuesta(r) ? (pct === null ? "—" : `${Math.round(pct)} %`) : r === undefined && cargando ? "…" : "—";
  const arco = pct === null ? 0 : Math.max(0, Math.min(100, pct));
  return (
    <div className={`anillo estado-${es_respuesta(r) ? estado_de(r.salud.estado).clase : "neutro"}`} title={t("Salud estimada")}>
      <svg viewBox="0 0 36 36" aria-hidden="true">
        <circle cx="18" cy="18" r="15.9" className="anillo-fondo" />
        <circle cx="18" cy="18" r="15.9" className="anillo-arco" strokeDasharray={`${arco} 100`} />
      </svg>
      <span className="cifra">{texto}</span>
    </div>
  );
}

export const nombre_unidad = (u: Disco | undefined, letra: string) => (u ? (u.etiqueta ? `${u.etiqueta} (${u.letra})` : t("Disco {letra}", { letra: u.letra })) : letra);

export interface Comunes {
  unidades: readonly Disco[];
  analizar: (raiz: string) => void;
  cargando: boolean;
}

function Cabeza({ d, r, abrir, cargando }: { d: PhysicalDisk; r: DiskHealthResult | string | undefined; abrir?: () => void; cargando: boolean }) {
  const partes = [disk_class_text(d.clase, d.clase_en), disk_capacity_text(d.tamano), link_text(d)];
  if (typeof d.rpm === "number" && d.rpm > 0) partes.push(`${format_integer(d.rpm)} rpm`);
  const est = es_respuesta(r) ? estado_de(r.salud.estado) : null;
  const contenido = (
    <>
      <Anillo r={r} cargando={cargando} />
      <div className="disco-titulos">
        <h3>
          {d.modelo} {d.es_sistema && <span className="etiqueta">{t("Sistema")}</span>}
        </h3>
        <small>{partes.filter(Boolean).join(" · ")}</small>
        {es_respuesta(r) && <p className={`tono-${est!.clase}`}>{health_text(r.salud.veredicto, r.salud.veredicto_en)}</p>}
        {es_respuesta(r) && r.salud.requiere_admin && r.salud.estado === "desconocido" && <small className="ayuda">{t(COMO_ADMINISTRADOR)}</small>}
        {typeof r === "string" && <p className="tono-peligro">{t("No se pudo leer la salud de este disco: {error}", { error: r })}</p>}
      </div>
      {es_respuesta(r) && <span className={`chip estado-${est!.clase}`}>{etiqueta_estado(r.salud.estado)}</span>}
    </>
  );
  if (!abrir) return <div className="disco-cabeza">{contenido}</div>;
  return (
    <div
      className="disco-cabeza clicable"
      role="button"
      tabIndex={0}
      onClick={abrir}
      onKeyDown={(e) => {
        if (e.key === "Enter") abrir();
      }}
    >
      {contenido}
    </div>
  );
}

function Cifras({ d, s }: { d: PhysicalDisk; s: DiskHealthResult["salud"] }) {
  const v = s.vida_restante;
  const filas: { etiqueta: string; valor: string; pie?: string }[] = [
    {
      etiqueta: "Temperatura",
      valor: typeof s.temperatura === "number" ? `${s.temperatura} °C` : "—",
      pie: typeof s.temperatura_aviso === "number" ? t("aviso a {n} °C", { n: s.temperatura_aviso }) : undefined,
    },
    {
      etiqueta: "Encendido",
      valor: typeof s.horas_encendido === "number" ? `${format_integer(s.horas_encendido)} h` : "—",
      pie: typeof s.ciclos_encendido === "number" ? t("{n} encendidas", { n: format_integer(s.ciclos_encendido) }) : undefined,
    },
    {
      etiqueta: "Escrito en total",
      valor: typeof s.bytes_escritos === "number" ? format_size_text(s.bytes_escritos) : "—",
      pie: typeof s.bytes_leidos === "number" ? t("{tam} leído", { tam: format_size_text(s.bytes_leidos) }) : undefined,
    },
  ];
  if (typeof s.desgaste_pct === "number")
    filas.push({
      etiqueta: "Desgaste",
      valor: `${s.desgaste_pct} %`,
      pie: typeof s.reserva_pct === "number" ? t("reserva {n} %", { n: s.reserva_pct }) : undefined,
    });
  const anios = (a: number) => (a > 50 ? t("más de 50 años") : a < 1 ? t("menos de 1 año") : `${Math.round(a)} ${t("años")}`);
  if (v && typeof v.anios_ritmo === "number")
    filas.push({ etiqueta: "Vida restante", valor: anios(v.anios_ritmo), pie: t("al ritmo de los últimos {n} días", { n: v.ritmo_dias ?? 0 }) });
  else if (v && v.horas_uso > 0)
    filas.push({
      etiqueta: "Vida restante",
      valor: v.anios_8h > 50 ? t("más de 50 años") : `${v.al_menos ? "+" : ""}${Math.round(v.anios_8h)} ${t("años")}`,
      pie: t("usándolo 8 h por día"),
    });
  if (typeof s.sectores_reasignados === "number") filas.push({ etiqueta: "Sectores reasignados", valor: format_integer(s.sectores_reasignados) });
  void d;
  return (
    <div className="cifras-disco">
      {filas.map((f, i) => (
        <div className="cifra-disco" key={i}>
          <small>{t(f.etiqueta)}</small>
          <strong className="cifra">{f.valor}</strong>
          {f.pie && <small>{f.pie}</small>}
        </div>
      ))}
    </div>
  );
}

function Volumenes({ d, unidades, analizar }: { d: PhysicalDisk; unidades: readonly Disco[]; analizar: (raiz: string) => void }) {
  const con_letra = d.particiones.filter((p) => p.letra);
  if (con_letra.length === 0) return null;
  return (
    <div className="volumenes">
      {con_letra.map((p) => {
        const u = drive_of(unidades, p.letra);
        const total = u?.total ?? p.volumen?.tamano ?? p.tamano;
        const libre = u?.libre ?? p.volumen?.libre ?? 0;
        return (
          <button type="button" key={p.numero} className="volumen" title={t("Analizar este disco")} disabled={!u} onClick={() => u && analizar(u.raiz)}>
            <span>
              {nombre_unidad(u, p.letra)}
              {p.volumen?.sistema_archivos ? ` · ${p.volumen.sistema_archivos}` : ""}
            </span>
            <Barra parte={total > 0 ? (total - libre) / total : 0} nivel={total > 0 ? used_level((total - libre) / total) : "nada"} />
            <small>{t("{libre} libres de {total}", { libre: format_size_text(libre), total: format_size_text(total) })}</small>
            <span className="enlace">{t("Analizar")}</span>
          </button>
        );
      })}
    </div>
  );
}

export function TarjetaDisco(props: Comunes & { d: PhysicalDisk; r: DiskHealthResult | string | undefined; abrir?: () => void; detalle?: ReactNode }) {
  const { d, r } = props;
  return (
    <article className="tarjeta disco" data-numero={d.numero}>
      <Cabeza d={d} r={r} abrir={props.abrir} cargando={props.cargando} />
      {es_respuesta(r) && <Cifras d={d} s={r.salud} />}
      <Volumenes d={d} unidades={props.unidades} analizar={props.analizar} />
      {props.abrir && (
        <button type="button" className="boton" onClick={props.abrir}>
          {t("Salud, propiedades y velocidad")}
        </button>
      )}
      {props.detalle}
    </article>
  );
}
