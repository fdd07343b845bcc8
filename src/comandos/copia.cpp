/*
 * Measures the user's folders, copies chosen ones to a destination and lists the backups found on
 * the drives, answering in JSON. Only the copy changes anything, so it alone takes the exclusive
 * permit and listens to the shared stop flag.
 */
#include "comandos/copia.h"

#include "copia/copia.h"
#include "escaneo/discos.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"
#include "lib/operaciones.h"
#include "win/reloj.h"

namespace comandos {

Respuesta carpetas_usuario() {
  auto r = nlohmann::ordered_json::array();
  for (const auto& c : copia::measure_user_folders()) r.push_back(copia::to_json(c));
  return Respuesta::exito(r);
}

// Look-only mode does not stop it: it only adds a new folder on another drive.
Respuesta copia_seguridad(Estado& e, const std::vector<std::string>& carpetas, const std::string& destino) {
  // The permit lives until the function returns. A refused call leaves before the stop flag is
  // cleared, so it cannot undo a cancel meant for the operation already running.
  auto permiso = lib::begin_exclusive_operation(idioma::pick_language_text("Copia de seguridad", "Backup copy"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);
  // An earlier cancel does not stop this copy.
  e.parar_accion = false;
  lib::ProgressPacer ritmo;
  auto r = copia::copy_to_backup({carpetas, destino, win::GetLocalTime()}, e.parar_accion,
                                 [&](const lib::ActionProgress& a) { lib::throttled_action_progress(ritmo, a); });
  if (auto* rechazo = std::get_if<std::string>(&r)) return Respuesta::fallo(std::move(*rechazo));
  return Respuesta::exito(copia::to_json(std::get<copia::ResultadoCopia>(r)));
}

Respuesta copias_seguridad() {
  auto r = nlohmann::ordered_json::array();
  for (const auto& d : escaneo::list_drives()) {
    if (d.clase == "nube" || d.letra.empty()) continue;
    for (const auto& c : copia::list_backups(d.raiz)) {
      auto j = copia::to_json(c);
      // Only the first character is sent: "D:" becomes "D".
      j["unidad"] = d.letra.substr(0, 1);
      r.push_back(std::move(j));
    }
  }
  return Respuesta::exito(r);
}

}  // namespace comandos
