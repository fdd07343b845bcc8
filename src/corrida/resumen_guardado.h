#pragma once
// resumen.json read back into a Resumen (lenient about missing keys, strict
// about the kind of every value it knows), and a Resumen as an in-memory JSON
// value whose objects list their members in key order.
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

nlohmann::json summary_to_json_value(const Resumen& r);
nlohmann::json folder_to_json_value(const std::vector<NodoVista>& nodos);
nlohmann::json disk_to_json_value(const std::vector<plataforma::Disco>& discos);

}  // namespace corrida
