// How the computer's space changes over time: the latest analysis against
// the previous one of the same places, what was freed each month, what each
// analysis found, the folders that changed most, when each drive fills up
// and every saved analysis. Created anew each time it is shown.
import { useEffect, useMemo, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Accion, Crecimiento, Disco, FillForecast } from "../../cliente/tipos";
import { EstimatedProgressBar, MagnitudeBar, SortableColumnHead, sortable_list } from "../../marco/widgets";
import { t } from "../../textos/idioma";
import { format_date, format_date_time, format_duration, format_integer, format_size_text, max_at_least, plural_text } from "../../textos/formatos";
import { Columnas, Lineas } from "../comunes/Graficos";
import {
  type Analisis,
  type LineaCambio,
  actions_done,
  analysis_of,
  change_line,
  cloud_and_network_letters,
  comparison_for,
  coverage_text,
  drive_title,
  monthly_freed,
  place_groups,
  places_name,
  verdict,
} from "./logica";
import "./evolucion.css";

const SIN_CRECIMIENTO: Crecimiento = { desde: null, cambios: [] };

function Cambio({ linea }: { linea: LineaCambio | null }) {
  if (!linea) return null;
  return <small className={`cambio${linea.tono ? ` ${linea.tono}` : ""}`}>{linea.texto}</small>;
}

function archivos_en(a: Analisis): string {
  return t("{archivos} en {duracion}", {
    archivos: plural_text(a.archivos, "{n} archivo", "{n} archivos"),
    duracion: format_duration(a.segundos),
  });
}

export function PantallaEvolucion({ discos }: { discos: Disco[] }) {
  const [pronosticos, setPronosticos] = useState<FillForecast[] | null>(null);
  const [guardados, setGuardados] = useState<Analisis[] | null>(null);
  const [historial, setHistorial] = useState<Accion[]>([]);
  const [crece, setCrece] = useState<Crecimiento>(SIN_CRECIMIENTO);
  const [grupo, setGrupo] = useState<string | null>(null);
  const [elegido, setElegido] = useState<number | null>(null);

  useEffect(() => {
    // Answers that arrive after this creation is gone are dropped.
    let vivo = true;
    C.cuando_se_llena()
      .then((l) => vivo && setPronosticos(Array.isArray(l) ? l : []))
      .catch(() => vivo && setPronosticos([]));
    C.historial()
      .then((l) => vivo && setHistorial(Array.isArray(l) ? l : []))
      .catch(() => vivo && setHistorial([]));
    C.analisis_anteriores()
      .then((l) => (Array.isArray(l) ? l.map(analysis_of) : []))
      .catch(() => [] as Analisis[])
      .then((l) => {
        if (!vivo) return;
        setGuardados(l);
        const ultimo = l.find((a) => !a.cancelado);
        if (!ultimo) return;
        C.crecimiento(ultimo.id)
          .then((c) => vivo && c && Array.isArray(c.cambios) && setCrece(c))
          .catch(() => undefined);
      });
    return () => {
      vivo = false;
    };
  }, []);

  if (guardados === null)
    return (
      <section className="vista evolucion">
        <EstimatedProgressBar etiqueta={t("Leyendo los análisis guardados…")} esperado={1500} />
      </section>
    );
  return (
    <section className="vista evolucion">
      <header className="titular">
        <div className="ceja">{t("En el tiempo")}</div>
        <h1>{t("Evolución")}</h1>
        <p>{t("Cada análisis queda guardado en este equipo. Aquí ves cómo cambian el espacio libre y lo que se puede recuperar.")}</p>
      </header>
      {guardados.length === 0 && <p className="vacio">{t("Todavía no hay análisis guardados. Aparecen aquí a partir del próximo.")}</p>}
      <Contenido guardados={guardados} historial={historial} crece={crece} pronosticos={pronosticos} discos={discos} grupo={grupo} setGrupo={setGrupo} elegido={elegido} setElegido={setElegido} />
    </section>
  );
}

