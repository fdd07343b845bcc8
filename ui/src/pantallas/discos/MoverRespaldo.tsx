// The dialog that takes one folder out of the Google Drive backup: the
// destination drive (a half-done copy found on one is offered first), the
// move with live progress, pause or undo halfway, the outcome, the shortcut
// at the old place and the deletion of a half-done copy.
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Disco } from "../../cliente/tipos";
import type { PhysicalDisk } from "../../cliente/tipos_salud";
import { Dialogo } from "../../marco/Dialogo";
import { useMarco } from "../../marco/contexto";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { interface_language, t } from "../../textos/idioma";
import { format_clock, format_duration, format_integer, format_percent, format_size_text, format_time_left, plural_text } from "../../textos/formatos";
import { GraficoVelocidad } from "../comunes/GraficoVelocidad";
import { leer_avance, type Avance } from "../sugerencias/logica";
import { DIRECCION_PAPELERA_DRIVE } from "./enlaces_google";
import { abrir_direccion } from "../../config";
import {
  candidate_drives,
  choice_after_plans,
  drive_letter,
  first_choice,
  fits,
  is_codex_folder,
  outcome_kind,
  source_letter,
  drive_speed,
  speed_figures,
  type Muestra,
  type MoveOutcome,
  type PlanMover,
} from "./cuenta_google";

export interface CarpetaAMover {
  ruta: string;
  nombre: string;
  bytes: number;
}

interface Detalle {
  origen?: string;
  destino?: string;
  fase?: string;
  bytes_retomados?: number;
  archivos_retomados?: number;
}

const nombre_disco = (d: Disco | undefined, letra: string) => `${d?.etiqueta || t("Disco")} (${letra}:)`;

function useReloj(activo: boolean): number {
  const [ahora, setAhora] = useState(() => Date.now());
  useEffect(() => {
    if (!activo) return;
    setAhora(Date.now());
    const i = setInterval(() => setAhora(Date.now()), 500);
    return () => clearInterval(i);
  }, [activo]);
  return ahora;
}

function Barra({ f }: { f: number }) {
  return (
    <div className="barra-avance" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(f * 100)}>
      <span style={{ width: `${Math.max(2, Math.min(100, f * 100))}%` }} />
    </div>
  );
}

