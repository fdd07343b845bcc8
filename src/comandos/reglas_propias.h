#pragma once
// The own-rules commands as this process runs them.
#include "comandos/estado.h"
#include "reglas/propias.h"

namespace comandos {

// The data folder and settings of `estado`, the current language, and a save
// that keeps the file's look-only value while the machine policy is on.
reglas::ContextoPropias own_rules_context(Estado& estado);

}  // namespace comandos
