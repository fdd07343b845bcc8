// The Disks screen: every physical disk at a glance, and one disk's detail.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type ComponentProps, type ReactNode } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { useBackHandler } from "../../marco/contexto";
import { EstimatedProgressBar, SortableColumnHead, sortable_list } from "../../marco/widgets";
import { interface_language, pick_text, t } from "../../textos/idioma";
import { format_date_time, format_integer, format_month_year, format_percent, format_size_text } from "../../textos/formatos";
import { BotonInformeCliente } from "../informes/Botones";
import {
  ESTADOS,
  apply_temperatures,
  disk_capacity_text,
  disk_note_text,
  health_text,
  remaining_life_note,
  disk_class_text,
  disk_occupation,
  drive_of,
  es_respuesta,
  group_events,
  highest_temperature,
  link_text,
  ordered_disks,
  other_drives,
  problem_sectors,
  sectors_level,
  state_level,
  temperature_bar,
  temperature_level,
  used_level,
  warning_temperature,
  warnings_level,
  wear_level,
  worst_state,
  type GrupoAvisos,
  type Nivel,
  type Respuestas,
} from "./logica";
import { DiskPlan } from "./Plan";
import { SpeedTestCard } from "./Velocidad";
import { SurfacePanel } from "./Superficie";
import { ErasePanel } from "./Borrado";
import { WritersPanel } from "./Escritores";
import { VirtualDisksPanel } from "./Virtuales";
import { RiskCard } from "./Riesgo";
import { TarjetaMudanzaDisco } from "../mudanza/Tarjetas";
import { diferida, pedir_en_reposo } from "../../marco/diferidas";
import type { RiskDisk } from "./riesgo";
import { cache, escuchar_lectura, leer_discos, leer_si_falta } from "./lectura";
import "./discos.css";

export { forget_disk_cache_for_test } from "./lectura";

// The program has no button that restarts it elevated: the note says how.
const COMO_ADMINISTRADOR =
  'Para abrirla así: cierra Quorvane, haz clic derecho en su acceso directo y elige "Ejecutar como administrador". Abierta así sólo mira: no borra ni mueve nada.';

function Marca({ nivel }: { nivel: Nivel }) {
  return <span className={`nivel nivel-${nivel}`} data-nivel={nivel} aria-hidden="true" />;
}

function Celda({ nivel, children }: { nivel: Nivel; children: ReactNode }) {
  return (
    <td data-nivel={nivel}>
      <Marca nivel={nivel} /> {children}
    </td>
  );
}

const estado_de = (e: string) => ESTADOS[e] ?? { etiqueta: e, clase: "neutro" };
const etiqueta_estado = (e: string) => (ESTADOS[e] ? t(ESTADOS[e].etiqueta) : e);

