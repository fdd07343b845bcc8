#pragma once
// What a command body gives back: its JSON answer, or one error text that the
// interface shows.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace reglas {

struct Respuesta {
  nlohmann::ordered_json valor;
  std::optional<std::string> error;

  static Respuesta ok(nlohmann::ordered_json v) { return {std::move(v), std::nullopt}; }
  static Respuesta fallo(std::string texto) { return {nullptr, std::move(texto)}; }
  bool fallida() const { return error.has_value(); }
};

}  // namespace reglas
