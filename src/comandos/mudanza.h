#pragma once
// The new-disk move: what can be passed off one physical disk
// (`mudanza_opciones`), passing the chosen folders into "Quorvane - mudanza"
// on the new drive with junctions and notes left behind (`mudanza_pasar`),
// and the pause of a run (`pausar_mover`).
#include <cstdint>
#include <string>
#include <vector>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta mudanza_opciones(Estado& e, std::uint32_t numero);
Respuesta mudanza_pasar(Estado& e, const std::vector<std::string>& carpetas, const std::string& destino,
                        const std::string& modo);
// The pause flag, then the stop flag: the engine reads the pause only once it saw the stop.
void pausar_mover(Estado& e);

}  // namespace comandos
