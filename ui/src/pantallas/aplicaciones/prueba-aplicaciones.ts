// Records of the screen's tests, every field at its empty value unless given.
import type { InstalledApp, InstalledGame } from "../../cliente/tipos";

export function app(p: Partial<InstalledApp>): InstalledApp {
  return {
    id: p.id ?? `hklm64|${p.nombre ?? "x"}`,
    nombre: "x",
    editor: "",
    version: "",
    bytes: 0,
    tam_conocido: (p.bytes ?? 0) > 0,
    instalada: null,
    ultimo_uso: null,
    corre_solo: false,
    carpeta: null,
    de_tienda: false,
    se_puede_desinstalar: true,
    ...p,
  };
}
export function juego(p: Partial<InstalledGame>): InstalledGame {
  return {
    id: `${p.tienda ?? "steam"}|${p.id_tienda ?? p.nombre ?? "1"}`,
    tienda: "steam",
    id_tienda: "1",
    nombre: "x",
    bytes: 0,
    tam_conocido: (p.bytes ?? 0) > 0,
    carpeta: null,
    disco: "",
    ultimo_uso: null,
    actualizado: null,
    desinstalador: false,
    flatpak: false,
    ...p,
  };
}