function Barra({ parte, nivel, marca }: { parte: number; nivel: Nivel; marca?: number }) {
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

const nombre_unidad = (u: Disco | undefined, letra: string) => (u ? (u.etiqueta ? `${u.etiqueta} (${u.letra})` : t("Disco {letra}", { letra: u.letra })) : letra);

interface Comunes {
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

function TarjetaDisco(props: Comunes & { d: PhysicalDisk; r: DiskHealthResult | string | undefined; abrir?: () => void; detalle?: ReactNode }) {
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

// A card of the list: drawn again only when its own disk, answer or drives change.
const TarjetaDeLista = memo(function TarjetaDeLista(
  props: Comunes & { d: PhysicalDisk; r: DiskHealthResult | string | undefined; abrir: (n: number) => void },
) {
  const { abrir, d } = props;
  return <TarjetaDisco {...props} abrir={() => abrir(d.numero)} />;
});

function TablaVistazo({ discos, respuestas, unidades, abrir }: { discos: PhysicalDisk[]; respuestas: Respuestas; unidades: readonly Disco[]; abrir: (n: number) => void }) {
  return (
    <table className="tabla vistazo">
      <thead>
        <tr>
          <th>{t("Disco")}</th>
          <th>{t("Salud")}</th>
          <th>
            <span className="ancho">{t("Temperatura")}</span>
            {/* The abbreviation is a Latin-script one; CJK headers are short already. */}
            <span className="angosto">{["ja", "zh"].includes(interface_language()) ? t("Temperatura") : t("Temp.")}</span>
          </th>
          <th>{t("Desgaste")}</th>
          <th>{t("Ocupado")}</th>
          <th>{t("Avisos 30 días")}</th>
          <th>{t("Sectores con problemas")}</th>
        </tr>
      </thead>
      <tbody>
        {discos.map((d) => {
          const r = respuestas[d.numero];
          const s = es_respuesta(r) ? r.salud : undefined;
          const o = disk_occupation(d, unidades);
          const sectores = s ? problem_sectors(s) : null;
          const salud_texto = !s ? "…" : s.salud_pct !== null ? `${s.salud_pct} %` : s.estado === "desconocido" || !ESTADOS[s.estado] ? "—" : etiqueta_estado(s.estado);
          const partes = [disk_class_text(d.clase, d.clase_en), disk_capacity_text(d.tamano)];
          if (d.es_sistema) partes.push(t("Sistema"));
          return (
            <tr key={d.numero} role="button" tabIndex={0} title={t("Ver el detalle de este disco")} onClick={() => abrir(d.numero)} onKeyDown={(e) => e.key === "Enter" && abrir(d.numero)}>
              <td>
                {d.modelo}
                <br />
                <small>{partes.join(" · ")}</small>
              </td>
              <Celda nivel={state_level(s?.estado)}>{salud_texto}</Celda>
              <Celda nivel={temperature_level(d, s)}>{s && typeof s.temperatura === "number" ? `${s.temperatura} °C` : "—"}</Celda>
              <Celda nivel={wear_level(s?.desgaste_pct)}>{s && typeof s.desgaste_pct === "number" ? `${s.desgaste_pct} %` : "—"}</Celda>
              <Celda nivel={used_level(o.parte)}>{o.parte === null ? "—" : format_percent(o.parte)}</Celda>
              <Celda nivel={es_respuesta(r) ? warnings_level(r.errores.length) : "nada"}>{es_respuesta(r) ? format_integer(r.errores.length) : "…"}</Celda>
              <Celda nivel={sectores === null ? "nada" : sectors_level(sectores)}>{sectores === null ? "…" : format_integer(sectores)}</Celda>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

// Below the fold: drawn after the rest of the screen (deferred values) and
// skipped while its values stand still.
const Graficos = memo(function Graficos({ discos, respuestas, unidades, abrir }: { discos: PhysicalDisk[]; respuestas: Respuestas; unidades: readonly Disco[]; abrir: (n: number) => void }) {
  const fila = (d: PhysicalDisk, parte: number, nivel: Nivel, texto: string, titulo?: string, marca?: number) => (
    <button type="button" className="fila-grafico" key={d.numero} title={titulo} onClick={() => abrir(d.numero)}>
      <span>{d.modelo}</span>
      <Barra parte={parte} nivel={nivel} marca={marca} />
      <span className="cifra">{texto}</span>
    </button>
  );
  return (
    <div className="graficos-discos">
      <section className="tarjeta" aria-label={t("Espacio ocupado")}>
        <h3>{t("Espacio ocupado")}</h3>
        {discos.map((d) => {
          const o = disk_occupation(d, unidades);
          return fila(d, o.parte ?? 0, o.total === 0 ? "nada" : used_level(o.parte), o.parte === null ? "—" : format_percent(o.parte), t("{libre} libres", { libre: format_size_text(o.libre) }));
        })}
      </section>
      <section className="tarjeta" aria-label={t("Salud estimada")}>
        <h3>{t("Salud estimada")}</h3>
        {discos.map((d) => {
          const r = respuestas[d.numero];
          const s = es_respuesta(r) ? r.salud : undefined;
          return fila(d, (s?.salud_pct ?? 0) / 100, state_level(s?.estado), s && s.salud_pct !== null ? `${s.salud_pct} %` : "…");
        })}
      </section>
      <section className="tarjeta" aria-label={t("Temperatura ahora")}>
        <h3>{t("Temperatura ahora")}</h3>
        <small className="ayuda">{t("La raya es el límite de aviso de cada disco")}</small>
        {discos.map((d) => {
          const r = respuestas[d.numero];
          const s = es_respuesta(r) ? r.salud : undefined;
          const b = temperature_bar(d, s);
          return fila(d, b.valor, temperature_level(d, s), s && typeof s.temperatura === "number" ? `${s.temperatura} °C` : "—", undefined, b.marca);
        })}
      </section>
    </div>
  );
});

// The charts sit below the table, out of the first screenful: their rows are
// drawn once the page is scrolled near them, or a second after the list is
// in, so a visit's first full frame waits for the table and the cards only.
// Without IntersectionObserver (a unit's page) they are drawn at once.
function GraficosAlAcercarse(props: ComponentProps<typeof Graficos>) {
  const caja = useRef<HTMLDivElement>(null);
  const [ver, poner] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (ver || !caja.current) return;
    // The frame's content column is what scrolls: a margin counts only on the root.
    const root = caja.current.closest(".contenido");
    const o = new IntersectionObserver((l) => l.some((e) => e.isIntersecting) && poner(true), { root, rootMargin: "50% 0px" });
    o.observe(caja.current);
    const t = setTimeout(() => poner(true), 1000);
    return () => {
      o.disconnect();
      clearTimeout(t);
    };
  }, [ver]);
  return ver ? <Graficos {...props} /> : <div className="graficos-discos por-dibujar" ref={caja} aria-hidden="true" />;
}

// The cloud account card is a script of its own, out of the screen's first
// one: only a cloud drive draws it. Fetched in the first idle moment, so a
// cloud drive that turns up later finds it in.
const CuentaNube = diferida(() =>
  Promise.all([import("./CuentaGoogle"), import("./cuenta_google")]).then(
    ([{ CuentaGoogle }, { suggested_destination }]) =>
      function CuentaNube({ disco, todas, analizar }: { disco: Disco; todas: readonly Disco[]; analizar: (raiz: string) => void }) {
        return <CuentaGoogle disco={disco} analizar={analizar} microsoft sugerido={suggested_destination(todas)} unidades={todas} />;
      },
  ),
);
pedir_en_reposo(CuentaNube);

// A cloud drive is never a disk's partition, whatever the disk list says of its letter.
function virtual_and_cloud_drives(unidades: readonly Disco[], lista: readonly PhysicalDisk[] | null): Disco[] {
  const otras = other_drives(unidades, lista);
  return unidades.filter((u) => u.clase === "nube" || otras.includes(u));
}

function OtrasUnidades({ unidades, todas, analizar }: { unidades: Disco[]; todas: readonly Disco[]; analizar: (raiz: string) => void }) {
  if (unidades.length === 0) return null;
  return (
    <section aria-label={t("Unidades virtuales y de red")}>
      <h2>{t("Unidades virtuales y de red")}</h2>
      <div className="tarjetas-unidades">
        {unidades.map((u) => {
          if (u.clase === "nube")
            return <CuentaNube key={u.letra} disco={u} todas={todas} analizar={analizar} />;
          const usado = u.total - u.libre;
          return (
            <article className="tarjeta" key={u.letra}>
              <h3>{nombre_unidad(u, u.letra)}</h3>
              {u.modelo && <small>{u.modelo}</small>}
              <Barra parte={u.total > 0 ? usado / u.total : 0} nivel={u.total > 0 ? used_level(usado / u.total) : "nada"} />
              <p>
                {t("{tam} libres ({pct})", { tam: format_size_text(u.libre), pct: format_percent(u.total > 0 ? u.libre / u.total : 0) })}
                <br />
                <small>{t("{usado} de {total}", { usado: format_size_text(usado), total: format_size_text(u.total) })}</small>
              </p>
            </article>
          );
        })}
      </div>
    </section>
  );
}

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

function Detalle(props: Comunes & { d: PhysicalDisk; r: DiskHealthResult | string | undefined; volver: () => void; comprar?: () => void }) {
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

export function PantallaDiscos(props: { unidades: readonly Disco[]; analizar: (raiz: string) => void; comprar?: () => void }) {
  const { unidades } = props;
  const [lista, setLista] = useState<PhysicalDisk[] | null>(cache.lista);
  const [respuestas, setRespuestas] = useState<Respuestas>(cache.respuestas);
  const [cargando, setCargando] = useState(cache.leyendo);
  const [error, setError] = useState<string | null>(null);
  const [elegido, setElegido] = useState<number | null>(null);
  const desplazamiento = useRef(0);
  const primeros = useRef({ lista: cache.lista, respuestas: cache.respuestas, leyendo: cache.leyendo });

  // The read runs outside the screen (the change of screen may have started
  // it): the screen follows it while shown, and catches up at once with what
  // came in between its first drawing and now.
  useEffect(() => {
    const dejar = escuchar_lectura((c) => {
      if (c.tipo === "fallo") {
        setCargando(false);
        setLista([]);
        setError(c.error);
      } else if (c.tipo === "lista") {
        setLista(c.lista);
        setRespuestas({ ...c.respuestas });
        setCargando(cache.leyendo);
      } else {
        setRespuestas((prev) => ({ ...prev, [c.numero]: c.r }));
        if (c.faltan === 0) setCargando(false);
      }
    });
    const antes = primeros.current;
    if (cache.lista !== antes.lista) setLista(cache.lista);
    if (cache.respuestas !== antes.respuestas) setRespuestas({ ...cache.respuestas });
    // The visit's own read has failed already: shown, not asked again.
    if (antes.leyendo && !cache.leyendo && cache.error !== null) {
      setLista([]);
      setError(cache.error);
    } else leer_si_falta();
    if (cache.leyendo !== antes.leyendo) setCargando(cache.leyendo);
    return dejar;
  }, []);

  const cargar = useCallback((refrescar: boolean) => {
    setError(null);
    setCargando(true);
    void leer_discos(refrescar);
  }, []);

  // The live temperatures: every 5 s while the page is visible, never
  // waiting for the previous answer.
  const numeros = (lista ?? []).map((d) => d.numero).join(",");
  useEffect(() => {
    if (!numeros) return;
    const lista_n = numeros.split(",").map(Number);
    let activo = true;
    const id = setInterval(() => {
      if (document.hidden) return;
      C.temperaturas_ahora(lista_n).then(
        (l) => activo && setRespuestas((prev) => apply_temperatures(prev, l)),
        () => undefined,
      );
    }, 5000);
    return () => {
      activo = false;
      clearInterval(id);
    };
  }, [numeros]);

  const volver = useCallback(() => {
    setElegido(null);
    requestAnimationFrame(() => window.scrollTo?.(0, desplazamiento.current));
  }, []);
  useBackHandler(() => {
    if (elegido === null) return false;
    volver();
    return true;
  });
  const abrir = useCallback((n: number) => {
    desplazamiento.current = window.scrollY ?? 0;
    setElegido(n);
    window.scrollTo?.(0, 0);
  }, []);

  const discos = useMemo(() => ordered_disks(lista ?? []), [lista]);
  const discos_riesgo = useMemo<RiskDisk[]>(
    () =>
      discos.map((d) => {
        const r = respuestas[d.numero];
        return { numero: d.numero, modelo: d.modelo, letras: d.particiones.map((p) => p.letra).filter(Boolean), estado: es_respuesta(r) ? r.salud.estado : "" };
      }),
    [discos, respuestas],
  );
  const comunes: Comunes = { unidades, analizar: props.analizar, cargando };
  const sel = elegido !== null ? discos.find((d) => d.numero === elegido) : undefined;
  if (sel)
    return (
      <section className="vista discos">
        <Detalle {...comunes} d={sel} r={respuestas[sel.numero]} volver={volver} comprar={props.comprar} />
      </section>
    );

  const contestadas = discos.filter((d) => respuestas[d.numero] !== undefined).length;
  const peor = worst_state(respuestas, discos);
  const maxima = highest_temperature(respuestas);
  const libre = unidades.filter((u) => u.clase !== "nube").reduce((s, u) => s + u.libre, 0);
  const calientes = discos.filter((d) => {
    const r = respuestas[d.numero];
    return es_respuesta(r) && typeof r.salud.temperatura === "number" && r.salud.temperatura >= warning_temperature(d, r.salud);
  });
  const figuras: { etiqueta: string; valor: string; pie: string; clase?: string }[] = [
    {
      etiqueta: "Discos físicos",
      valor: lista === null ? "…" : format_integer(discos.length),
      pie: t("{tam} en total", { tam: format_size_text(discos.reduce((s, d) => s + d.tamano, 0)) }),
    },
    { etiqueta: "Libre", valor: format_size_text(libre), pie: t("sumando todas las unidades") },
    {
      etiqueta: "Estado general",
      valor: peor === null ? "…" : etiqueta_estado(peor),
      pie: contestadas < discos.length ? t("Leyendo la salud de cada disco…") : t("según SMART y el registro de Windows"),
      clase: peor === null ? undefined : peor === "bien" ? "destacada" : "destacada revisar",
    },
    { etiqueta: "Temperatura más alta", valor: maxima === null ? "—" : `${maxima} °C`, pie: t("en vivo, cada 5 segundos") },
  ];
  return (
    <section className="vista discos">
      <header className="titular">
        <div className="ceja">{t("Tus unidades")}</div>
        <h1>{t("Discos")}</h1>
        <p>{t("Cómo está cada disco de un vistazo. Haz clic en uno para ver su salud, sus propiedades y su velocidad, o una unidad para analizarla.")}</p>
        <div className="titular-acciones">
          <BotonInformeCliente />
          <button type="button" className="boton" disabled={cargando} onClick={() => void cargar(true)}>
            {cargando ? t("Leyendo…") : t("Volver a leer")}
          </button>
        </div>
      </header>
      {error !== null && !cargando && (
        <p role="alert" className="alerta">
          {t('No se pudieron leer los discos de la PC: {motivo}. Haz clic en "Volver a leer" para probar de nuevo.', { motivo: error })}
        </p>
      )}
      {cargando &&
        (lista !== null ? (
          <EstimatedProgressBar etiqueta={t("Leyendo la salud de cada disco…")} hechos={contestadas + 1} total={discos.length + 1} esperado={2500} />
        ) : (
          <EstimatedProgressBar etiqueta={t("Buscando los discos de la PC…")} esperado={4000} />
        ))}
      <div className="figuras">
        {figuras.map((f) => (
          <div className={`figura ${f.clase ?? ""}`} key={f.etiqueta}>
            <small>{t(f.etiqueta)}</small>
            <strong className="cifra">{f.valor}</strong>
            <small>{f.pie}</small>
          </div>
        ))}
      </div>
      {calientes.map((d) => {
        const s = (respuestas[d.numero] as DiskHealthResult).salud;
        return (
          <p className="error" key={d.numero}>
            {t("{modelo} está a {t} °C (aviso a {aviso} °C): revisa la ventilación o que no esté tapado.", {
              modelo: d.modelo,
              t: s.temperatura!,
              aviso: warning_temperature(d, s),
            })}
          </p>
        );
      })}
      {lista === null && <p>{t("Leyendo los discos…")}</p>}
      {discos.length > 0 && (
        <>
          <section className="tarjeta" aria-label={t("Todo de un vistazo")}>
            <div className="ceja">{t("Todo de un vistazo")}</div>
            <p className="ayuda">{t("Verde: bien · ámbar: mirarlo · rojo: actuar. Haz clic en un disco para ver el detalle.")}</p>
            <TablaVistazo discos={discos} respuestas={respuestas} unidades={unidades} abrir={abrir} />
          </section>
          <WritersPanel />
          <GraficosAlAcercarse discos={discos} respuestas={respuestas} unidades={unidades} abrir={abrir} />
          <div className="tarjetas-discos">
            {discos.map((d) => (
              <TarjetaDeLista key={d.numero} unidades={unidades} analizar={props.analizar} cargando={cargando} d={d} r={respuestas[d.numero]} abrir={abrir} />
            ))}
          </div>
          <RiskCard discos={discos_riesgo} abrir={abrir} />
          <VirtualDisksPanel alRefrescar={() => void cargar(false)} />
        </>
      )}
      <OtrasUnidades unidades={virtual_and_cloud_drives(unidades, lista)} todas={unidades} analizar={props.analizar} />
    </section>
  );
}
