// Whether Windows' own cleaner already runs, next to what it does not cover.
import { useEffect, useState } from "react";
import * as C from "../../cliente/comandos";
import { t } from "../../textos/idioma";
import { format_integer } from "../../textos/formatos";

interface Sensor {
  activo: boolean;
  frecuencia: number;
  temporales: boolean;
  papelera_dias: number;
  descargas_dias: number;
}

const n = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);

export function leer_sensor(v: unknown): Sensor | null {
  if (!v || typeof v !== "object") return null;
  const o = v as Record<string, unknown>;
  return { activo: o.activo === true, frecuencia: n(o.frecuencia), temporales: o.temporales === true, papelera_dias: n(o.papelera_dias), descargas_dias: n(o.descargas_dias) };
}

export function linea_sensor(s: Sensor): string {
  if (!s.activo) return t("Si lo activas, Windows borra solo los temporales y vacía la papelera de vez en cuando. Es un buen complemento: Quorvane encuentra lo que él no ve.");
  const cada = s.frecuencia === 0 ? t("cuando falta espacio") : s.frecuencia === 1 ? t("todos los días") : t("cada {n} días", { n: format_integer(s.frecuencia) });
  const partes = [t("Corre {cada}", { cada })];
  if (s.temporales) partes.push(t("borra temporales"));
  if (s.papelera_dias > 0) partes.push(t("vacía la papelera a los {n} días", { n: format_integer(s.papelera_dias) }));
  if (s.descargas_dias > 0) partes.push(t("limpia Descargas a los {n} días", { n: format_integer(s.descargas_dias) }));
  return partes.join(" · ") + ". " + t("Quorvane no repite eso: te muestra lo que él no ve.");
}

export function NotaSensor() {
  const [s, setS] = useState<Sensor | null>(null);
  useEffect(() => {
    let vivo = true;
    C.sensor_almacenamiento()
      .then((v) => vivo && setS(leer_sensor(v)))
      .catch(() => undefined);
    return () => {
      vivo = false;
    };
  }, []);
  if (!s) return null;
  return (
    <div className="nota nota-sensor" role="note">
      <span className={`punto ${s.activo ? "on" : "off"}`} aria-hidden="true" />
      <b>{s.activo ? t("El Sensor de almacenamiento de Windows está activado") : t("El Sensor de almacenamiento de Windows está apagado")}</b>
      <small>{linea_sensor(s)}</small>
      <button type="button" className="enlace" onClick={() => C.configuracion("almacenamiento").catch(() => undefined)}>
        {s.activo ? t("Ver su configuración") : t("Activarlo")} ↗
      </button>
    </div>
  );
}
