#pragma once
// `papelera_desde_explorar`: paths picked in the folder browser, checked
// against the held analysis, measured and wrapped in a finding of kind
// `papelera` (rule "explorar", risk "revisar") for the action runner. The
// held analysis is only read.
#include <string>
#include <vector>

#include "comandos/corredor.h"
#include "lib/comandos.h"

namespace comandos {

inline constexpr std::size_t kMaximoDesdeExplorar = 500;

// The paths left after dropping those inside another chosen one (trailing
// separators ignored, letter case kept), in their order and as received.
std::vector<std::string> drop_nested_selections(const std::vector<std::string>& rutas);

// The runner's outcome, or one refusal text in the user's language.
Respuesta papelera_desde_explorar(Estado& estado, const std::vector<std::string>& rutas,
                                  const PiezasCorredor& piezas = {});

}  // namespace comandos
