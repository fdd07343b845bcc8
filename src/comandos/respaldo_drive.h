#pragma once
// `respaldos_google_drive`: every folder Google Drive backs up, measured.
// The walk has no time limit, so a call made while another walks waits for
// that one's answer instead of walking again.
#include <functional>

#include <nlohmann/json.hpp>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta respaldos_google_drive(Estado& e);

// The answer of the `medir` call running now, or of a new one when none
// runs; a throw reaches every caller that shared it.
nlohmann::ordered_json share_running_measure(const std::function<nlohmann::ordered_json()>& medir);
// Tests: how many callers wait now for another's answer.
int callers_sharing_for_test();

}  // namespace comandos
