#pragma once
// resumen.json read back into a Resumen (lenient about missing keys, strict
// about the kind of every value it knows). The one writer of a summary is
// serialize_analysis_result (corrida/registros_json.h).
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "corrida/tipos.h"

namespace corrida {

struct ErrorResumen {
  std::string texto;  // what was wrong, then "at line L, column C"
  std::size_t linea = 0, columna = 0;
};

// The whole file's bytes; a Resumen or why not. No side effects.
std::variant<Resumen, ErrorResumen> read_saved_summary(std::string_view bytes);

}  // namespace corrida