export function DialogoMoverRespaldo(props: {
  carpeta: CarpetaAMover;
  unidades: readonly Disco[];
  sugerido?: Disco | null;
  quitar: () => void;
  al_terminar: () => void;
  id: number;
}) {
  const { carpeta, unidades, sugerido, quitar, al_terminar, id } = props;
  const m = useMarco();
  const vivo = useRef(true);
  useEffect(() => {
    vivo.current = true;
    return () => void (vivo.current = false);
  }, []);
  const S = source_letter(carpeta.ruta);
  const candidatos = candidate_drives(unidades);
  const [elegida, setElegida] = useState<string | null>(() => first_choice(candidatos, carpeta.bytes, S, sugerido));
  const [planes, setPlanes] = useState<Record<string, PlanMover>>({});
  const [fisicos, setFisicos] = useState<PhysicalDisk[]>([]);
  const [corriendo, setCorriendo] = useState(false);
  const [avance, setAvance] = useState<Avance | null>(null);
  const [detalle, setDetalle] = useState<Detalle | null>(null);
  const [resultado, setResultado] = useState<MoveOutcome | null>(null);
  const [descartada, setDescartada] = useState(false);
  const [acceso, setAcceso] = useState<string>("");
  const [dejar_acceso, setDejarAcceso] = useState(() => is_codex_folder(carpeta.ruta));
  const [panel, setPanel] = useState<{ abierto: boolean; eleccion: "" | "pausa" | "deshacer" }>({ abierto: false, eleccion: "" });
  const [error, setError] = useState("");
  const muestras = useRef<Muestra[]>([]);
  const inicio = useRef(0);
  const fin = useRef(0);
  const tanda = useRef(0);
  const ahora = useReloj(corriendo);

  // The plans of every drive that fits, asked together; an older batch is dropped.
  const pedir_planes = () => {
    const n = ++tanda.current;
    const letras = candidatos.filter((c) => drive_letter(c) !== S && fits(c, carpeta.bytes, S)).map(drive_letter);
    void Promise.all([
      C.discos_fisicos(false).catch(() => [] as PhysicalDisk[]),
      ...letras.map((l) => C.plan_mover(carpeta.ruta, l).then((p) => [l, p as PlanMover] as const, () => null)),
    ]).then(([f, ...r]) => {
      if (!vivo.current || n !== tanda.current) return;
      setFisicos(Array.isArray(f) ? (f as PhysicalDisk[]) : []);
      const nuevos: Record<string, PlanMover> = {};
      for (const x of r) if (x) nuevos[(x as readonly [string, PlanMover])[0]] = (x as readonly [string, PlanMover])[1];
      setPlanes(nuevos);
      const medias = choice_after_plans(candidatos, nuevos);
      if (medias) setElegida(medias);
    });
  };
  const clave_desenlace = corriendo ? "corre" : resultado ? outcome_kind(resultado) : descartada ? "descartada" : "";
  useEffect(() => {
    pedir_planes();
    // The counter itself, not a node: the cleanup drops the batch asked here.
    const t = tanda;
    return () => void t.current++;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [clave_desenlace]);

  const plan = elegida ? planes[elegida] : undefined;
  const destino_disco = unidades.find((u) => drive_letter(u) === elegida);
  const hacia = plan?.destino ?? (elegida ? `${elegida}:\\Quorvane - movido\\${carpeta.nombre}` : "");
  const tam = format_size_text(carpeta.bytes);
  const borrando = detalle?.fase === "borrando";
  const fase_linea =
    !detalle || detalle.fase === "contando"
      ? t("Contando los archivos…")
      : borrando
        ? t("Paso 2 de 2 · Borrando el original")
        : t("Paso 1 de 2 · Copiando y verificando cada archivo");
  const f = !avance ? 0 : borrando ? (avance.total > 0 ? avance.hechos / avance.total : 0) : avance.bytes_total > 0 ? avance.bytes / avance.bytes_total : 0;
  const cifras = speed_figures(muestras.current, avance);
  const tipicas = [S, elegida ?? ""].map((l) => drive_speed(fisicos, l, false)?.tipica ?? 0).filter((x) => x > 0);
  const referencia = tipicas.length ? Math.min(...tipicas) : 0;
  const transcurrido = ((corriendo ? ahora : fin.current) - inicio.current) / 1000;

  useEffect(() => {
    if (!corriendo) return;
    m.publish_operation_state(id, {
      titulo: borrando ? t("Borrando el original de {nombre}", { nombre: carpeta.nombre }) : t("Moviendo {nombre}", { nombre: carpeta.nombre }),
      fraccion: f,
      falta: !borrando && cifras.falta !== null ? cifras.falta : undefined,
      listo: false,
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [corriendo, borrando, Math.round(f * 1000), cifras.falta === null ? -1 : Math.round(cifras.falta)]);

  const enlazar = async (destino: string) => {
    setAcceso("creando");
    try {
      await C.enlazar_origen(carpeta.ruta, destino);
      if (vivo.current) setAcceso("listo");
    } catch (e) {
      if (vivo.current) setAcceso(texto_error(e));
    }
  };

  const mover = async () => {
    if (!elegida || corriendo) return;
    setPanel({ abierto: false, eleccion: "" });
    setResultado(null);
    setDescartada(false);
    setAvance(null);
    setDetalle(null);
    setError("");
    muestras.current = [];
    inicio.current = Date.now();
    setCorriendo(true);
    const letra = elegida;
    let o: MoveOutcome | null = null;
    try {
      o = (await C.mover_carpeta_respaldo(
        carpeta.ruta,
        letra,
        (c: unknown) => {
          if (!vivo.current) return;
          const a = leer_avance(c);
          setAvance(a);
          muestras.current.push({ ms: Date.now(), hechos: a.hechos, bytes: a.bytes });
          while (muestras.current.length > 2 && Date.now() - muestras.current[0].ms > 60_000) muestras.current.shift();
        },
        (d: Detalle) => vivo.current && setDetalle(d),
      )) as MoveOutcome;
    } catch (e) {
      if (vivo.current) setError(texto_error(e));
    }
    fin.current = Date.now();
    if (!vivo.current) return;
    setCorriendo(false);
    setResultado(o);
    m.publish_operation_state(id, { titulo: t("Mover {nombre}: terminó", { nombre: carpeta.nombre }), listo: true });
    if (o && outcome_kind(o) === "completo") {
      if (dejar_acceso && letra !== S) await enlazar(o.destino);
      al_terminar();
    }
  };

  const descartar = async () => {
    const destino = resultado?.pausado ? resultado.destino : plan?.destino;
    if (!destino) return;
    try {
      await C.descartar_copia(destino);
      if (!vivo.current) return;
      setResultado(null);
      setPlanes({});
      setDescartada(true);
    } catch (e) {
      if (vivo.current) setError(texto_error(e));
    }
  };

  const elegir_panel = (eleccion: "pausa" | "deshacer") => {
    setPanel({ abierto: true, eleccion });
    (eleccion === "pausa" ? C.pausar_mover() : C.cancelar_accion()).catch(() => undefined);
  };

  const titulo = corriendo
    ? borrando
      ? t("Borrando el original de {nombre}", { nombre: carpeta.nombre })
      : t("Moviendo {nombre} ({tam})", { nombre: carpeta.nombre, tam })
    : t("Mover {nombre} ({tam}) a otro disco", { nombre: carpeta.nombre, tam });
  const k = resultado ? outcome_kind(resultado) : null;
  const letra_dos = `${S}:`;
  const botones_pausa = (principal: string) => (
    <>
      <button type="button" className="boton" onClick={descartar}>
        {t("Borrar la copia")}
      </button>
      <button type="button" className="boton" onClick={quitar}>
        {t("Cerrar")}
      </button>
      <button type="button" className="boton prim" data-principal="" onClick={mover}>
        {principal}
      </button>
    </>
  );

  return (
    <Dialogo etiqueta={t("Sacar del respaldo de Google Drive")} titulo={titulo} cerrar={corriendo ? undefined : quitar} clase="dialogo-mover-respaldo">
      <div className="ceja">{t("Sacar del respaldo de Google Drive")}</div>
      {!corriendo && !resultado && !descartada && (
        <>
          <p>{t("Quorvane copia todo, verifica cada archivo y solo entonces lo borra de {ruta}. Hasta que no esté todo copiado, en {letra}: no se toca nada. Google Drive, al no encontrarla más, la saca de tu cuenta.", { ruta: carpeta.ruta, letra: S })}</p>
          <p className="ayuda">{t("Si es un proyecto que estás usando (por ejemplo de Codex), ciérralo antes: un archivo abierto no se puede mover.")}</p>
          <fieldset className="destinos-mover">
            <legend>{t("Disco de destino")}</legend>
            {candidatos.map((c) => {
              const l = drive_letter(c);
              const entra = fits(c, carpeta.bytes, S);
              const p = planes[l];
              const nota =
                l === S
                  ? t("Mismo disco: es instantáneo, pero no libera espacio en él")
                  : !entra
                    ? t("No entra: {libre} libres", { libre: format_size_text(c.libre) })
                    : p?.a_medias
                      ? t("{libre} libres · ya tiene {tam} copiados de antes", { libre: format_size_text(c.libre), tam: format_size_text(p.bytes_copiados) })
                      : t("{libre} libres", { libre: format_size_text(c.libre) });
              return (
                <label key={l} className={entra ? "" : "apagada"}>
                  <input type="radio" name="destino-mover" value={l} checked={elegida === l} disabled={!entra} onChange={() => setElegida(l)} />
                  <span>
                    <b>{nombre_disco(c, l)}</b>
                    <small>{nota}</small>
                  </span>
                </label>
              );
            })}
          </fieldset>
          {elegida && (
            <dl className="desde-hacia">
              <dt>{t("Desde")}</dt>
              <dd className="nombre-largo">{carpeta.ruta}</dd>
              <dt>{t("Hacia")}</dt>
              <dd className="nombre-largo">{hacia}</dd>
            </dl>
          )}
          {plan?.a_medias && (
            <p className="tono-atencion">
              {t("Ahí ya hay una copia a medias de esta carpeta ({tam}, {n} archivos): sigue desde ahí, sin volver a copiar lo hecho.", {
                tam: format_size_text(plan.bytes_copiados),
                n: format_integer(plan.archivos_copiados),
              })}
            </p>
          )}
          {elegida && elegida !== S && (
            <label className="casilla">
              <input type="checkbox" checked={dejar_acceso} onChange={(e) => setDejarAcceso(e.target.checked)} />
              <span>
                {t("Dejar un acceso en el lugar de antes")}
                <small>
                  {is_codex_folder(carpeta.ruta)
                    ? t("Recomendado para Codex: guarda ahí una carpeta por cada chat y no deja elegir otro lugar. Con el acceso, los chats viejos encuentran sus archivos y lo nuevo va directo al otro disco, sin volver a la nube.")
                    : t("Para los programas que usan esta carpeta: la siguen encontrando en {ruta}, pero los archivos quedan en el otro disco. Google Drive no sube lo que hay detrás de un acceso.", { ruta: carpeta.ruta })}
                </small>
              </span>
            </label>
          )}
          <p className="ayuda">{t("Si cancelas en el medio, eliges: pausar y seguir después, o deshacer y dejar todo como estaba.")}</p>
        </>
      )}
      {corriendo && (
        <div className="avance" aria-live="polite">
          <dl className="desde-hacia">
            <dt>{t("Desde")}</dt>
            <dd className="nombre-largo">{detalle?.origen || carpeta.ruta}</dd>
            <dt>{t("Hacia")}</dt>
            <dd className="nombre-largo">{detalle?.destino || hacia}</dd>
          </dl>
          <p>
            <b>{fase_linea}</b>
            <br />
            <small>
              {borrando
                ? t("Ya está todo copiado y verificado en {disco}. Ahora se borra de {letra}: para que Google Drive la saque de tu cuenta.", {
                    disco: nombre_disco(destino_disco, elegida ?? ""),
                    letra: letra_dos,
                  })
                : t("En {letra}: no se toca nada hasta que esté todo copiado.", { letra: S })}
            </small>
          </p>
          <Barra f={f} />
          <p className="cifra">
            {!avance
              ? t("Empezando…")
              : borrando
                ? t("{hechos} de {total} archivos borrados", { hechos: format_integer(avance.hechos), total: format_integer(avance.total) })
                : t("{hechos} de {total} · {pct}", { hechos: format_size_text(avance.bytes), total: format_size_text(avance.bytes_total), pct: format_percent(f) })}{" "}
            · {format_clock(transcurrido)}
          </p>
          {!borrando && (
            <>
              <p className="cifra">
                {t("Falta")}: {cifras.falta !== null && transcurrido > 8 ? t("unos {t}", { t: format_time_left(cifras.falta) }) : t("calculando…")} · {t("Archivos/s")}:{" "}
                {format_integer(cifras.archivos_por_segundo)}
              </p>
              <GraficoVelocidad muestras={muestras.current} />
              <dl className="desde-hacia">
                {([["Lee de", S], ["Escribe en", elegida ?? ""]] as const).map(([rotulo, l]) => {
                  const v = drive_speed(fisicos, l, interface_language() === "en");
                  const u = unidades.find((x) => drive_letter(x) === l);
                  return (
                    <div key={rotulo}>
                      <dt>{t(rotulo)}</dt>
                      <dd>
                        {[nombre_disco(u, l), v?.clase || u?.medio || "", v && v.tipica > 0 ? t("hasta {v}/s en archivos grandes", { v: format_size_text(v.tipica) }) : ""]
                          .filter(Boolean)
                          .join(" · ")}
                      </dd>
                    </div>
                  );
                })}
              </dl>
              {referencia > 0 && cifras.bytes_5s !== null && (
                <p className="ayuda">
                  {t("Va al {pct} de lo que dan estos discos (hasta {v}/s, lo que permite el más lento).", {
                    pct: format_percent(cifras.bytes_5s / referencia),
                    v: format_size_text(referencia),
                  })}{" "}
                  {cifras.bytes_5s < 0.3 * referencia &&
                    (cifras.promedio_5s !== null && cifras.promedio_5s < 4 * 1_048_576
                      ? t("Es normal: ahora pasan archivos pequeños ({tam} en promedio), y cada uno se abre, se copia, se verifica y se asegura en el disco. Con archivos grandes la velocidad sube sola.", {
                          tam: format_size_text(cifras.promedio_5s),
                        })
                      : t("Va por debajo de lo típico: puede ser que el disco esté ocupado con otra cosa o que esté fallando (mira su salud en \"Discos\")."))}
                </p>
              )}
            </>
          )}
          {(detalle?.bytes_retomados ?? 0) > 0 && avance && avance.bytes > (detalle?.bytes_retomados ?? 0) && (
            <p className="ayuda">{t("{tam} ya estaban copiados de antes: no se vuelven a copiar.", { tam: format_size_text(detalle!.bytes_retomados!) })}</p>
          )}
          <p className="ruta-actual nombre-largo">{avance?.actual}</p>
          {panel.abierto && (
            <div className="panel-cancelar" role="group" aria-label={t("¿Qué hacemos con lo que ya se copió ({tam})?", { tam: format_size_text(avance?.bytes ?? 0) })}>
              <p>
                <b>{t("¿Qué hacemos con lo que ya se copió ({tam})?", { tam: format_size_text(avance?.bytes ?? 0) })}</b>
                <br />
                <small>{t("Mientras eliges, sigue copiando. En {letra}: no se tocó nada.", { letra: S })}</small>
              </p>
              <button type="button" className="boton" disabled={!!panel.eleccion} onClick={() => elegir_panel("pausa")}>
                {t("Pausar y seguir después")}
                <small>{t("Lo copiado queda en {destino}. La próxima vez sigue desde ahí, sin volver a copiarlo.", { destino: detalle?.destino || hacia })}</small>
              </button>
              <button type="button" className="boton" disabled={!!panel.eleccion} onClick={() => elegir_panel("deshacer")}>
                {t("Deshacer todo")}
                <small>{t("Se borra la copia de {disco}. Todo queda como estaba antes de empezar.", { disco: nombre_disco(destino_disco, elegida ?? "") })}</small>
              </button>
              <button type="button" className="boton" disabled={!!panel.eleccion} onClick={() => setPanel({ abierto: false, eleccion: "" })}>
                {t("Seguir moviendo")}
                <small>{t("No pasa nada: sigue donde está.")}</small>
              </button>
            </div>
          )}
        </div>
      )}
      {resultado && k === "cancelado" && (
        <div className="fin-mover">
          <h3>{t("Se canceló: todo quedó como estaba")}</h3>
          <p>{t("Se borró la copia que se estaba haciendo. En {letra}: no se tocó nada.", { letra: S })}</p>
        </div>
      )}
      {resultado && k === "pausado" && (
        <div className="fin-mover">
          <h3>{t("En pausa: {tam} ya copiados", { tam: format_size_text(resultado.bytes) })}</h3>
          <p>{t("Lo copiado quedó en {destino}. En {letra}: no se tocó nada. Cuando quieras, haz clic en \"Seguir\" (o vuelve a mover {nombre} a ese disco): sigue desde ahí.", { destino: resultado.destino, letra: S, nombre: carpeta.nombre })}</p>
        </div>
      )}
      {resultado && k === "faltan" && (
        <div className="fin-mover">
          <h3>{plural_text(resultado.fallidos.length, "Falta {n} archivo por copiar", "Faltan {n} archivos por copiar")}</h3>
          <p>{t("Se copiaron {tam}, pero algunos archivos no se pudieron copiar: estaban abiertos, sin permiso, o cambiaron mientras se copiaban. En {letra}: no se borró nada. Lo copiado quedó guardado: al reintentar, sólo se copian los que faltan.", { tam: format_size_text(resultado.bytes), letra: S })}</p>
          <ul className="errores">
            {resultado.fallidos.slice(0, 6).map((x) => (
              <li key={x}>{x}</li>
            ))}
            {resultado.fallidos.length > 6 && <li>{t("y {n} más", { n: format_integer(resultado.fallidos.length - 6) })}</li>}
          </ul>
        </div>
      )}
      {resultado && k === "nada" && (
        <div className="fin-mover">
          <h3>{t("No se movió nada")}</h3>
          <p>
            {plural_text(
              resultado.fallidos.length,
              "{n} archivo no se pudo leer (sin permiso). Para no dejar nada a medias, no se copió ni se borró nada.",
              "{n} archivos no se pudieron leer (sin permiso). Para no dejar nada a medias, no se copió ni se borró nada.",
            )}
          </p>
        </div>
      )}
      {resultado && k === "completo" && (
        <div className="fin-mover">
          <h3>{t("Listo: {nombre} se movió", { nombre: carpeta.nombre })}</h3>
          <p>
            {t("Se movieron {n} archivos ({tam}) a {destino} en {tiempo}. Google Drive la va a sacar de tu cuenta en unos minutos: queda en su papelera hasta que la vacíes.", {
              n: format_integer(resultado.archivos),
              tam: format_size_text(resultado.bytes),
              destino: resultado.destino,
              tiempo: format_duration(transcurrido),
            })}
          </p>
          {resultado.sin_borrar.length > 0 && (
            <p className="tono-atencion">
              {plural_text(
                resultado.sin_borrar.length,
                "{n} archivo ya está copiado pero no se pudo borrar del original porque estaba abierto. Cierra el programa que lo usa y bórralo a mano.",
                "{n} archivos ya están copiados pero no se pudieron borrar del original porque estaban abiertos. Cierra el programa que los usa y bórralos a mano.",
              )}
            </p>
          )}
          {acceso === "listo" ? (
            <p className="tono-bien">
              {t("Quedó un acceso en {origen}: {programa} la sigue encontrando ahí, pero los archivos están en {destino}.", {
                origen: carpeta.ruta,
                programa: is_codex_folder(carpeta.ruta) ? "Codex" : t("cualquier programa"),
                destino: resultado.destino,
              })}
            </p>
          ) : acceso && acceso !== "creando" ? (
            <p className="tono-atencion">{acceso}</p>
          ) : acceso === "" && elegida !== S ? (
            <div className="pregunta-acceso">
              <p>
                <b>{is_codex_folder(carpeta.ruta) ? t("¿Y Codex?") : t("¿Algún programa usa esta carpeta?")}</b>
                <br />
                {is_codex_folder(carpeta.ruta)
                  ? t("Codex no deja cambiar dónde guarda los chats: sin un acceso, los chats viejos no encuentran sus archivos y los nuevos se crean otra vez en {origen} (y Drive los vuelve a subir).", { origen: carpeta.ruta })
                  : t("Si un programa la usaba, ya no la encuentra en {origen}. Un acceso lo arregla: la sigue viendo ahí, pero los archivos quedan en {destino}.", { origen: carpeta.ruta, destino: resultado.destino })}
              </p>
              <button type="button" className="boton" onClick={() => void enlazar(resultado.destino)}>
                {t("Dejar un acceso en {origen}", { origen: carpeta.ruta })}
              </button>
            </div>
          ) : null}
          <p>
            <b>{t("Para liberar el espacio en tu cuenta de Google ya")}</b>
            <br />
            {t("Google Drive manda {nombre} a su papelera en unos minutos, y ahí sigue ocupando hasta 30 días. En la papelera, haz clic derecho en {nombre} → \"Eliminar definitivamente\" (o \"Vaciar papelera\" arriba a la derecha). Quorvane no la puede vaciar por ti: Google sólo deja hacerlo desde tu cuenta.", { nombre: carpeta.nombre })}
          </p>
        </div>
      )}
      {descartada && (
        <div className="fin-mover">
          <h3>{t("Se borró la copia: todo quedó como estaba")}</h3>
          <p>{t("En {letra}: no se tocó nada y la copia a medias ya no ocupa espacio.", { letra: S })}</p>
        </div>
      )}
      {error && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <div className="modal-acciones">
        {corriendo ? (
          <>
            <SeguirEnSegundoPlano id={id} />
            {!borrando && (
              <button type="button" className="boton" disabled={!!panel.eleccion} onClick={() => setPanel({ abierto: true, eleccion: "" })}>
                {panel.eleccion === "pausa" ? t("Pausando…") : panel.eleccion === "deshacer" ? t("Deshaciendo…") : t("Cancelar…")}
              </button>
            )}
          </>
        ) : k === "pausado" ? (
          botones_pausa(t("Seguir"))
        ) : k === "faltan" ? (
          botones_pausa(t("Reintentar los que faltan"))
        ) : k === "completo" ? (
          <>
            <button type="button" className="boton" onClick={() => void C.abrir_archivo(resultado!.destino).catch(() => undefined)}>
              {t("Abrir la carpeta nueva")}
            </button>
            <button type="button" className="boton" onClick={() => abrir_direccion(DIRECCION_PAPELERA_DRIVE)}>
              {t("Abrir la papelera de Drive")}
            </button>
            <button type="button" className="boton prim" data-principal="" onClick={quitar}>
              {t("Cerrar")}
            </button>
          </>
        ) : k || descartada ? (
          <button type="button" className="boton prim" data-principal="" onClick={quitar}>
            {t("Cerrar")}
          </button>
        ) : (
          <>
            {plan?.a_medias && (
              <button type="button" className="boton" onClick={descartar}>
                {t("Borrar la copia a medias")}
              </button>
            )}
            <button type="button" className="boton" onClick={quitar}>
              {t("Cancelar")}
            </button>
            <button type="button" className="boton prim" data-principal="" disabled={!elegida} onClick={mover}>
              {plan?.a_medias ? t("Seguir moviendo") : t("Mover")}
            </button>
          </>
        )}
      </div>
    </Dialogo>
  );
}
