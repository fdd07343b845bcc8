// The Disks screen: every physical disk at a glance, and one disk's detail.
import { Suspense, memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentProps, type ReactNode } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { DiskHealthResult, PhysicalDisk } from "../../cliente/tipos_salud";
import { useBackHandler } from "../../marco/contexto";
import { EstimatedProgressBar } from "../../marco/widgets";
import { interface_language, t } from "../../textos/idioma";
import { format_integer, format_percent, format_size_text } from "../../textos/formatos";
import { BotonInformeCliente } from "../informes/Botones";
import {
  ESTADOS,
  apply_temperatures,
  disk_capacity_text,
  disk_class_text,
  disk_occupation,
  es_respuesta,
  highest_temperature,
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
  type Nivel,
  type Respuestas,
} from "./logica";
import { WritersPanel } from "./Escritores";
import { VirtualDisksPanel } from "./Virtuales";
import { RiskCard } from "./Riesgo";
import { Barra, TarjetaDisco, etiqueta_estado, nombre_unidad, type Comunes } from "./TarjetaDisco";
import { diferida, pedir_en_reposo } from "../../marco/diferidas";
import type { RiskDisk } from "./riesgo";
import { cache, escuchar_lectura, leer_discos, leer_si_falta, tomar_adelantada } from "./lectura";
import "./discos.css";

export { forget_disk_cache_for_test } from "./lectura";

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

// A disk's detail is a script of its own, fetched in an idle moment a second
// after the screen is shown (see `PantallaDiscos`); opening a disk is a
// transition, so until it is in the list stays.
const Detalle = diferida(() => import("./Detalle").then((m) => m.Detalle));

// The cloud account card is a script of its own, out of the screen's first
// one: only a cloud drive draws it. Fetched with the detail's, so a cloud
// drive that turns up later finds it in.
const CuentaNube = diferida(() =>
  Promise.all([import("./CuentaGoogle"), import("./cuenta_google")]).then(
    ([{ CuentaGoogle }, { suggested_destination }]) =>
      function CuentaNube({ disco, todas, analizar }: { disco: Disco; todas: readonly Disco[]; analizar: (raiz: string) => void }) {
        return <CuentaGoogle disco={disco} analizar={analizar} microsoft sugerido={suggested_destination(todas)} unidades={todas} />;
      },
  ),
);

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
          // Its own boundary: a screen drawn at once (see the frame's change
          // of screen) shows the rest while this card's script is on its way.
          if (u.clase === "nube")
            return (
              <Suspense key={u.letra} fallback={null}>
                <CuentaNube disco={u} todas={todas} analizar={analizar} />
              </Suspense>
            );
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
    if (tomar_adelantada() && cache.lista === null && !cache.leyendo && cache.error !== null) {
      setLista([]);
      setError(cache.error);
    } else leer_si_falta();
    if (cache.leyendo !== antes.leyendo) setCargando(cache.leyendo);
    return dejar;
  }, []);

  // Not sooner: their scripts would be compiled in the middle of the visit's first frame.
  useEffect(() => {
    const t = setTimeout(() => {
      pedir_en_reposo(Detalle);
      pedir_en_reposo(CuentaNube);
    }, 1000);
    return () => clearTimeout(t);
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
    startTransition(() => setElegido(n));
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
  // What lies below the glance table (the writers panel, the charts, the
  // cards, the risk and virtual-disk panels, the other drives) is drawn right
  // after the screen's first frame when the table reaches the window's foot,
  // so that frame is not held for what it cannot show; with room below the
  // table it is drawn at once. Once drawn it stays (a detail and back, a
  // list that comes after the screen was drawn without one).
  const vistazo = useRef<HTMLElement>(null);
  const [abajo, poner_abajo] = useState(false);
  const con_tabla = discos.length > 0;
  useLayoutEffect(() => {
    if (abajo) return;
    if (!con_tabla) return poner_abajo(true);
    const caja = vistazo.current;
    if (!caja || caja.getBoundingClientRect().bottom < window.innerHeight) return poner_abajo(true);
    const id = requestAnimationFrame(() => poner_abajo(true));
    return () => cancelAnimationFrame(id);
  }, [abajo, con_tabla]);
  const ver_abajo = abajo || !con_tabla;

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
      {con_tabla && (
        <section className="tarjeta" aria-label={t("Todo de un vistazo")} ref={vistazo}>
          <div className="ceja">{t("Todo de un vistazo")}</div>
          <p className="ayuda">{t("Verde: bien · ámbar: mirarlo · rojo: actuar. Haz clic en un disco para ver el detalle.")}</p>
          <TablaVistazo discos={discos} respuestas={respuestas} unidades={unidades} abrir={abrir} />
        </section>
      )}
      {con_tabla && ver_abajo && (
        <>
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
      {ver_abajo && <OtrasUnidades unidades={virtual_and_cloud_drives(unidades, lista)} todas={unidades} analizar={props.analizar} />}
    </section>
  );
}
