#pragma once
// The virtual-disk commands over the shared state (virtuales/ does the work).
#include <string_view>

#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta discos_virtuales();
Respuesta medir_disco_virtual(std::string_view distro);
// Look-only read under the settings lock; the history entry through the
// journal update.
Respuesta achicar_disco_virtual(Estado& e, std::string_view ruta);

}  // namespace comandos
