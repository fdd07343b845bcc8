#pragma once
// Why a path does or does not appear among the suggestions: the settings,
// the places never suggested and the held findings, as one sentence each in
// the user's language. Reads only.
#include <string>
#include <string_view>
#include <vector>

#include "lib/comandos.h"

namespace comandos {

class Estado;

// At least one reason, in a fixed order. Takes the settings lock and the
// held-result lock one after the other, never both.
std::vector<std::string> explain_path(Estado& estado, std::string_view ruta);

comandos::Respuesta por_que(Estado& estado, std::string_view ruta);

}  // namespace comandos
