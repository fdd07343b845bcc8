// "Quién está escribiendo ahora": the programs writing most right now and
// how fast each fixed drive's free space moves, polled for a few minutes.
import { useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { DriveFreeChange, ProcessWriter, WriterActivity } from "../../cliente/tipos_salud";
import { Icono } from "../../marco/iconos";
import { t } from "../../textos/idioma";
import { format_size_text } from "../../textos/formatos";
import "./escritores.css";

export const LIVE_PERIOD_MS = 300_000;
export const FIRST_SPACING_MS = 1_000;
export const SPACING_MS = 2_000;
const MIB = 1_048_576;

export function next_scale(anterior: number, filas: readonly ProcessWriter[]): number {
  return Math.max(anterior * 0.9, 1, ...filas.map((f) => f.escribe));
}

export function chip_text(d: DriveFreeChange, segundos: number): string {
  if (segundos === 0 || Math.abs(d.cambio) < MIB) return t("{libre} libres", { libre: format_size_text(d.libre) });
  return d.cambio < 0 ? t("pierde {v}/s", { v: format_size_text(-d.cambio) }) : t("gana {v}/s", { v: format_size_text(d.cambio) });
}

export const chip_losing = (d: DriveFreeChange) => d.cambio <= -MIB;

export function WritersPanel() {
  const [vivo, setVivo] = useState(false);
  const [respuesta, setRespuesta] = useState<WriterActivity | null>(null);
  const [error, setError] = useState<string | null>(null);
  const escala = useRef(1);

  useEffect(() => {
    if (!vivo) return;
    let cancelado = false;
    let siguiente: ReturnType<typeof setTimeout> | undefined;
    const inicio = Date.now();
    let primera = true;
    const llamar = () => {
      const era_primera = primera;
      primera = false;
      C.quien_escribe()
        .then(
          (r) => {
            if (cancelado) return;
            // The backend's baseline may be old: the first answer only starts the measurement.
            const mostrada = era_primera ? { ...r, segundos: 0, escritores: [] } : r;
            escala.current = next_scale(escala.current, mostrada.escritores);
            setRespuesta(mostrada);
            setError(null);
          },
          (e) => {
            if (!cancelado) setError(texto_error(e));
          },
        )
        .then(() => {
          if (cancelado) return;
          if (Date.now() - inicio > LIVE_PERIOD_MS) setVivo(false);
          else siguiente = setTimeout(llamar, era_primera ? FIRST_SPACING_MS : SPACING_MS);
        });
    };
    llamar();
    return () => {
      cancelado = true;
      clearTimeout(siguiente);
    };
  }, [vivo]);

  const r = respuesta;
  return (
    <section className="tarjeta escritores" aria-label={t("Quién está escribiendo ahora")}>
      <div className="escritores-cabeza">
        <h2 className="ceja">{t("Quién está escribiendo ahora")}</h2>
        <button type="button" className={vivo ? "boton chico" : "boton prim chico"} onClick={() => setVivo((v) => !v)}>
          {vivo ? t("Detener") : t("Ver en vivo")}
        </button>
      </div>
      {!vivo && r === null && (
        <p className="ayuda">
          {t("Si un disco se llena solo y no sabes por qué, esto muestra qué programa está escribiendo más en este momento y cuánto espacio se pierde por segundo. Mide durante {n} minutos.", { n: 5 })}
        </p>
      )}
      {error !== null && <p className="error">{error}</p>}
      {r !== null && r.discos.length > 0 && (
        <div className="escritores-chips">
          {r.discos.map((d) => (
            <span key={d.letra} className={chip_losing(d) ? "escritores-chip pierde" : "escritores-chip"}>
              <b>{d.letra}</b> {chip_text(d, r.segundos)}
            </span>
          ))}
        </div>
      )}
      {vivo && (r === null || r.segundos === 0) && <p className="ayuda">{t("Midiendo…")}</p>}
      {r !== null && r.segundos > 0 && (
        <>
          {r.escritores.length === 0 ? (
            <p>{t("Nadie está escribiendo en este momento.")}</p>
          ) : (
            <table className="tabla escritores-tabla">
              <thead>
                <tr>
                  <th scope="col">{t("Programa")}</th>
                  <th scope="col" />
                  <th scope="col">{t("Escribe")}</th>
                  <th scope="col">{t("Lee")}</th>
                  <th scope="col" />
                </tr>
              </thead>
              <tbody>
                {r.escritores.map((f) => (
                  <tr key={`${f.pid}\u0000${f.nombre}`}>
                    <td>
                      <b title={f.ruta || f.nombre}>{f.nombre}</b>
                      <small className="escritores-ruta">{f.ruta || t("del sistema")}</small>
                    </td>
                    <td className="escritores-barra-celda">
                      <div className="barra">
                        <div className="barra-llena" style={{ width: `${Math.min(100, (f.escribe / escala.current) * 100)}%` }} />
                      </div>
                    </td>
                    <td className="cifra">{t("{v}/s", { v: format_size_text(f.escribe) })}</td>
                    <td className="cifra escritores-lee">{t("{v}/s", { v: format_size_text(f.lee) })}</td>
                    <td>
                      {f.ruta !== "" && (
                        <button
                          type="button"
                          className="boton chico fantasma"
                          title={t("Mostrar en la carpeta")}
                          aria-label={t("Mostrar en la carpeta")}
                          onClick={() => void C.abrir(f.ruta).catch(() => undefined)}
                        >
                          <Icono nombre="explorar" tam={16} />
                        </button>
                      )}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          )}
          <p className="ayuda">
            {t("Es lo que cada programa escribe en total (en cualquier disco). Algunos programas, como los navegadores, también cuentan aquí lo que mandan por internet.")}
          </p>
        </>
      )}
    </section>
  );
}
