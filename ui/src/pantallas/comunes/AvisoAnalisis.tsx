// The notice above the findings: a saved analysis, and the way back to the
// analysis of other places.
import type { Resumen } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_date } from "../../textos/formatos";
import { useMarco } from "../../marco/contexto";
import "./comunes.css";

export const rutas_de = (r: Resumen): string[] => (r.raices ?? []).map((x) => x.ruta);

export const ofrece_volver = (anteriores: readonly string[] | null, r: Resumen): boolean =>
  anteriores !== null && anteriores.join("|") !== rutas_de(r).join("|");

export function AvisoAnalisis(props: { resultado: Resumen; anteriores: string[] | null; volver: () => void }) {
  const m = useMarco();
  const r = props.resultado;
  const guardado = r.guardado === true;
  const volver = ofrece_volver(props.anteriores, r);
  if (!guardado && !volver) return null;
  return (
    <div className="aviso-analisis" role="note">
      {guardado && !!r.fecha && (
        <span>
          {t("Es el análisis del {fecha}, guardado: lo que ya liberaste o moviste desde entonces no aparece, y antes de tocar algo se vuelve a comprobar.", {
            fecha: format_date(r.fecha),
          })}
        </span>
      )}
      <div className="botones">
        {volver && (
          <button type="button" className="boton chico" onClick={props.volver}>
            {t("Volver al análisis de {lugares}", { lugares: props.anteriores!.join(", ") })}
          </button>
        )}
        {guardado && (
          <button type="button" className="boton chico" onClick={() => m.request_analysis(rutas_de(r))}>
            {t("Volver a analizar")}
          </button>
        )}
      </div>
    </div>
  );
}