function Contenido(p: {
  guardados: Analisis[];
  historial: Accion[];
  crece: Crecimiento;
  pronosticos: FillForecast[] | null;
  discos: Disco[];
  grupo: string | null;
  setGrupo: (g: string) => void;
  elegido: number | null;
  setElegido: (f: number | null) => void;
}) {
  const nube = useMemo(() => cloud_and_network_letters(p.discos), [p.discos]);
  const completos = useMemo(() => p.guardados.filter((a) => !a.cancelado), [p.guardados]);
  const meses = useMemo(() => monthly_freed(p.historial), [p.historial]);
  const grupos = useMemo(() => place_groups(completos), [completos]);
  const ultimo = completos[0] ?? null;
  const elegido = p.elegido === null ? null : (completos.find((a) => a.fecha === p.elegido) ?? null);
  const grupo = grupos.find((g) => g.clave === p.grupo) ?? (ultimo ? grupos.find((g) => g.analisis.includes(ultimo)) : undefined);
  return (
    <>
      {ultimo && <Cifras ultimo={ultimo} comparado={comparison_for(completos, ultimo)} nube={nube} meses={meses} acciones={actions_done(p.historial)} />}
      <section className="tarjeta">
        <h2 className="tarjeta-titulo">{t("Espacio liberado por mes")}</h2>
        <p className="ayuda">{t("Lo que hiciste con Quorvane y no deshiciste")}</p>
        <Columnas rotulo={t("Espacio liberado por mes")} columnas={meses} alto={120} color="--seguro" />
      </section>
      {grupo && grupo.analisis.length > 0 && (
        <section className="tarjeta">
          <h2 className="tarjeta-titulo">{t("Lo que se puede recuperar")}</h2>
          <p className="ayuda">{t("Sólo análisis de los mismos lugares: si no, se compararían cosas distintas")}</p>
          {grupos.length > 1 && (
            <div className="chips lugares" role="group" aria-label={t("Qué lugares")}>
              {grupos.map((g) => (
                <button key={g.clave} type="button" className={`chip${g === grupo ? " on" : ""}`} aria-pressed={g === grupo} onClick={() => p.setGrupo(g.clave)}>
                  {g.nombre} <b>{format_integer(g.analisis.length)}</b>
                </button>
              ))}
            </div>
          )}
          <Lineas
            rotulo={t("Lo que se puede recuperar")}
            alto={180}
            series={[
              { nombre: t("Sin riesgo"), color: "--seguro", puntos: [...grupo.analisis].reverse().map((a) => [a.fecha, a.seguro] as const) },
              { nombre: t("Para revisar"), color: "--revisar", puntos: [...grupo.analisis].reverse().map((a) => [a.fecha, a.revisar] as const) },
            ]}
            elegido={p.elegido}
            elegir={(x) => p.setElegido(x === p.elegido ? null : x)}
          />
          {elegido && <Detalle a={elegido} nube={nube} cerrar={() => p.setElegido(null)} />}
        </section>
      )}
      <Cambios crece={p.crece} />
      {p.pronosticos && p.pronosticos.length > 0 ? <Llenado pronosticos={p.pronosticos} /> : <LibrePorDisco completos={completos} />}
      {p.guardados.length > 0 && <Todos guardados={p.guardados} nube={nube} />}
    </>
  );
}

function Cifras(p: { ultimo: Analisis; comparado: Analisis | null; nube: ReadonlySet<string>; meses: { bytes: number }[]; acciones: number }) {
  const primero = t("primer análisis de {lugares}: no hay otro igual para comparar", { lugares: places_name(p.ultimo) });
  return (
    <div className="cifras">
      <div className="tarjeta cifra-tarjeta">
        <span className="ceja">{t("Último análisis")}</span>
        <b className="cifra">{format_date_time(p.ultimo.fecha)}</b>
        <small>{archivos_en(p.ultimo)}</small>
        <small className="alcance" title={t("Qué parte de lo ocupado en cada disco se llegó a analizar")}>
          {coverage_text(p.ultimo, p.nube)}
        </small>
      </div>
      <div className="tarjeta cifra-tarjeta">
        <span className="ceja">{t("Recuperable sin riesgo")}</span>
        <b className="cifra">{format_size_text(p.ultimo.seguro)}</b>
        <Cambio linea={change_line(p.ultimo.seguro, p.comparado?.seguro ?? null, true, primero)} />
      </div>
      <div className="tarjeta cifra-tarjeta">
        <span className="ceja">{t("Para revisar")}</span>
        <b className="cifra">{format_size_text(p.ultimo.revisar)}</b>
        <Cambio linea={change_line(p.ultimo.revisar, p.comparado?.revisar ?? null, true, primero)} />
      </div>
      <div className="tarjeta cifra-tarjeta destacada">
        <span className="ceja">{t("Liberado este mes")}</span>
        <b className="cifra">{format_size_text(p.meses[p.meses.length - 1]?.bytes ?? 0)}</b>
        <small>{t("{acciones} en total", { acciones: plural_text(p.acciones, "{n} acción", "{n} acciones") })}</small>
      </div>
    </div>
  );
}

