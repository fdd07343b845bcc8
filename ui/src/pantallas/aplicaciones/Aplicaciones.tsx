// Aplicaciones: the installed programs and games, by size and last use. An
// uninstall is always the program's own uninstaller (or Windows' settings
// page for a Store app) or the game's store client: nothing is deleted here.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as C from "../../cliente/comandos";
import type { InstalledApp, InstalledGame } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_date, format_integer, format_percent, format_size_text, plural_text } from "../../textos/formatos";
import { Dialogo } from "../../marco/Dialogo";
import { Icono } from "../../marco/iconos";
import { EstimatedProgressBar, MagnitudeBar, RemovableFilterChip, SortableColumnHead, ordenar, type Direccion } from "../../marco/widgets";
import { Anillo, Barras } from "../comunes/Graficos";
import { appsStore, cargar, useApps, type Pestana } from "./almacen";
import {
  ETIQUETA_TIENDA,
  NOMBRE_TIENDA,
  coincide,
  conteo_tiendas,
  es_viejo,
  figuras_juegos,
  figuras_programas,
  ids_de_porcion,
  medida,
  nota_de_programa,
  nota_de_tienda,
  porciones_programas,
  programa_viejo,
  siguiente_orden,
  tiempo_relativo,
  valor_juego,
  valor_programa,
  type ColumnaJuego,
  type ColumnaPrograma,
  type Recibida,
  type Tienda,
} from "./logica";
import "./aplicaciones.css";

interface Nota {
  texto: string;
  error: boolean;
}
const mensaje = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function PantallaAplicaciones() {
  const s = useApps();
  return s.pestana === "programas" ? <VistaProgramas /> : <VistaJuegos />;
}

function Pestanas({ pestana }: { pestana: Pestana }) {
  return (
    <div className="pestanas" role="tablist" aria-label={t("Qué mostrar")}>
      {(
        [
          ["programas", t("Programas")],
          ["juegos", t("Juegos")],
        ] as [Pestana, string][]
      ).map(([p, texto]) => (
        <button key={p} type="button" role="tab" aria-selected={pestana === p} className={`pestana${pestana === p ? " on" : ""}`} onClick={() => appsStore.elegir(p)}>
          {texto}
        </button>
      ))}
    </div>
  );
}

function Encabezado(p: { ceja: string; linea: string; cargando: boolean; actualizar: () => void; pestana: Pestana }) {
  return (
    <>
      <header className="titular con-acciones">
        <div>
          <div className="ceja">{p.ceja}</div>
          <h1>{t("Aplicaciones")}</h1>
          <p>{p.linea}</p>
        </div>
        <button type="button" className="boton" onClick={p.actualizar} disabled={p.cargando}>
          {p.cargando ? t("Buscando…") : t("Actualizar lista")}
        </button>
      </header>
      <Pestanas pestana={p.pestana} />
    </>
  );
}

function NotaEstado({ nota, cerrar }: { nota: Nota | null; cerrar: () => void }) {
  if (!nota) return null;
  return (
    <div className={`nota-estado${nota.error ? " error" : ""}`} role={nota.error ? "alert" : "status"}>
      <span>{nota.texto}</span>
      <button type="button" className="boton fantasma chico" aria-label={t("Cerrar")} onClick={cerrar}>
        ×
      </button>
    </div>
  );
}

