// Which screen the content column shows. Screens of other areas plug in
// here; until they do, a plain screen with its title and one line on what
// it will hold and what to use meanwhile stands in. Only the start screen is
// in the first script: every other screen is `diferida`, its own script,
// fetched when first shown (or earlier, when the browser is idle). A new
// screen is one line below and its `case` in `Pantalla`:
//   const PantallaX = diferida(() => import("./x/X").then((m) => m.PantallaX));
// Never import a screen module statically (here or from the frame): it would
// land in the first script (the unit "the first script" says so).
import { memo } from "react";
import type { Accion, Ajustes, Aspecto, Inicio, Progreso, Resumen } from "../cliente/tipos";
import { t } from "../textos/idioma";
import type { Vista } from "../marco/contexto";
import { useMarco } from "../marco/contexto";
import type { Fase } from "../marco/fase";
import { PistaAnclar } from "../dialogos/Arranque";
import { PantallaInicio } from "./inicio/Inicio";
import { avisar_fallo } from "../marco/fallos";
import { aplazar_precarga, diferida } from "../marco/diferidas";
import { adelantar_lectura } from "./discos/lectura";

const PantallaAjustes = diferida(() => import("./Ajustes").then((m) => m.PantallaAjustes));
const PantallaExplorar = diferida(() => import("./explorar/Explorar").then((m) => m.PantallaExplorar));
const PantallaAnalizando = diferida(() => import("./analizando/Analizando").then((m) => m.PantallaAnalizando));
const PantallaDiscos = diferida(() => import("./discos/Discos").then((m) => m.PantallaDiscos));
const PantallaSugerencias = diferida(() => import("./sugerencias/Sugerencias").then((m) => m.PantallaSugerencias));
const PantallaHistorial = diferida(() => import("./sugerencias/Historial").then((m) => m.PantallaHistorial));
const PantallaEvolucion = diferida(() => import("./evolucion/Evolucion").then((m) => m.PantallaEvolucion));
const PantallaArchivo = diferida(() => import("./archivo/Archivo").then((m) => m.PantallaArchivo));
const PantallaAplicaciones = diferida(() => import("./aplicaciones/Aplicaciones").then((m) => m.PantallaAplicaciones));
const TarjetaMudanzaComprar = diferida(() => import("./mudanza/Tarjetas").then((m) => m.TarjetaMudanzaComprar));

// Each view's scripts, asked for as soon as the view is chosen (or its rail
// button is pointed at), so they travel while the frame renders the change.
const SCRIPTS: Partial<Record<Vista, { pedir: () => Promise<unknown>; listo: () => boolean }>> = {
  ajustes: PantallaAjustes,
  explorar: PantallaExplorar,
  discos: PantallaDiscos,
  sugerencias: PantallaSugerencias,
  historial: PantallaHistorial,
  evolucion: PantallaEvolucion,
  archivo: PantallaArchivo,
  aplicaciones: PantallaAplicaciones,
  comprar: TarjetaMudanzaComprar,
};
// A failure is left for the screen: it shows it, and its retry asks again.
export function pedir_pantalla(v: Vista): void {
  SCRIPTS[v]?.pedir().catch(() => undefined);
}

// A change of screen: the script, and what the screen reads first, both on
// their way at once (never on a mere pointing: a read asks the program).
// Answers what the change may wait for so that the new screen is drawn whole
// in one go: its script and its first read (only Discos has one); null when
// there is nothing to wait for.
export function empezar_pantalla(v: Vista): Promise<unknown> | null {
  aplazar_precarga(1000);
  pedir_pantalla(v);
  if (v !== "discos") return null;
  return Promise.all([PantallaDiscos.pedir(), adelantar_lectura()]);
}

// The view's script is in: drawing it suspends nothing.
export const pantalla_lista = (v: Vista): boolean => SCRIPTS[v]?.listo() ?? true;

export interface DatosPantalla {
  pantalla: Vista;
  fase: Fase;
  inicio: Inicio;
  ajustes: Ajustes;
  aspectos: Aspecto[];
  historial: Accion[];
  deshaciendo: number | null;
  resultado: Resumen | null;
  progreso: Progreso | null;
  contador: number;
  anteriores: string[] | null;
  volver_al_anterior: () => void;
  anclada: boolean | null;
}

function Provisional({ titulo, linea, acciones, children }: { titulo: string; linea?: string; acciones?: React.ReactNode; children?: React.ReactNode }) {
  return (
    <section className="vista">
      <header className="titular">
        <div className="ceja">Quorvane</div>
        <h1>{t(titulo)}</h1>
        {linea && <p>{t(linea)}</p>}
        {acciones && <div className="titular-acciones">{acciones}</div>}
      </header>
      {children}
    </section>
  );
}

function Inicio_({ d }: { d: DatosPantalla }) {
  const m = useMarco();
  const pista = d.ajustes.guia_vista && !d.ajustes.anclar_visto && d.anclada === false;
  return (
    <>
      {pista && <PistaAnclar entendido={() => m.save_settings_change({ anclar_visto: true }).catch(avisar_fallo)} />}
      <PantallaInicio inicio={d.inicio} ajustes={d.ajustes} aspectos={d.aspectos} />
    </>
  );
}

function Discos_({ d }: { d: DatosPantalla }) {
  const m = useMarco();
  return (
    <PantallaDiscos
      unidades={d.resultado?.discos ?? d.inicio.discos}
      analizar={(raiz) => m.request_analysis([raiz])}
      comprar={() => m.navigate_to("comprar")}
    />
  );
}

// Drawn again only when what it shows changes: the frame's other state (an
// operation's published progress, a notice) leaves the screen as it is.
export const Pantalla = memo(function Pantalla(d: DatosPantalla) {
  switch (d.pantalla) {
    case "ajustes":
      return <PantallaAjustes ajustes={d.ajustes} aspectos={d.aspectos} />;
    case "discos":
      return <Discos_ d={d} />;
    case "comprar":
      return (
        <Provisional
          titulo="Qué comprar"
          linea="Aquí vas a ver qué disco conviene sumar según tu equipo y lo que ocupas. Todavía no está en esta versión: Sugerencias y Explorar te ayudan a liberar espacio ahora."
        >
          <TarjetaMudanzaComprar />
        </Provisional>
      );
    case "archivo":
      return <PantallaArchivo />;
    case "historial":
      return <PantallaHistorial historial={d.historial} deshaciendo={d.deshaciendo} solo_mirar={d.ajustes.solo_mirar} />;
    case "evolucion":
      return <PantallaEvolucion discos={d.inicio.discos} key={d.resultado?.segundos ?? 0} />;
    case "aplicaciones":
      return <PantallaAplicaciones />;
  }
  if (d.fase === "analizando") return <PantallaAnalizando progreso={d.progreso} key={d.contador} />;
  if (d.pantalla === "sugerencias" && d.fase === "listo" && d.resultado)
    return <PantallaSugerencias resultado={d.resultado} solo_mirar={d.ajustes.solo_mirar} anteriores={d.anteriores} volver={d.volver_al_anterior} />;
  if (d.pantalla === "explorar" && d.fase === "listo" && d.resultado) return <PantallaExplorar resultado={d.resultado} ajustes={d.ajustes} />;
  return <Inicio_ d={d} />;
});
