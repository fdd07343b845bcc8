#pragma once
// `riesgo_perdida`: the big folders of the held analysis that exist in one
// place only. The outside lists (shell folders, Google Drive, cloud roots)
// are read before the held result is locked; the lock covers the build alone.
#include "comandos/estado.h"
#include "lib/comandos.h"

namespace comandos {

Respuesta riesgo_perdida(Estado& e);

}  // namespace comandos
