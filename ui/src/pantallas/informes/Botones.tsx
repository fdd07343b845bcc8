// The report buttons: "Exportar a Excel", "Informe PDF" and "Informe para el
// cliente". Each shows its outcome in place of its label for a moment.
import "./informes.css";
import { useContext, useEffect, useRef, useState } from "react";
import * as C from "../../cliente/comandos";
import type { Disco, Resumen } from "../../cliente/tipos";
import { t } from "../../textos/idioma";
import { is_absolute_path } from "../../textos/rutas";
import { html_file_name, report_file_name } from "../../informes/csv";
import { space_report_html } from "../../informes/html";
import { build_customer_report, technician_record } from "../../informes/cliente";
import { sin_aviso } from "../../marco/fallos";
import { ContextoMarco } from "../../marco/contexto";

// A label that an outcome replaces for `ms`.
function useAvisoEnBoton(ms: number) {
  const [aviso, setAviso] = useState<string | null>(null);
  const reloj = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (reloj.current && clearTimeout(reloj.current)), []);
  const mostrar = (texto: string) => {
    if (reloj.current) clearTimeout(reloj.current);
    setAviso(texto);
    reloj.current = setTimeout(() => setAviso(null), ms);
  };
  return [aviso, mostrar] as const;
}

export function BotonExportar({ tipo, construir }: { tipo: "sugerencias" | "carpetas" | "archivos grandes"; construir: () => string }) {
  const [aviso, mostrar] = useAvisoEnBoton(2500);
  const marco = useContext(ContextoMarco);
  const exportar = async () => {
    try {
      const ruta = await C.guardar_informe(report_file_name(tipo), construir());
      mostrar(t("Guardado en Documentos"));
      // The label is gone in a moment: the notice keeps the file's whole path.
      if (typeof ruta === "string" && ruta) marco?.mostrar_aviso(t("Guardado en {ruta}", { ruta }));
    } catch {
      mostrar(t("No se pudo guardar"));
    }
  };
  return (
    <button type="button" className="boton" title={t("Guarda un archivo para Excel en Documentos\\Quorvane")} onClick={exportar}>
      {aviso ?? t("Exportar a Excel")}
    </button>
  );
}

export function BotonInformePdf({ resumen }: { resumen: Resumen }) {
  const [aviso, mostrar] = useAvisoEnBoton(2500);
  const armar = async () => {
    try {
      const ruta = await C.guardar_informe(html_file_name(report_file_name("informe")), space_report_html(resumen));
      if (typeof ruta === "string" && is_absolute_path(ruta)) await C.abrir_archivo(ruta);
      mostrar(t("Abierto en el navegador"));
    } catch {
      mostrar(t("No se pudo armar"));
    }
  };
  return (
    <button type="button" className="boton" title={t("Arma un informe con el resumen y lo abre en el navegador para imprimirlo o guardarlo como PDF")} onClick={armar}>
      {aviso ?? t("Informe PDF")}
    </button>
  );
}

// Shown only to a technician with a name, or in the portable copy.
export function BotonInformeCliente({ resumen, discos }: { resumen?: Resumen | null; discos?: Disco[] | null }) {
  const [visible, setVisible] = useState(false);
  const [armando, setArmando] = useState(false);
  const [aviso, mostrar] = useAvisoEnBoton(3000);
  const vivo = useRef(true);
  useEffect(() => {
    vivo.current = true;
    C.tecnico_leer()
      .then((v) => {
        const r = technician_record(v);
        if (vivo.current) setVisible(r.nombre.trim() !== "" || r.portatil !== "");
      })
      // The button stays hidden; the Modo técnico card reports the failed read.
      .catch(sin_aviso);
    return () => {
      vivo.current = false;
    };
  }, []);
  if (!visible) return null;
  const armar = async () => {
    setArmando(true);
    try {
      await build_customer_report({ resumen, discos });
      if (vivo.current) mostrar(t("Abierto en el navegador"));
    } catch {
      if (vivo.current) mostrar(t("No se pudo armar"));
    } finally {
      if (vivo.current) setArmando(false);
    }
  };
  return (
    <button
      type="button"
      className="boton"
      disabled={armando}
      title={t("Arma un informe con tu nombre y tu logo, la salud y el espacio de cada disco, lo que se liberó y lo que se recomienda, para imprimirlo o guardarlo como PDF")}
      onClick={armar}
    >
      {armando ? t("Armando el informe…") : (aviso ?? t("Informe para el cliente"))}
    </button>
  );
}
