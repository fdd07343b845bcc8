#pragma once
// `respaldos_google_drive`: every folder Google Drive backs up, measured.
// The walk has no time limit, so a call made while another walks waits for
// that one's answer instead of walking again.
// Taking a folder out of the backup: `plan_mover` (where it would go),
// `mover_carpeta_respaldo` (the move into "Quorvane - movido" through the
// move engine), `enlazar_origen` (the junction at the old place, only right
// after a complete move of that folder) and `descartar_copia` (a half-done
// copy deleted, never while its original is gone).
#include <string>
#include <functional>

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta respaldos_google_drive(Estado& e);
Respuesta plan_mover(const std::string& origen, const std::string& destino);
Respuesta mover_carpeta_respaldo(Estado& e, const std::string& origen, const std::string& destino);
Respuesta enlazar_origen(Estado& e, const std::string& origen, const std::string& destino);
Respuesta descartar_copia(Estado& e, const std::string& destino);

// The answer of the `medir` call running now, or of a new one when none
// runs; a throw reaches every caller that shared it.
nlohmann::ordered_json share_running_measure(const std::function<nlohmann::ordered_json()>& medir);

}  // namespace comandos
