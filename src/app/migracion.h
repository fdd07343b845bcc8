#pragma once
// Taking over, once per data folder, what the earlier product left: its data
// folder, its scheduled task and its right-click entries.
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace app {

inline constexpr std::string_view MARCA_MIGRADO = "migrado-desde-vantrel";
inline constexpr std::string_view CARPETA_ANTERIOR = "com.vantrel.app";
inline constexpr std::string_view TAREA_ANTERIOR = "Vantrel - análisis programado";
inline constexpr std::string_view CLIC_ANTERIOR_CARPETA = "Software\\Classes\\Directory\\shell\\Vantrel";
inline constexpr std::string_view CLIC_ANTERIOR_DISCO = "Software\\Classes\\Drive\\shell\\Vantrel";
// The window and a scheduled run may start together: one migrates, the other
// waits and then finds the marker.
inline constexpr std::string_view BLOQUEO_MIGRACION = "migracion.lock";

// Copies the folder's contents into the destination (created with its
// parents); folders recurse, files and links are copied as files replacing
// what is there. The first error ends the copy; what was copied stays.
win::CodigoError copy_folder_tree(const std::string& origen, const std::string& destino);

// Never fails towards its caller. The portable copy never migrates.
void migrate_earlier_install(const std::string& carpeta_datos);
void migrate_earlier_install(const std::string& carpeta_datos, bool portable);

}  // namespace app
