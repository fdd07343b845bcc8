// Settings of the build. The web address and the version come from the
// program's own build values (src/app/configuracion.h), read by vite.config.ts.
declare const __QUORVANE_WEB__: string;

export const DIRECCION_WEB: string = typeof __QUORVANE_WEB__ === "string" ? __QUORVANE_WEB__ : "https://quorvane.app";
export const NOMBRE_SITIO = DIRECCION_WEB.replace(/^https:\/\//, "").replace(/\/$/, "");
export const DIRECCION_MANIFIESTO = `${DIRECCION_WEB}/version.json`;
export const DIRECCION_INSTALADOR_TODOS = `${DIRECCION_WEB}/descargar/todos`;
export const HECHA_POR = "Quorvane";
export const ENTRADAS_APOYO: readonly { etiqueta: string; valor: string }[] = [
  { etiqueta: "Aporte", valor: `${DIRECCION_WEB}/apoyar` },
  { etiqueta: "Bitcoin", valor: "bc1qquorvane0000000000000000000000000000000" },
];

// Only addresses of the secure web scheme are opened.
export function abrir_direccion(direccion: string): void {
  if (!/^https:\/\//i.test(direccion)) return;
  window.open(direccion, "_blank", "noopener,noreferrer");
}

// The disk makers' cloning tools, for changing the system disk.
const busqueda = (q: string) => `https://duckduckgo.com/?q=${encodeURIComponent(q)}`;
export const HERRAMIENTAS_CLONADO = {
  samsung: { nombre: "Samsung Data Migration", direccion: "https://semiconductor.samsung.com/consumer-storage/support/tools/" },
  wd: { nombre: "Acronis True Image for Western Digital", direccion: busqueda("Acronis True Image for Western Digital download") },
  crucial: { nombre: "Acronis True Image for Crucial", direccion: busqueda("Acronis True Image for Crucial download") },
  kingston: { nombre: "Acronis True Image for Kingston", direccion: busqueda("Acronis True Image for Kingston download") },
} as const;
