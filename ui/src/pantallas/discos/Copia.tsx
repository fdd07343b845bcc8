// The backup dialog: what matters on one disk copied to another drive.
import { useEffect, useMemo, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Disco } from "../../cliente/tipos";
import type { PhysicalDisk } from "../../cliente/tipos_salud";
import { useMarco } from "../../marco/contexto";
import { Dialogo } from "../../marco/Dialogo";
import { SeguirEnSegundoPlano } from "../../marco/Operaciones";
import { t } from "../../textos/idioma";
import { format_integer, format_size_text } from "../../textos/formatos";
import {
  amount_to_copy,
  backup_rows,
  bar_width,
  chosen_destination,
  copy_complete,
  destination_choices,
  disk_letters,
  error_text,
  initial_ticks,
  backup_date,
  resume_ticks,
  unfinished_on,
  type BackupResult,
  type SavedBackup,
  type UserFolder,
} from "./copia";

interface Avance {
  hechos: number;
  total: number;
  bytes: number;
  bytes_total: number;
  actual: string;
}

export function DialogoCopia(props: {
  disco: PhysicalDisk;
  unidades: readonly Disco[];
  quitar: () => void;
  id: number;
  hecha?: () => void;
}) {
  const { disco, unidades, quitar, id } = props;
  const m = useMarco();
  const letras = useMemo(() => disk_letters(disco), [disco]);
  const [carpetas, setCarpetas] = useState<UserFolder[] | null>(null);
  const [errorMedir, setErrorMedir] = useState("");
  const [marcadas, setMarcadas] = useState<Set<string>>(new Set());
  const [elegida, setElegida] = useState<string | null>(null);
  const [estado, setEstado] = useState<"antes" | "copiando" | "listo">("antes");
  const [avance, setAvance] = useState<Avance | null>(null);
  const [resultado, setResultado] = useState<BackupResult | null>(null);
  const [error, setError] = useState("");
  const [copias, setCopias] = useState<SavedBackup[]>([]);
  const hecha = useRef(props.hecha);
  hecha.current = props.hecha;

  useEffect(() => {
    let vivo = true;
    C.carpetas_usuario().then(
      (c) => vivo && setCarpetas(c as UserFolder[]),
      (e) => {
        if (!vivo) return;
        setErrorMedir(error_text(e));
        setCarpetas([]);
      },
    );
    // Earlier backups: an unfinished one is offered as such, never as a backup.
    C.copias_seguridad().then(
      (c) => vivo && setCopias(c as SavedBackup[]),
      () => undefined,
    );
    return () => {
      vivo = false;
    };
  }, []);
  const filas = useMemo(() => (carpetas ? backup_rows(carpetas, unidades, letras) : []), [carpetas, unidades, letras]);
  useEffect(() => {
    if (carpetas) setMarcadas(initial_ticks(filas));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [carpetas]);
  const cantidad = amount_to_copy(filas, marcadas);
  const opciones = destination_choices(unidades, letras, cantidad);
  const destino = chosen_destination(opciones, elegida, cantidad);
  const fraccion = avance && avance.bytes_total > 0 ? avance.bytes / avance.bytes_total : 0;
  const a_medias = carpetas !== null ? unfinished_on(copias, opciones) : [];

  useEffect(() => {
    if (estado === "copiando") m.publish_operation_state(id, { titulo: t("Copia de seguridad"), fraccion, listo: false });
    else if (estado === "listo") m.publish_operation_state(id, { titulo: t("Copia de seguridad"), listo: true });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [estado, fraccion]);

  const copiar = async () => {
    if (!destino) return;
    setError("");
    setAvance(null);
    setEstado("copiando");
    try {
      const r = (await C.copia_seguridad(
        filas.filter((f) => marcadas.has(f.clave)).map((f) => f.ruta),
        `${destino}:`,
        (a: Avance) => setAvance(a),
      )) as BackupResult;
      setResultado(r);
      setEstado("listo");
      if (copy_complete(r)) hecha.current?.();
    } catch (e) {
      setError(error_text(e));
      setEstado("antes");
      m.publish_operation_state(id, null);
    }
  };
  const marcar = (clave: string, si: boolean) =>
    setMarcadas((s) => {
      const n = new Set(s);
      if (si) n.add(clave);
      else n.delete(clave);
      return n;
    });

  const titulo =
    estado === "listo" && resultado ? (resultado.cancelado ? t("Copia detenida") : copy_complete(resultado) ? t("Copia lista") : t("Copia incompleta")) : t("Copiar lo importante a otro disco");
  const sin_propias = carpetas !== null && !errorMedir && !filas.some((f) => !f.disco);
  return (
    <Dialogo etiqueta={t("Copia de seguridad")} titulo={titulo} cerrar={estado === "copiando" ? undefined : quitar} clase="dialogo-copia">
      <div className="ceja">{t("Copia de seguridad")}</div>
      {estado !== "listo" && (
        <>
          <p className="ayuda">{t("Se copia (no se mueve ni se borra nada). Lo que está sólo en la nube no se descarga: ya está a salvo allá.")}</p>
          {carpetas === null && <p aria-live="polite">{t("Midiendo tus carpetas…")}</p>}
          {errorMedir && <p className="error">{t("No se pudieron medir tus carpetas: {motivo}", { motivo: errorMedir })}</p>}
          {sin_propias && filas.length > 0 && <p className="nota">{t("Tus carpetas personales (Escritorio, Documentos…) no están en este disco: se copia lo que hay en él.")}</p>}
          {carpetas !== null && filas.length === 0 && <p className="nota">{t("Este disco no tiene nada tuyo para copiar: sólo tiene Windows y programas, que se reinstalan.")}</p>}
          {filas.length > 0 && (
            <ul className="filas-copia">
              {filas.map((f) => (
                <li key={f.clave}>
                  <label>
                    <input type="checkbox" checked={marcadas.has(f.clave)} disabled={estado === "copiando"} onChange={(e) => marcar(f.clave, e.target.checked)} />
                    <span className="nombre">{f.disco ? t("Todo el disco {letra}", { letra: f.nombre }) : f.nombre}</span>
                    <small className="ruta">
                      {f.ruta}
                      {f.en_la_nube > 0 && ` · ${t("{tam} sólo en la nube (no se copia)", { tam: format_size_text(f.en_la_nube) })}`}
                    </small>
                    <span className="cifra">{format_size_text(f.tam)}</span>
                  </label>
                </li>
              ))}
            </ul>
          )}
          {estado === "antes" &&
            a_medias.map((c) => {
              const letra = `${c.unidad.charAt(0).toUpperCase()}:`;
              const seguir = resume_ticks(filas, c);
              return (
                <div key={c.carpeta} className="nota copia-a-medias">
                  <p>
                    {t("En {letra} hay una copia a medias ({fecha}): no es una copia completa.", { letra, fecha: backup_date(c) })}{" "}
                    {t("La próxima copia de esas mismas carpetas a {letra} sigue desde ahí; cualquier otra copia a {letra} la borra.", { letra })}
                  </p>
                  {seguir && (
                    <button
                      type="button"
                      className="boton chico"
                      onClick={() => {
                        setMarcadas(seguir);
                        setElegida(letra.charAt(0));
                      }}
                    >
                      {t("Seguir esa copia")}
                    </button>
                  )}
                </div>
              );
            })}
          {estado === "antes" && (
            <fieldset className="destinos-copia">
              <legend>{t("Disco de destino")}</legend>
              {opciones.map((o) => (
                <label key={o.letra} className={o.cabe ? undefined : "apagado"}>
                  <input type="radio" name={`destino-copia-${id}`} checked={destino === o.letra} disabled={!o.cabe} onChange={() => setElegida(o.letra)} />
                  <span>{o.etiqueta ? `${o.etiqueta} (${o.letra}:)` : t("Disco {letra}", { letra: `${o.letra}:` })}</span>
                  <small>{t("{libre} libres", { libre: format_size_text(o.libre) })}</small>
                </label>
              ))}
            </fieldset>
          )}
          {error && <p className="error">{error}</p>}
          {estado === "copiando" && (
            <>
              <div
                role="progressbar"
                aria-label={t("Copia de seguridad")}
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={Math.round(fraccion * 100)}
                className="barra"
              >
                <div className="barra-llena" style={{ width: `${bar_width(avance?.bytes ?? 0, avance?.bytes_total ?? 0) * 100}%` }} />
              </div>
              <p className="ruta-actual">{avance?.actual ?? ""}</p>
              <p>
                {avance
                  ? t("{hechos} de {total}", { hechos: format_size_text(avance.bytes), total: format_size_text(avance.bytes_total) })
                  : t("Empezando…")}
              </p>
            </>
          )}
          <div className="acciones">
            {estado === "copiando" ? (
              <>
                <SeguirEnSegundoPlano id={id} />
                <button type="button" className="boton" onClick={() => void C.cancelar_accion().catch(() => undefined)}>
                  {t("Cancelar")}
                </button>
              </>
            ) : (
              <>
                <button type="button" className="boton" onClick={quitar}>
                  {t("Cancelar")}
                </button>
                <button
                  type="button"
                  className="boton primario"
                  disabled={!destino || marcadas.size === 0 || carpetas === null}
                  onClick={() => void copiar()}
                  data-principal
                >
                  {t("Copiar {tam} a {letra}", { tam: format_size_text(cantidad), letra: destino ? `${destino}:` : "—" })}
                </button>
              </>
            )}
          </div>
        </>
      )}
      {estado === "listo" && resultado && (
        <>
          <p>
            {t("Se copiaron {n} archivos ({tam}) a {carpeta}.", {
              n: format_integer(resultado.copiados),
              tam: format_size_text(resultado.bytes),
              carpeta: resultado.carpeta,
            })}
            {resultado.fallidos.length > 0 &&
              " " +
                (resultado.fallidos.length === 1
                  ? t("{n} no se pudo copiar (en uso o sin permiso).", { n: 1 })
                  : t("{n} no se pudieron copiar (en uso o sin permiso).", { n: format_integer(resultado.fallidos.length) }))}
          </p>
          {resultado.sin_terminar && (
            <p className="nota">
              {t("Esta copia quedó a medias: no es una copia completa. La próxima copia de estas carpetas a {letra} sigue desde ahí.", {
                letra: `${resultado.carpeta.charAt(0).toUpperCase()}:`,
              })}
            </p>
          )}
          <div className="acciones">
            <button type="button" className="boton" onClick={() => void C.abrir(resultado.carpeta).catch(() => undefined)}>
              {resultado.sin_terminar ? t("Abrir la copia a medias") : t("Abrir la copia")}
            </button>
            <button type="button" className="boton primario" onClick={quitar} data-principal>
              {t("Cerrar")}
            </button>
          </div>
        </>
      )}
    </Dialogo>
  );
}