// Loading the view's list: the first time it opens, and on "Actualizar lista".
function useCarga(cual: Pestana, error_de: (e: string) => string, al_recibir: () => void) {
  const s = useApps();
  const [error, setError] = useState<string>("");
  const vivo = useRef(true);
  const recibir = useRef(al_recibir);
  recibir.current = al_recibir;
  const pedir = () => {
    setError("");
    cargar(cual)
      .then(() => vivo.current && recibir.current())
      .catch((e) => vivo.current && setError(error_de(mensaje(e))));
  };
  useEffect(() => {
    vivo.current = true;
    if (!(cual === "programas" ? appsStore.get().programas : appsStore.get().juegos) && !appsStore.get().cargando[cual]) pedir();
    return () => {
      vivo.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return { cargando: s.cargando[cual], error, pedir, quitar_error: () => setError("") };
}

// Long tables draw only the rows near the visible ones (each row has one
// fixed height), with a spacer row for the rest above and below.
const ALTO_FILA = 54;
const MARGEN = 60;
function useVentana(total: number) {
  const ref = useRef<HTMLTableSectionElement>(null);
  const [rango, setRango] = useState<[number, number]>([0, MARGEN]);
  useLayoutEffect(() => {
    const cuerpo = ref.current;
    if (!cuerpo) return;
    const caja = cuerpo.closest<HTMLElement>(".contenido");
    let pedido = 0;
    const medir = () => {
      pedido = 0;
      const arriba = cuerpo.getBoundingClientRect().top - (caja ? caja.getBoundingClientRect().top : 0);
      const alto = caja ? caja.clientHeight : window.innerHeight;
      const desde = Math.max(0, Math.floor(-arriba / ALTO_FILA) - MARGEN);
      const hasta = Math.max(desde, Math.ceil((alto - arriba) / ALTO_FILA) + MARGEN);
      setRango((r) => (r[0] === desde && r[1] === hasta ? r : [desde, hasta]));
    };
    const pedir = () => {
      if (!pedido) pedido = requestAnimationFrame(medir);
    };
    medir();
    const fuente: HTMLElement | Window = caja ?? window;
    fuente.addEventListener("scroll", pedir, { passive: true });
    window.addEventListener("resize", pedir);
    return () => {
      fuente.removeEventListener("scroll", pedir);
      window.removeEventListener("resize", pedir);
      if (pedido) cancelAnimationFrame(pedido);
    };
  }, [total]);
  const desde = Math.min(rango[0], total);
  const hasta = Math.min(rango[1], total);
  return { ref, desde, hasta, antes: desde * ALTO_FILA, despues: (total - hasta) * ALTO_FILA };
}

function Relleno({ alto, columnas }: { alto: number; columnas: number }) {
  if (alto <= 0) return null;
  return (
    <tr aria-hidden="true" className="relleno" style={{ height: alto }}>
      <td colSpan={columnas} />
    </tr>
  );
}

// A table of the screen: its sortable heads, an actions column, and the rows
// near the view.
function TablaConVentana<T>(p: { filas: T[]; cabeza: ReactNode; columnas: number; fila: (x: T, i: number) => ReactNode }) {
  const ventana = useVentana(p.filas.length);
  return (
    <table className="tabla-apps">
      <thead>
        <tr>
          {p.cabeza}
          <th scope="col">
            <span className="solo-lector">{t("Acciones")}</span>
          </th>
        </tr>
      </thead>
      <tbody ref={ventana.ref}>
        <Relleno alto={ventana.antes} columnas={p.columnas} />
        {p.filas.slice(ventana.desde, ventana.hasta).map((x, k) => p.fila(x, ventana.desde + k))}
        <Relleno alto={ventana.despues} columnas={p.columnas} />
      </tbody>
    </table>
  );
}

function SinLista(p: { cargando: boolean; etiqueta: string; esperado: number }) {
  return p.cargando ? <EstimatedProgressBar etiqueta={p.etiqueta} esperado={p.esperado} /> : <p className="ayuda">{t("Todavía no se leyó la lista.")}</p>;
}

// ---- Programs ----

type FiltroPrograma = { clave: string; etiqueta: string; ids: Set<string> } | null;

const ORDENES_PROGRAMA: [string, ColumnaPrograma, Direccion][] = [
  ["Más grandes", "tam", "desc"],
  ["Sin usar hace más tiempo", "uso", "asc"],
  ["Más nuevas", "instalada", "desc"],
  ["Nombre", "nombre", "asc"],
];

function VistaProgramas() {
  const s = useApps();
  const r = s.programas;
  const [filtro, setFiltro] = useState<FiltroPrograma>(null);
  const [busqueda, setBusqueda] = useState("");
  const [orden, setOrden] = useState<{ columna: ColumnaPrograma; dir: Direccion }>({ columna: "tam", dir: "desc" });
  const [dialogo, setDialogo] = useState<InstalledApp | null>(null);
  const [nota, setNota] = useState<Nota | null>(null);
  const carga = useCarga("programas", (e) => t("No se pudo leer la lista de aplicaciones: {error}", { error: e }), () => setFiltro(null));
  const filas = useMemo(() => {
    if (!r) return [];
    const visibles = r.lista.filter((a) => (!filtro || filtro.ids.has(a.id)) && coincide(busqueda, a.nombre, a.editor));
    return ordenar(visibles, (a) => valor_programa(a, orden.columna), orden.dir);
  }, [r, filtro, busqueda, orden]);
  const error = carga.error ? { texto: carga.error, error: true } : null;
  return (
    <section className="vista aplicaciones">
      <Encabezado
        ceja={t("Programas instalados")}
        linea={t("Todo lo que tienes instalado, cuánto ocupa y cuándo lo abriste por última vez. Para desinstalar, Quorvane abre el desinstalador oficial de cada programa: nunca borra nada por su cuenta.")}
        cargando={carga.cargando}
        actualizar={carga.pedir}
        pestana="programas"
      />
      <NotaEstado nota={error ?? nota} cerrar={() => (error ? carga.quitar_error() : setNota(null))} />
      {!r ? (
        <SinLista cargando={carga.cargando} etiqueta={t("Buscando los programas instalados…")} esperado={6000} />
      ) : (
        <ContenidoProgramas r={r} filtro={filtro} setFiltro={setFiltro} busqueda={busqueda} setBusqueda={setBusqueda} orden={orden} setOrden={setOrden} filas={filas} desinstalar={setDialogo} />
      )}
      {dialogo && (
        <DialogoPrograma
          app={dialogo}
          terminar={(n) => {
            setDialogo(null);
            if (n) setNota(n);
          }}
        />
      )}
    </section>
  );
}

function ContenidoProgramas(p: {
  r: Recibida<InstalledApp>;
  filtro: FiltroPrograma;
  setFiltro: (f: FiltroPrograma) => void;
  busqueda: string;
  setBusqueda: (s: string) => void;
  orden: { columna: ColumnaPrograma; dir: Direccion };
  setOrden: (o: { columna: ColumnaPrograma; dir: Direccion }) => void;
  filas: InstalledApp[];
  desinstalar: (a: InstalledApp) => void;
}) {
  const { r, filtro } = p;
  const f = figuras_programas(r);
  const porciones = useMemo(() => porciones_programas(r.lista), [r]);
  const diez = useMemo(() => ordenar(r.lista.filter(medida), (a) => a.bytes, "desc").slice(0, 10), [r]);
  const mayor = r.lista.reduce((m, a) => Math.max(m, a.tam_conocido ? a.bytes : 0), 0);
  const alternar = (clave: string, etiqueta: string, ids: Set<string>) => p.setFiltro(filtro?.clave === clave ? null : { clave, etiqueta, ids });
  const VIEJAS = "\u0000viejas";
  const elegir = (c: ColumnaPrograma) => p.setOrden(siguiente_orden(p.orden, c));
  return (
    <>
      <div className="figuras">
        <div className="figura">
          <span className="rotulo-figura">{t("Aplicaciones")}</span>
          <b className="cifra">{format_integer(f.total)}</b>
          <span className="ayuda">{f.de_tienda > 0 ? t("{n} de Microsoft Store", { n: format_integer(f.de_tienda) }) : t("instaladas en este equipo")}</span>
        </div>
        <div className="figura">
          <span className="rotulo-figura">{t("Ocupan")}</span>
          <b className="cifra">{format_size_text(f.ocupan)}</b>
          <span className="ayuda">
            {f.sin_medir > 0 ? plural_text(f.sin_medir, "sin contar {n} que no informa su tamaño", "sin contar {n} que no informan su tamaño") : t("entre todas")}
          </span>
        </div>
        <button
          type="button"
          className={`figura${filtro?.clave === VIEJAS ? " on" : ""}`}
          disabled={f.viejas === 0}
          title={t("Haz clic para ver sólo estas en la lista")}
          aria-pressed={filtro?.clave === VIEJAS}
          onClick={() => alternar(VIEJAS, t("Sin usar hace más de 6 meses"), new Set(r.lista.filter((a) => programa_viejo(a, r.recibida)).map((a) => a.id)))}
        >
          <span className="rotulo-figura">{t("Sin usar hace más de 6 meses")}</span>
          <b className="cifra">{format_integer(f.viejas)}</b>
          <span className="ayuda">{t("ocupan {tam}", { tam: format_size_text(f.bytes_viejas) })}</span>
        </button>
      </div>
      {porciones.length > 0 && (
        <div className="graficos">
          <section className="tarjeta">
            <h2>{t("Qué ocupa más espacio")}</h2>
            <Anillo
              porciones={porciones}
              elegida={filtro && porciones.some((x) => x.clave === filtro.clave) ? filtro.clave : null}
              elegir={(clave) => alternar(clave, porciones.find((x) => x.clave === clave)?.etiqueta ?? "", ids_de_porcion(r.lista, clave))}
              rotulo={t("entre todas")}
            />
          </section>
          <section className="tarjeta">
            <h2>{t("Las 10 más grandes")}</h2>
            <BarrasConParte
              apps={diez}
              total={f.ocupan}
              elegida={filtro?.clave ?? null}
              elegir={(a) => alternar("\u0000barra" + a.id, a.nombre, new Set([a.id]))}
            />
          </section>
        </div>
      )}
      <div className="barra-herramientas">
        <div className="chips" role="tablist" aria-label={t("Ordenar")}>
          {ORDENES_PROGRAMA.map(([texto, columna, dir]) => {
            const on = p.orden.columna === columna && p.orden.dir === dir;
            return (
              <button key={texto} type="button" role="tab" aria-selected={on} className={`chip${on ? " on" : ""}`} onClick={() => p.setOrden({ columna, dir })}>
                {t(texto)}
              </button>
            );
          })}
        </div>
        {filtro && <RemovableFilterChip etiqueta={filtro.etiqueta} cantidad={p.filas.length} quitar={() => p.setFiltro(null)} />}
        <input
          type="search"
          className="campo-nombre"
          value={p.busqueda}
          onChange={(e) => p.setBusqueda(e.target.value)}
          placeholder={t("Buscar por nombre o editor")}
          aria-label={t("Buscar aplicación")}
        />
      </div>
      {p.filas.length === 0 ? (
        <p className="vacio ayuda">{r.lista.length === 0 ? t("No se encontraron aplicaciones instaladas.") : t("Ninguna aplicación coincide con la búsqueda.")}</p>
      ) : (
        <TablaConVentana
          filas={p.filas}
          cabeza={
            <>
              <SortableColumnHead columna="nombre" etiqueta={t("Aplicación")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="tam" etiqueta={t("Tamaño")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="pct" etiqueta={t("% del total")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="instalada" etiqueta={t("Instalada")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="uso" etiqueta={t("Último uso aprox.")} orden={p.orden} elegir={elegir} titulo={t("Aproximado: lo que Windows anota cuando abres un programa")} />
            </>
          }
          columnas={6}
          fila={(a, i) => <FilaPrograma key={a.id} a={a} i={i} mayor={mayor} total={f.ocupan} recibida={r.recibida} desinstalar={p.desinstalar} />}
        />
      )}
      <p className="ayuda pie">
        {t(
          "El último uso es aproximado: sale de lo que Windows anota cuando abres un programa desde el menú Inicio, la barra de tareas o el Explorador, y puede no estar al día. \"Corre solo\" son programas con un servicio de Windows, que funcionan sin que los abras. El tamaño lo informa cada programa; \"—\" quiere decir que no lo informa.",
        )}
      </p>
    </>
  );
}

function BarrasConParte(p: { apps: InstalledApp[]; total: number; elegida: string | null; elegir: (a: InstalledApp) => void }) {
  return (
    <Barras
      barras={p.apps.map((a) => ({
        clave: "\u0000barra" + a.id,
        etiqueta: a.nombre,
        titulo: a.editor ? `${a.nombre} · ${a.editor}` : a.nombre,
        parte: p.total > 0 ? a.bytes / p.total : 0,
        bytes: a.bytes,
      }))}
      elegida={p.elegida}
      elegir={(clave) => {
        const a = p.apps.find((x) => "\u0000barra" + x.id === clave);
        if (a) p.elegir(a);
      }}
    />
  );
}

function BotonCarpeta({ carpeta }: { carpeta: string | null }) {
  if (!carpeta) return null;
  return (
    <button type="button" className="boton chico fantasma" title={t("Abrir la carpeta en el Explorador")} aria-label={t("Abrir la carpeta en el Explorador")} onClick={() => void C.abrir(carpeta).catch(() => undefined)}>
      <Icono nombre="explorar" tam={16} />
    </button>
  );
}

function FilaPrograma(p: { a: InstalledApp; i: number; mayor: number; total: number; recibida: number; desinstalar: (a: InstalledApp) => void }) {
  const { a } = p;
  const detalle = [a.editor, a.version ? t("versión {v}", { v: a.version }) : "", a.de_tienda ? "Microsoft Store" : ""].filter(Boolean).join(" · ");
  const viejo = programa_viejo(a, p.recibida);
  return (
    <tr>
      <td>
        <div className="app-nombre" title={a.nombre}>
          {a.nombre}
        </div>
        {detalle && <div className="app-detalle">{detalle}</div>}
      </td>
      <td className="cifra col-tam">
        {a.tam_conocido ? (
          <MagnitudeBar texto={format_size_text(a.bytes)} proporcion={p.mayor > 0 ? a.bytes / p.mayor : 0} posicion={p.i} />
        ) : (
          <span title={t("El programa no informa cuánto ocupa")}>—</span>
        )}
      </td>
      <td className="cifra">{a.tam_conocido && p.total > 0 ? format_percent(a.bytes / p.total) : "—"}</td>
      <td className="cifra">{a.instalada ? format_date(a.instalada) : "—"}</td>
      <td className="cifra">
        {a.corre_solo ? (
          <span title={t("Tiene un servicio de Windows: funciona aunque no lo abras")}>{t("Corre solo")}</span>
        ) : a.ultimo_uso ? (
          <span className={viejo ? "viejo" : undefined} title={viejo ? t("Hace más de 6 meses que no se abre") : undefined}>
            {format_date(a.ultimo_uso)}
          </span>
        ) : (
          "—"
        )}
      </td>
      <td>
        <div className="acciones-fila">
          <BotonCarpeta carpeta={a.carpeta} />
          <button
            type="button"
            className="boton chico"
            disabled={!a.se_puede_desinstalar}
            title={a.se_puede_desinstalar ? undefined : t("Windows no permite desinstalarla desde aquí")}
            onClick={() => p.desinstalar(a)}
          >
            {t("Desinstalar")}
          </button>
        </div>
      </td>
    </tr>
  );
}

// A dialog whose command is running cannot be dismissed, and its main button
// does not send twice; it closes either way with the note of the outcome.
function useOrdenDeDialogo(terminar: (n: Nota | null) => void) {
  const [trabajando, setTrabajando] = useState(false);
  const corriendo = useRef(false);
  const correr = (llamada: () => Promise<string>) => {
    if (corriendo.current) return;
    corriendo.current = true;
    setTrabajando(true);
    llamada().then(
      (texto) => terminar({ texto, error: false }),
      (e) => terminar({ texto: mensaje(e), error: true }),
    );
  };
  return { trabajando, correr, cerrar: trabajando ? undefined : () => terminar(null) };
}

function BotonesDialogo(p: { cancelar: string; principal: string; trabajando: boolean; cerrar?: () => void; confirmar: () => void }) {
  return (
    <div className="modal-acciones">
      <button type="button" className="boton fantasma" disabled={p.trabajando} onClick={p.cerrar}>
        {p.cancelar}
      </button>
      <button type="button" className="boton prim" data-principal disabled={p.trabajando} onClick={p.confirmar}>
        {p.trabajando ? t("Abriendo…") : p.principal}
      </button>
    </div>
  );
}

function DialogoPrograma({ app, terminar }: { app: InstalledApp; terminar: (n: Nota | null) => void }) {
  const d = useOrdenDeDialogo(terminar);
  const v = { nombre: app.nombre };
  return (
    <Dialogo etiqueta={t("Desinstalar {nombre}", v)} titulo={t("¿Desinstalar \"{nombre}\"?", v)} cerrar={d.cerrar}>
      {app.de_tienda ? (
        <>
          <p className="parrafo-dialogo">
            {t("Es una app de Microsoft Store: se va a abrir \"Aplicaciones instaladas\" en la configuración de Windows. Busca \"{nombre}\" ahí, haz clic en los tres puntos y elige \"Desinstalar\".", v)}
          </p>
          <p className="parrafo-dialogo">{t("Quorvane no borra nada por su cuenta.")}</p>
        </>
      ) : (
        <>
          <p className="parrafo-dialogo">
            {t("Se va a abrir el desinstalador oficial de \"{nombre}\", el mismo que usa Windows. Sigue sus pasos en esa ventana: Quorvane no borra nada por su cuenta.", v)}
          </p>
          <p className="parrafo-dialogo">
            {app.tam_conocido ? t("Ocupa {tam}.", { tam: format_size_text(app.bytes) }) : t("No informa cuánto ocupa.")} {t("Puede que Windows te pida permiso para hacer cambios.")}
          </p>
        </>
      )}
      {app.corre_solo && (
        <p className="parrafo-dialogo nota">
          {t("Este programa funciona solo, sin que lo abras (por ejemplo, para sincronizar o atender conexiones). Si lo desinstalas, deja de hacerlo.")}
        </p>
      )}
      <BotonesDialogo
        cancelar={t("Cancelar")}
        principal={app.de_tienda ? t("Abrir la configuración") : t("Abrir el desinstalador")}
        trabajando={d.trabajando}
        cerrar={d.cerrar}
        confirmar={() => d.correr(() => C.desinstalar(app.id).then(() => nota_de_programa(app)))}
      />
    </Dialogo>
  );
}

// ---- Games ----

function VistaJuegos() {
  const s = useApps();
  const r = s.juegos;
  const [tienda, setTienda] = useState<Tienda | null>(null);
  const [viejos, setViejos] = useState(false);
  const [busqueda, setBusqueda] = useState("");
  const [orden, setOrden] = useState<{ columna: ColumnaJuego; dir: Direccion }>({ columna: "tam", dir: "desc" });
  const [dialogo, setDialogo] = useState<{ juego: InstalledGame; accion: "ver" | "desinstalar" } | null>(null);
  const [nota, setNota] = useState<Nota | null>(null);
  const carga = useCarga("juegos", (e) => t("No se pudo leer la lista de juegos: {error}", { error: e }), () => {
    setTienda(null);
    setViejos(false);
  });
  const filas = useMemo(() => {
    if (!r) return [];
    const visibles = r.lista.filter((g) => (!tienda || g.tienda === tienda) && (!viejos || es_viejo(g.ultimo_uso, r.recibida)) && coincide(busqueda, g.nombre));
    return ordenar(visibles, (g) => valor_juego(g, orden.columna, Math.floor(Date.now() / 1000)), orden.dir);
  }, [r, tienda, viejos, busqueda, orden]);
  const error = carga.error ? { texto: carga.error, error: true } : null;
  return (
    <section className="vista aplicaciones">
      <Encabezado
        ceja={t("Juegos instalados")}
        linea={t("Los juegos de Steam, Epic Games y GOG: cuánto ocupa cada uno, en qué disco está y cuándo lo abriste por última vez. Los que ya no juegas se vuelven a bajar gratis desde la tienda cuando quieras.")}
        cargando={carga.cargando}
        actualizar={carga.pedir}
        pestana="juegos"
      />
      <NotaEstado nota={error ?? nota} cerrar={() => (error ? carga.quitar_error() : setNota(null))} />
      {!r ? (
        <SinLista cargando={carga.cargando} etiqueta={t("Buscando los juegos instalados…")} esperado={5000} />
      ) : (
        <ContenidoJuegos
          r={r}
          tienda={tienda}
          setTienda={setTienda}
          viejos={viejos}
          setViejos={setViejos}
          busqueda={busqueda}
          setBusqueda={setBusqueda}
          orden={orden}
          setOrden={setOrden}
          filas={filas}
          abrir={(juego, accion) => setDialogo({ juego, accion })}
        />
      )}
      {dialogo && (
        <DialogoJuego
          juego={dialogo.juego}
          accion={dialogo.accion}
          terminar={(n) => {
            setDialogo(null);
            if (n) setNota(n);
          }}
        />
      )}
    </section>
  );
}

function ContenidoJuegos(p: {
  r: Recibida<InstalledGame>;
  tienda: Tienda | null;
  setTienda: (s: Tienda | null) => void;
  viejos: boolean;
  setViejos: (v: boolean) => void;
  busqueda: string;
  setBusqueda: (s: string) => void;
  orden: { columna: ColumnaJuego; dir: Direccion };
  setOrden: (o: { columna: ColumnaJuego; dir: Direccion }) => void;
  filas: InstalledGame[];
  abrir: (g: InstalledGame, accion: "ver" | "desinstalar") => void;
}) {
  const { r } = p;
  const f = figuras_juegos(r);
  const tiendas = conteo_tiendas(r.lista);
  const mayor = r.lista.reduce((m, g) => Math.max(m, g.tam_conocido ? g.bytes : 0), 0);
  const elegir = (c: ColumnaJuego) => p.setOrden(siguiente_orden(p.orden, c));
  const ahora = Math.floor(Date.now() / 1000);
  return (
    <>
      <div className="figuras">
        <div className="figura">
          <span className="rotulo-figura">{t("Juegos")}</span>
          <b className="cifra">{format_integer(f.total)}</b>
          <span className="ayuda">
            {f.tiendas.length ? f.tiendas.map(([s, n]) => `${ETIQUETA_TIENDA[s]}: ${format_integer(n)}`).join(" · ") : t("instalados en este equipo")}
          </span>
        </div>
        <div className="figura">
          <span className="rotulo-figura">{t("Ocupan")}</span>
          <b className="cifra">{format_size_text(f.ocupan)}</b>
          <span className="ayuda">
            {f.sin_medir > 0
              ? plural_text(f.sin_medir, "sin contar {n} que no se pudo medir", "sin contar {n} que no se pudieron medir")
              : f.discos > 0
                ? plural_text(f.discos, "en {n} disco", "en {n} discos")
                : t("entre todos")}
          </span>
        </div>
        <button
          type="button"
          className={`figura${p.viejos ? " on" : ""}`}
          disabled={f.viejos === 0}
          title={t("Haz clic para ver sólo estos en la lista")}
          aria-pressed={p.viejos}
          onClick={() => p.setViejos(!p.viejos)}
        >
          <span className="rotulo-figura">{t("Sin abrir hace más de 6 meses")}</span>
          <b className="cifra">{format_size_text(f.bytes_viejos)}</b>
          <span className="ayuda">
            {f.viejos > 0
              ? plural_text(f.viejos, "{n} juego: se vuelve a bajar gratis desde la tienda", "{n} juegos: se vuelven a bajar gratis desde la tienda")
              : t("Ninguno, entre los que tienen el dato")}
          </span>
        </button>
      </div>
      <div className="barra-herramientas">
        {tiendas.length >= 2 && (
          <div className="pestanas" role="tablist" aria-label={t("Tienda")}>
            <button type="button" role="tab" aria-selected={p.tienda === null} className={`pestana${p.tienda === null ? " on" : ""}`} onClick={() => p.setTienda(null)}>
              {t("Todas")} <span className="cifra">{format_integer(r.lista.length)}</span>
            </button>
            {tiendas.map(([s, n]) => (
              <button key={s} type="button" role="tab" aria-selected={p.tienda === s} className={`pestana${p.tienda === s ? " on" : ""}`} onClick={() => p.setTienda(s)}>
                {ETIQUETA_TIENDA[s]} <span className="cifra">{format_integer(n)}</span>
              </button>
            ))}
          </div>
        )}
        {p.viejos && <RemovableFilterChip etiqueta={t("Sin abrir hace más de 6 meses")} cantidad={p.filas.length} quitar={() => p.setViejos(false)} />}
        <input type="search" className="campo-nombre" value={p.busqueda} onChange={(e) => p.setBusqueda(e.target.value)} placeholder={t("Buscar por nombre")} aria-label={t("Buscar juego")} />
      </div>
      {p.filas.length === 0 ? (
        <p className="vacio ayuda">{r.lista.length > 0 ? t("Ningún juego coincide con la búsqueda.") : t("No se encontraron juegos de Steam, Epic Games ni GOG en este equipo.")}</p>
      ) : (
        <TablaConVentana
          filas={p.filas}
          cabeza={
            <>
              <SortableColumnHead columna="nombre" etiqueta={t("Juego")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="tam" etiqueta={t("Tamaño")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="pct" etiqueta={t("% del total")} orden={p.orden} elegir={elegir} />
              <SortableColumnHead columna="uso" etiqueta={t("Último uso")} orden={p.orden} elegir={elegir} titulo={t("Lo que anota la tienda cada vez que abres el juego")} />
            </>
          }
          columnas={5}
          fila={(g, i) => {
              const linea = [ETIQUETA_TIENDA[g.tienda], g.disco ? t("Disco {letra}", { letra: g.disco }) : ""].filter(Boolean).join(" · ");
              const viejo = es_viejo(g.ultimo_uso, r.recibida);
              return (
                <tr key={g.id}>
                  <td>
                    <div className="app-nombre">{g.nombre}</div>
                    <div className="app-detalle" title={g.carpeta ?? linea}>
                      {linea}
                    </div>
                  </td>
                  <td className="cifra col-tam">
                    {g.tam_conocido ? (
                      <MagnitudeBar texto={format_size_text(g.bytes)} proporcion={mayor > 0 ? g.bytes / mayor : 0} posicion={i} />
                    ) : (
                      <span title={t("No se pudo medir la carpeta")}>—</span>
                    )}
                  </td>
                  <td className="cifra">{g.tam_conocido && f.ocupan > 0 ? format_percent(g.bytes / f.ocupan) : "—"}</td>
                  <td className="cifra">
                    {g.ultimo_uso ? (
                      <span className={viejo ? "viejo" : undefined} title={t("Lo abriste por última vez el {fecha}", { fecha: format_date(g.ultimo_uso) })}>
                        {tiempo_relativo(g.ultimo_uso, ahora)}
                      </span>
                    ) : (
                      <span title={t("La tienda no anota cuándo lo abriste")}>—</span>
                    )}
                  </td>
                  <td>
                    <div className="acciones-fila">
                      <BotonCarpeta carpeta={g.carpeta} />
                      <button type="button" className="boton chico" onClick={() => p.abrir(g, "ver")}>
                        {t("Mover a otro disco")}
                      </button>
                      <button type="button" className="boton chico" onClick={() => p.abrir(g, "desinstalar")}>
                        {t("Desinstalar")}
                      </button>
                    </div>
                  </td>
                </tr>
              );
          }}
        />
      )}
      <p className="ayuda pie">
        {t(
          "El tamaño lo informa cada tienda (los de GOG se miden). El último uso lo anota Steam cada vez que abres un juego; Epic Games y GOG no lo anotan, por eso ahí figura \"—\". Desinstalar y mover siempre se hacen desde la tienda: Quorvane no borra ni mueve nada por su cuenta.",
        )}
      </p>
    </>
  );
}

function DialogoJuego({ juego, accion, terminar }: { juego: InstalledGame; accion: "ver" | "desinstalar"; terminar: (n: Nota | null) => void }) {
  const d = useOrdenDeDialogo(terminar);
  const v = { nombre: juego.nombre, tienda: NOMBRE_TIENDA[juego.tienda], disco: juego.disco };
  const confirmar = () => d.correr(() => C.abrir_tienda(juego.tienda, accion, juego.id_tienda).then((res) => nota_de_tienda(juego, accion, res)));
  if (accion === "ver") {
    return (
      <Dialogo etiqueta={t("Mover \"{nombre}\" a otro disco", v)} titulo={t("Mover \"{nombre}\" a otro disco", v)} cerrar={d.cerrar}>
        {juego.tienda === "steam" ? (
          <>
            <p className="parrafo-dialogo">
              {t("En Steam: clic derecho en el juego → \"Propiedades\" → \"Archivos instalados\" → \"Mover carpeta de instalación\". Elige el otro disco: Steam lo mueve sin volver a bajarlo.")}
            </p>
            <p className="parrafo-dialogo">{t("Si el otro disco no aparece, agrégalo antes en \"Configuración\" → \"Almacenamiento\".")}</p>
          </>
        ) : (
          <p className="parrafo-dialogo">
            {t("{tienda} no tiene una opción para mover juegos. Lo más simple es desinstalarlo y volver a instalarlo eligiendo el otro disco: se vuelve a bajar gratis.", v)}
          </p>
        )}
        <p className="parrafo-dialogo">
          {juego.disco ? t("Ahora está en el disco {disco}.", v) + " " : ""}
          {t("Quorvane no mueve nada por su cuenta.")}
        </p>
        <BotonesDialogo cancelar={t("Cerrar")} principal={t("Abrir en {tienda}", v)} trabajando={d.trabajando} cerrar={d.cerrar} confirmar={confirmar} />
      </Dialogo>
    );
  }
  const primero =
    juego.tienda === "steam"
      ? t("Se va a abrir Steam para desinstalar \"{nombre}\": Steam te pide que lo confirmes.", v)
      : juego.tienda === "epic"
        ? t("Se va a abrir la biblioteca de Epic Games. Ahí, haz clic en los tres puntos de \"{nombre}\" y elige \"Desinstalar\".", v)
        : juego.desinstalador
          ? t("Se va a abrir el desinstalador de \"{nombre}\" que dejó GOG en su carpeta. Sigue sus pasos en esa ventana.", v)
          : t("Se va a abrir GOG Galaxy en \"{nombre}\". Ahí, haz clic en el botón de ajustes junto a \"Jugar\" → \"Administrar instalación\" → \"Desinstalar\".", v);
  return (
    <Dialogo etiqueta={t("Desinstalar {nombre}", v)} titulo={t("¿Desinstalar \"{nombre}\"?", v)} cerrar={d.cerrar}>
      <p className="parrafo-dialogo">
        {primero} {t("Quorvane no borra nada por su cuenta.")}
      </p>
      <p className="parrafo-dialogo">
        {juego.tam_conocido ? t("Ocupa {tam}.", { tam: format_size_text(juego.bytes) }) : t("No se pudo medir cuánto ocupa.")}{" "}
        {t("Si lo quieres de nuevo, se vuelve a bajar gratis desde la tienda.")}
      </p>
      <BotonesDialogo
        cancelar={t("Cancelar")}
        principal={juego.tienda === "gog" && juego.desinstalador ? t("Abrir el desinstalador") : t("Abrir {tienda}", v)}
        trabajando={d.trabajando}
        cerrar={d.cerrar}
        confirmar={confirmar}
      />
    </Dialogo>
  );
}
