#pragma once
// The Evolución screen's two commands of its own: when each drive fills up
// and which folders changed since the last comparable analysis.
#include <cstdint>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

// Records a free-space sample first (at most one every six hours), then
// forecasts from what libre.json holds after it.
Respuesta cuando_se_llena(Estado& e);
// {desde: null, cambios: []} for an unknown, cancelled or first analysis.
Respuesta crecimiento(Estado& e, std::uint64_t id);

}  // namespace comandos
