#include "lib/json_estricto.h"

#include <set>
#include <vector>

namespace lib {

bool starts_with_bom(std::string_view texto) { return texto.substr(0, 3) == "\xEF\xBB\xBF"; }

std::optional<nlohmann::json> parse_json_strict(std::string_view texto, const RechazarRepetida& rechazar,
                                                std::string* error) {
  auto fallar = [&](std::string motivo) -> std::optional<nlohmann::json> {
    if (error) *error = std::move(motivo);
    return std::nullopt;
  };
  // The parser would skip a byte-order mark silently; the data files never
  // carry one, so it makes the text unreadable.
  if (starts_with_bom(texto)) return fallar("byte-order mark at the start");

  // One set of keys per open object (arrays push an unused one).
  std::vector<std::set<std::string>> abiertos;
  std::string repetida;
  auto vigilar = [&](int, nlohmann::json::parse_event_t evento, nlohmann::json& valor) {
    using E = nlohmann::json::parse_event_t;
    switch (evento) {
      case E::object_start:
      case E::array_start:
        abiertos.emplace_back();
        break;
      case E::object_end:
      case E::array_end:
        if (!abiertos.empty()) abiertos.pop_back();
        break;
      case E::key:
        if (!abiertos.empty() && valor.is_string()) {
          const auto& clave = valor.get_ref<const std::string&>();
          if (!abiertos.back().insert(clave).second && repetida.empty() &&
              (!rechazar || rechazar(abiertos.size(), clave)))
            repetida = clave;
        }
        break;
      case E::value:
        break;
    }
    return true;
  };
  try {
    auto valor = nlohmann::json::parse(texto.begin(), texto.end(), vigilar, true, false);
    if (!repetida.empty()) return fallar("key given twice: " + repetida);
    return valor;
  } catch (const nlohmann::json::exception& e) {
    return fallar(e.what());
  }
}

}  // namespace lib
