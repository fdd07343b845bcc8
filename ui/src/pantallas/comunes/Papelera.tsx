// Sending one file or folder of Explorar to the Recycle Bin.
import { useState } from "react";
import * as C from "../../cliente/comandos";
import { texto_error } from "../../cliente/puente";
import type { Accion } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { format_size_text } from "../../textos/formatos";
import { useMarco } from "../../marco/contexto";
import { Dialogo } from "../../marco/Dialogo";

export interface Objetivo {
  ruta: string;
  nombre: string;
  tam: number;
  carpeta: boolean;
}

export function MandarPapelera({ o, hecho, cerrar }: { o: Objetivo; hecho: (rutas: string[]) => void; cerrar: () => void }) {
  const m = useMarco();
  const [enviando, setEnviando] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mandar = () => {
    setEnviando(true);
    setError(null);
    C.papelera_desde_explorar([o.ruta])
      .then((v) => {
        const r = (v ?? {}) as { hechos?: number; fallidos?: unknown; accion?: Accion | null; cancelado?: boolean; bytes?: number; aviso?: unknown };
        const fallidos = Array.isArray(r.fallidos) ? r.fallidos.map(String) : [];
        // Nothing went: the path stays in the lists and the reason in the dialog.
        if (!r.hechos) {
          setEnviando(false);
          setError(fallidos[0] ?? t("No se pudo mandar a la papelera."));
          return;
        }
        hecho([o.ruta]);
        m.report_action_result(r.accion ?? null, fallidos, !!r.cancelado, undefined, typeof r.aviso === "string" ? r.aviso : null);
        cerrar();
      })
      .catch((e) => {
        setEnviando(false);
        setError(texto_error(e));
      });
  };
  const titulo = t("¿Mandar \"{nombre}\" a la papelera?", { nombre: o.nombre });
  return (
    <Dialogo etiqueta={titulo} titulo={<span className="nombre-largo">{titulo}</span>} cerrar={() => !enviando && cerrar()}>
      <p>
        {o.carpeta
          ? t("Es una carpeta de {tam} con todo lo que tiene adentro. Va a la papelera: se puede recuperar desde el Historial mientras no la vacíes.", { tam: format_size_text(o.tam) })
          : t("Es un archivo de {tam}. Va a la papelera: se puede recuperar desde el Historial mientras no la vacíes.", { tam: format_size_text(o.tam) })}
      </p>
      <p className="ruta-sola nombre-largo">{o.ruta}</p>
      {error && <p className="error" role="alert">{error}</p>}
      <div className="modal-acciones">
        <button type="button" className="boton" onClick={cerrar} disabled={enviando} data-principal>
          {t("Cancelar")}
        </button>
        <button type="button" className="boton peligro" onClick={mandar} disabled={enviando} aria-busy={enviando}>
          {enviando ? t("Mandando…") : t("Mandar a la papelera")}
        </button>
      </div>
    </Dialogo>
  );
}
