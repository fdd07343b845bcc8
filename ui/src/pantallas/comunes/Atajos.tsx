// Shortcuts to the Windows page or tool that frees what only Windows can.
import * as C from "../../cliente/comandos";
import { t } from "../../textos/idioma";
import "./comunes.css";
import { avisar_fallo } from "../../marco/fallos";

const LIBERADOR: [string, string] = ["liberador", "Liberador de espacio de Windows"];
const DESCARGAS: [string, string][] = [["descargas", "Abrir Descargas"]];

export const ATAJOS: Record<string, [string, string][]> = {
  papelera: [
    ["papelera", "Abrir la papelera"],
    ["almacenamiento", "Vaciarla sola de vez en cuando (Sensor de almacenamiento)"],
  ],
  windows_update: [["windows_update", "Windows Update"], LIBERADOR],
  componentes: [["windows_update", "Windows Update"], LIBERADOR],
  optimizacion_entrega: [["entrega", "Optimización de distribución"]],
  windows_old: [LIBERADOR],
  hibernacion: [["energia", "Energía y suspensión"]],
  restauracion: [["proteccion", "Protección del sistema"]],
  temp_usuario: [
    ["temporales", "Abrir la carpeta de temporales"],
    ["almacenamiento", "Sensor de almacenamiento"],
  ],
  temporales_sueltos: [["temporales", "Abrir la carpeta de temporales"]],
  descargas_viejas: DESCARGAS,
  descargas_incompletas: DESCARGAS,
  instaladores_viejos: DESCARGAS,
  nube_libera: [
    ["onedrive", "Abrir la carpeta de OneDrive"],
    ["almacenamiento", "Dejar en la nube solo lo que no usas (Sensor de almacenamiento)"],
  ],
  viejos_sistema: [["discos", "Discos y volúmenes"]],
  comprimir: [["optimizar", "Optimizar unidades"]],
};

// The key a `config` finding's main button opens.
export const clave_config = (regla: string): string => (regla === "restauracion" ? "proteccion" : "limpieza");

export function BotonesAtajo({ regla }: { regla: string }) {
  const lista = ATAJOS[regla];
  if (!lista) return null;
  return (
    <div className="atajos">
      {lista.map(([que, etiqueta]) => (
        <button key={que} type="button" className="boton chico" onClick={() => void C.configuracion(que).catch(avisar_fallo)}>
          {t(etiqueta)}
        </button>
      ))}
    </div>
  );
}