function Detalle({ a, nube, cerrar }: { a: Analisis; nube: ReadonlySet<string>; cerrar: () => void }) {
  const cats = [...a.categorias].sort((x, y) => y.local - x.local).slice(0, 10);
  const mayor = max_at_least(cats.map((c) => c.local));
  return (
    <div className="detalle-analisis">
      <div className="detalle-cabeza">
        <h3>{t("Análisis del {fecha}", { fecha: format_date_time(a.fecha) })}</h3>
        <button type="button" className="boton chico" onClick={cerrar}>
          {t("Cerrar")}
        </button>
      </div>
      <p className="ayuda">
        {coverage_text(a, nube)} · {archivos_en(a)}
      </p>
      <ul className="filas-barra">
        {cats.map((c, i) => (
          <li key={`${c.regla}-${i}`}>
            <span className={`punto riesgo-${c.riesgo}`} aria-hidden="true" />
            <span className="fila-nombre">{c.titulo}</span>
            <span className="fila-pista" aria-hidden="true">
              <span className={c.riesgo === "seguro" ? "tono-seguro" : "tono-revisar"} style={{ width: `${(c.local / mayor) * 100}%` }} />
            </span>
            <b className="cifra">{format_size_text(c.local)}</b>
            <span className="cifra ayuda">{format_integer(c.cantidad)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function Cambios({ crece }: { crece: Crecimiento }) {
  if (!crece.cambios.length) return null;
  const mayor = max_at_least(crece.cambios.map((c) => Math.abs(c.diferencia)));
  return (
    <section className="tarjeta">
      <h2 className="tarjeta-titulo">{crece.desde ? t("Lo que más cambió desde el {fecha}", { fecha: format_date(crece.desde) }) : t("Lo que más cambió")}</h2>
      <ul className="filas-barra cambios">
        {crece.cambios.slice(0, 12).map((c, i) => (
          <li key={`${c.ruta}-${i}`} title={c.ruta}>
            <span className="fila-nombre nombre-largo">{c.ruta}</span>
            <span className="fila-pista" aria-hidden="true">
              <span className={c.diferencia > 0 ? "tono-cuidado" : "tono-seguro"} style={{ width: `${(Math.abs(c.diferencia) / mayor) * 100}%` }} />
            </span>
            <b className={`cifra ${c.diferencia > 0 ? "malo" : "bueno"}`}>
              {c.diferencia > 0 ? "▲" : "▼"} {format_size_text(Math.abs(c.diferencia))}
            </b>
            <span className="cifra ayuda">{format_size_text(c.ahora)}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

function Llenado({ pronosticos }: { pronosticos: FillForecast[] }) {
  const [ahora] = useState(() => Math.floor(Date.now() / 1000));
  return (
    <section className="llenado">
      <div className="ceja">{t("Cuándo se llena cada disco")}</div>
      <p className="ayuda">{t("Al ritmo de los últimos meses. Quorvane anota el espacio libre cada vez que la abres y en cada análisis.")}</p>
      <div className="grilla-discos">
        {pronosticos.map((f) => {
          const v = verdict(f, ahora);
          const series = [{ nombre: t("Libre"), color: "--acento", puntos: f.puntos }];
          if (f.estado === "se_llena" && f.se_llena_en !== null && f.se_llena_en <= 730)
            series.push({ nombre: t("Al ritmo actual"), color: "--cuidado", puntos: [[ahora, f.libre], [ahora + f.se_llena_en * 86_400, 0]] });
          return (
            <article key={f.letra} className={`tarjeta disco-llenado${v.urgente ? " urgente" : ""}`}>
              <h3>{drive_title(f.etiqueta, f.letra)}</h3>
              <small>{t("{libre} libres de {total}", { libre: format_size_text(f.libre), total: format_size_text(f.total) })}</small>
              <p className={`veredicto tono-texto-${v.tono}`}>{v.titulo}</p>
              <p className="ayuda">{v.linea}</p>
              {f.puntos.length > 1 && <Lineas rotulo={drive_title(f.etiqueta, f.letra)} alto={150} series={series} />}
            </article>
          );
        })}
      </div>
    </section>
  );
}

function LibrePorDisco({ completos }: { completos: Analisis[] }) {
  const letras = [...new Set(completos.flatMap((a) => a.discos.map((d) => d.letra)))].sort();
  if (!letras.length) return null;
  const ultimo = completos[0];
  const segundo = completos[1];
  return (
    <section className="llenado">
      <div className="ceja">{t("Espacio libre en cada disco")}</div>
      <div className="grilla-discos">
        {letras.map((letra) => {
          const hoy = ultimo?.discos.find((d) => d.letra === letra);
          const antes = segundo?.discos.find((d) => d.letra === letra);
          const puntos = [...completos].reverse().flatMap((a) => a.discos.filter((d) => d.letra === letra).slice(0, 1).map((d) => [a.fecha, d.libre] as const));
          return (
            <article key={letra} className="tarjeta disco-llenado">
              <h3>{drive_title(hoy?.etiqueta ?? "", letra)}</h3>
              {hoy && (
                <>
                  <small>{t("{libre} libres", { libre: format_size_text(hoy.libre) })}</small>
                  <Cambio linea={change_line(hoy.libre, antes ? antes.libre : null, false)} />
                </>
              )}
              <Lineas rotulo={t("Libre en {letra}", { letra })} alto={130} series={[{ nombre: t("Libre en {letra}", { letra }), color: "--acento", puntos }]} />
            </article>
          );
        })}
      </div>
    </section>
  );
}

type Columna = "fecha" | "que" | "duracion" | "archivos" | "bytes" | "seguro" | "revisar";

function Todos({ guardados, nube }: { guardados: Analisis[]; nube: ReadonlySet<string> }) {
  const valor = useMemo(
    () => (a: Analisis, c: Columna) =>
      c === "que" ? a.raices.map((r) => r.ruta).join(", ") : c === "duracion" ? a.segundos : c === "archivos" ? a.archivos : c === "bytes" ? a.bytes : c === "seguro" ? a.seguro : c === "revisar" ? a.revisar : a.fecha,
    [],
  );
  const { lista, orden, elegir } = sortable_list<Analisis, Columna>(guardados, valor, "fecha", "desc", ["que"]);
  const mayor = {
    bytes: max_at_least(guardados.map((a) => a.bytes)),
    seguro: max_at_least(guardados.map((a) => a.seguro)),
    revisar: max_at_least(guardados.map((a) => a.revisar)),
  };
  return (
    <section className="todos">
      <h2 className="ceja">{t("Todos los análisis")}</h2>
      <table className="tabla">
        <thead>
          <tr>
            <SortableColumnHead columna="fecha" etiqueta={t("Fecha")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="que" etiqueta={t("Qué se analizó")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="duracion" etiqueta={t("Duración")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="archivos" etiqueta={t("Archivos")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="bytes" etiqueta={t("Revisado")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="seguro" etiqueta={t("Sin riesgo")} orden={orden} elegir={elegir} />
            <SortableColumnHead columna="revisar" etiqueta={t("Para revisar")} orden={orden} elegir={elegir} />
          </tr>
        </thead>
        <tbody>
          {lista.map((a, i) => {
            const alcance = coverage_text(a, nube);
            const partes = [alcance];
            if (a.excluidas > 0) partes.push(t("{n} excluidas", { n: format_integer(a.excluidas) }));
            if (a.cancelado) partes.push(t("detenido"));
            return (
              <tr key={`${a.id}-${i}`} className={a.cancelado ? "cancelado" : undefined}>
                <td className="cifra">{format_date_time(a.fecha)}</td>
                <td title={t("Qué parte de lo ocupado en cada disco se llegó a analizar: {alcance}", { alcance })}>{partes.join(" · ")}</td>
                <td className="cifra">{format_duration(a.segundos)}</td>
                <td className="cifra">{format_integer(a.archivos)}</td>
                <td>
                  <MagnitudeBar texto={format_size_text(a.bytes)} proporcion={a.bytes / mayor.bytes} posicion={i} />
                </td>
                <td>
                  <MagnitudeBar texto={format_size_text(a.seguro)} proporcion={a.seguro / mayor.seguro} posicion={i} tono="seguro" />
                </td>
                <td>
                  <MagnitudeBar texto={format_size_text(a.revisar)} proporcion={a.revisar / mayor.revisar} posicion={i} tono="revisar" />
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </section>
  );
}
