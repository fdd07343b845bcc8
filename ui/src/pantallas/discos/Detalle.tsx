// One disk's detail: its plan, history, reasons, warnings, properties,
// partitions, attributes and tools. A script of its own, fetched once the
// list is drawn: the list's first frame does not wait for it.
import { useCallback } from "react";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { SortableColumnHead, sortable_list } from "../../marco/widgets";
import { pick_text, t } from "../../textos/idioma";
import { format_date_time, format_integer, format_month_year, format_size_text } from "../../textos/formatos";
import { disk_capacity_text, disk_class_text, disk_note_text, es_respuesta, group_events, health_text, link_text, remaining_life_note, type GrupoAvisos } from "./logica";
import { DiskPlan } from "./Plan";
import { SpeedTestCard } from "./Velocidad";
import { SurfacePanel } from "./Superficie";
import { ErasePanel } from "./Borrado";
import { TarjetaMudanzaDisco } from "../mudanza/Tarjetas";
import { Barra, COMO_ADMINISTRADOR, TarjetaDisco, estado_de, etiqueta_estado, type Comunes } from "./TarjetaDisco";

function Avisos({ r }: { r: DiskHealthResult }) {
  const grupos = group_events(r.errores);
  const { lista, orden, elegir } = sortable_list<GrupoAvisos, "que" | "veces" | "ultima">(
    grupos,
    useCallback((g: GrupoAvisos, c: "que" | "veces" | "ultima") => (c === "que" ? pick_text(g.ultimo.titulo, g.ultimo.titulo_en) : c === "veces" ? g.veces : g.ultimo.segundos), []),
    "veces",
    "desc",
    ["que"],
  );
  const max = Math.max(1, ...grupos.map((g) => g.veces));
  return (
    <section aria-label={t("Avisos de Windows (últimos 30 días)")}>
      <h3>{t("Avisos de Windows (últimos 30 días)")}</h3>
      {grupos.length === 0 ? (
        <p className="tono-bien">{t("Windows no registró problemas con este disco en los últimos 30 días.")}</p>
      ) : (
        <table className="tabla">
          <thead>
            <tr>
              <SortableColumnHead columna="que" etiqueta={t("Qué pasó")} orden={orden} elegir={elegir} />
              <SortableColumnHead columna="veces" etiqueta={t("Veces")} orden={orden} elegir={elegir} />
              <SortableColumnHead columna="ultima" etiqueta={t("Última vez")} orden={orden} elegir={elegir} />
            </tr>
          </thead>
          <tbody>
            {lista.map((g) => (
              <tr key={g.clave}>
                <td title={g.ultimo.mensaje_windows}>
                  <span className={`gravedad-${g.ultimo.gravedad}`}>{pick_text(g.ultimo.titulo, g.ultimo.titulo_en)}</span>
                  <br />
                  <small>{pick_text(g.ultimo.explicacion, g.ultimo.explicacion_en)}</small>
                </td>
                <td>
                  <Barra parte={g.veces / max} nivel="atencion" /> <span className="cifra">{format_integer(g.veces)}</span>
                </td>
                <td className="cifra">{format_date_time(g.ultimo.segundos)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {r.sin_disco.length > 0 && (
        <p className="ayuda">{t("Además hay {n} avisos de un puerto compartido por varios discos: no se puede saber cuál de ellos fue.", { n: format_integer(r.sin_disco.length) })}</p>
      )}
    </section>
  );
}

function Propiedades({ d, s }: { d: PhysicalDisk; s: DiskHealthResult["salud"] | undefined }) {
  const si_no = (v: boolean | null) => (v === null ? "—" : v ? t("Sí") : t("No"));
  let conexion = link_text(d, false);
  if (typeof d.pcie_generacion === "number" && d.pcie_generacion > 0 && typeof d.pcie_generacion_max === "number" && d.pcie_generacion_max > d.pcie_generacion)
    conexion += ` (${t("admite {n}.0", { n: d.pcie_generacion_max })})`;
  const filas: [string, string][] = [
    ["Modelo", d.modelo],
    ["Número de serie", d.serie || "—"],
    ["Firmware", d.firmware || "—"],
    ["Tipo", disk_class_text(d.clase, d.clase_en)],
    ["Conexión", conexion],
    ["Capacidad", disk_capacity_text(d.tamano)],
  ];
  if (typeof d.rpm === "number" && d.rpm > 0) filas.push(["Velocidad de giro", `${format_integer(d.rpm)} rpm`]);
  filas.push(
    ["Sectores", `${d.sector_logico} / ${d.sector_fisico} B`],
    ["Tabla de particiones", d.estilo_particiones || "—"],
    ["TRIM", si_no(d.trim_activo)],
    ["Disco de arranque", si_no(d.tiene_arranque)],
    ["Estado según Windows", d.salud_windows_es || d.salud_windows ? pick_text(d.salud_windows_es, d.salud_windows) : "—"],
    ["Velocidad típica", `${format_size_text(d.velocidad_tipica_mb_s * 1_048_576)}/s`],
  );
  if (s && typeof s.temperatura_critica === "number" && s.temperatura_critica !== 0) filas.push(["Temperatura crítica", `${s.temperatura_critica} °C`]);
  if (s && typeof s.apagados_inseguros === "number") filas.push(["Apagados sin cerrar bien", format_integer(s.apagados_inseguros)]);
  if (s && typeof s.errores_medio === "number") filas.push(["Errores de medio", format_integer(s.errores_medio)]);
  return (
    <section aria-label={t("Propiedades")}>
      <h3>{t("Propiedades")}</h3>
      <dl className="propiedades">
        {filas.map(([a, b]) => (
          <div key={a}>
            <dt>{t(a)}</dt>
            <dd>{b}</dd>
          </div>
        ))}
      </dl>
      {d.nota && <p className="ayuda">{disk_note_text(d)}</p>}
    </section>
  );
}

function Particiones({ d }: { d: PhysicalDisk }) {
  return (
    <section aria-label={t("Particiones")}>
      <h3>{t("Particiones")}</h3>
      <table className="tabla">
        <thead>
          <tr>
            <th>#</th>
            <th>{t("Unidad")}</th>
            <th>{t("Uso")}</th>
            <th>{t("Formato")}</th>
            <th>{t("Tamaño")}</th>
            <th>{t("Libre")}</th>
            <th>{t("BitLocker")}</th>
          </tr>
        </thead>
        <tbody>
          {d.particiones.map((p) => {
            const v = p.volumen;
            return (
              <tr key={p.numero}>
                <td>{p.numero}</td>
                <td>{p.letra ? `${p.letra} ${v?.etiqueta ?? ""}`.trim() : "—"}</td>
                <td>{pick_text(p.rol, p.rol_en)}</td>
                <td>{v?.sistema_archivos ? `${v.sistema_archivos}${v.cluster ? ` · ${format_size_text(v.cluster)}` : ""}` : "—"}</td>
                <td>
                  <Barra parte={d.tamano > 0 ? p.tamano / d.tamano : 0} nivel="ok" /> <span className="cifra">{format_size_text(p.tamano)}</span>
                </td>
                <td className="cifra">{v ? format_size_text(v.libre) : "—"}</td>
                <td>{v?.bitlocker ? pick_text(v.bitlocker, v.bitlocker_en) : "—"}</td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}

const RANGO_ATRIBUTO: Record<string, number> = { falla: 0, atencion: 1, ok: 2 };
type ColAtributo = "id" | "nombre" | "estado";

function Atributos({ s }: { s: DiskHealthResult["salud"] }) {
  const { lista, orden, elegir } = sortable_list<DiskHealthResult["salud"]["atributos"][number], ColAtributo>(
    s.atributos,
    useCallback((a, c: ColAtributo) => (c === "id" ? a.id : c === "nombre" ? pick_text(a.nombre, a.nombre_en) : (RANGO_ATRIBUTO[a.estado] ?? 3)), []),
    "id",
    "asc",
    ["nombre"],
  );
  if (s.atributos.length === 0) return null;
  return (
    <section aria-label={t("Atributos SMART")}>
      <h3>{t("Atributos SMART")}</h3>
      <table className="tabla">
        <thead>
          <tr>
            <SortableColumnHead columna="id" etiqueta={t("ID")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="nombre" etiqueta={t("Atributo")} orden={orden} elegir={elegir} />
            <th>{t("Actual")}</th>
            <th>{t("Peor")}</th>
            <th>{t("Umbral")}</th>
            <th>{t("Valor")}</th>
            <SortableColumnHead columna="estado" etiqueta={t("Estado")} orden={orden} elegir={elegir} />
          </tr>
        </thead>
        <tbody>
          {lista.map((a) => (
            <tr key={a.id} title={pick_text(a.explicacion, a.explicacion_en)}>
              <td className="cifra">{a.id_hex}</td>
              <td>
                {pick_text(a.nombre, a.nombre_en)}
                <br />
                <small>{pick_text(a.explicacion, a.explicacion_en)}</small>
              </td>
              <td className="cifra">{a.actual ?? "—"}</td>
              <td className="cifra">{a.peor ?? "—"}</td>
              <td className="cifra">{a.umbral ?? "—"}</td>
              <td>{pick_text(a.valor, a.valor_en)}</td>
              <td>
                <span className={`chip estado-${estado_de(a.estado === "ok" ? "bien" : a.estado).clase}`}>{a.estado === "ok" ? t("Bien") : etiqueta_estado(a.estado)}</span>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </section>
  );
}

function HistoriaNota({ r }: { r: DiskHealthResult }) {
  if (r.anterior === null || r.anterior === undefined) return null;
  const fecha = format_date_time(r.anterior);
  return r.empeoro.length > 0 ? (
    <p className="tono-peligro nota-historia">{t("Empeoró desde la lectura del {fecha}: {que}. Haz una copia de lo importante.", { fecha, que: r.empeoro.join(", ") })}</p>
  ) : (
    <p className="nota-historia">
      {t("Sin cambios desde la lectura del {fecha}. Quorvane guarda cada lectura y, si activas el análisis programado, te avisa cuando algo empeora.", { fecha })}
    </p>
  );
}

function PorQue({ s }: { s: DiskHealthResult["salud"] }) {
  const v = s.vida_restante;
  if (s.motivos.length === 0) return null;
  let ritmo: string | null = null;
  if (v && typeof v.ritmo_por_dia === "number") {
    const base = { tam: format_size_text(v.ritmo_por_dia), n: v.ritmo_dias ?? 0 };
    ritmo =
      typeof v.limite_escritura === "number" && typeof v.fecha_limite === "number"
        ? t("Escribe {tam} por día (promedio de los últimos {n} días). A ese ritmo llega al límite que garantiza el fabricante ({limite}) hacia {fecha}.", {
            ...base,
            limite: format_size_text(v.limite_escritura),
            fecha: format_month_year(v.fecha_limite),
          })
        : t("Escribe {tam} por día (promedio de los últimos {n} días).", base);
    if (typeof v.anios_ritmo === "number" && v.anios_ritmo < 2) ritmo += ` ${t('A este ritmo conviene ir pensando en reemplazarlo: mira "Qué comprar".')}`;
  }
  return (
    <section aria-label={t("Por qué ese estado")}>
      <h3>{t("Por qué ese estado")}</h3>
      <ul>
        {s.motivos.map((m, i) => (
          <li key={i} className={`gravedad-${m.gravedad === "info" ? "bien" : m.gravedad}`}>
            {health_text(m.texto, m.texto_en)}
          </li>
        ))}
      </ul>
      {v?.nota && <p>{remaining_life_note(v)}</p>}
      {ritmo && <p className={typeof v?.anios_ritmo === "number" && v.anios_ritmo < 2 ? "aviso-peligro" : undefined}>{ritmo}</p>}
    </section>
  );
}

export function Detalle(props: Comunes & { d: PhysicalDisk; r: DiskHealthResult | string | undefined; volver: () => void; comprar?: () => void }) {
  const { d, r } = props;
  const s = es_respuesta(r) ? r.salud : undefined;
  const fallando = s?.estado === "falla" || s?.estado === "atencion";
  return (
    <>
      <nav className="miga">
        <button type="button" className="enlace" title={t("Volver (Retroceso)")} onClick={props.volver}>
          {t("Todos los discos")}
        </button>{" "}
        / <strong>{d.modelo}</strong>
      </nav>
      {es_respuesta(r) && <DiskPlan disco={d} respuesta={r} unidades={props.unidades} analizar={props.analizar} comprar={props.comprar && (() => props.comprar!())} />}
      <TarjetaDisco
        {...props}
        abrir={undefined}
        detalle={
          <div className="detalle-disco">
            {es_respuesta(r) && <HistoriaNota r={r} />}
            {s && <PorQue s={s} />}
            {s && (s.requiere_admin || s.smart_bloqueado_usb || s.que_falta.trim() !== "") && (
              <p className="nota">
                {s.que_falta.trim() ? health_text(s.que_falta, s.que_falta_en) : t("Algunos datos sólo se pueden leer con permisos de administrador.")}
                {s.requiere_admin && ` ${t(COMO_ADMINISTRADOR)}`}
              </p>
            )}
            {es_respuesta(r) && <Avisos r={r} />}
            <Propiedades d={d} s={s} />
            <Particiones d={d} />
            {s && <Atributos s={s} />}
            <SpeedTestCard disco={d} fallando={fallando} />
            {s && (
              <details className="fuentes">
                <summary>{t("De dónde salen estos datos")}</summary>
                <ul>
                  {s.fuentes.map((f, i) => (
                    <li key={i} className={f.ok ? "ok" : undefined}>
                      <strong>{f.nombre}:</strong> {pick_text(f.detalle, f.detalle_en)}
                    </li>
                  ))}
                </ul>
              </details>
            )}
          </div>
        }
      />
      <TarjetaMudanzaDisco disco={d} salud={r} unidades={props.unidades} />
      <SurfacePanel disco={d} />
      <ErasePanel disco={d} unidades={props.unidades} />
    </>
  );
}
