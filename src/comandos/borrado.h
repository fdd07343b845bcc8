#pragma once
// The secure-erase commands over the shared state: borrado_comprobar and
// borrado_ejecutar (superficie/borrado.h does the work).
#include <cstdint>

#include "comandos/estado.h"
#include "lib/comandos.h"
#include "superficie/borrado.h"

namespace comandos {

Respuesta borrado_comprobar(Estado& e, std::uint32_t numero);
// Look-only read under the settings lock; the inventory cache replaced after
// the elevated step.
Respuesta borrado_ejecutar(Estado& e, superficie::EraseRequest pedido);

}  // namespace comandos
