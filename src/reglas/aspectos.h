#pragma once
// The switchable aspects: every rule of the catalogue and every built-in
// finding kind the user may switch off before an analysis.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reglas/carga.h"

namespace reglas {

struct Aspect {
  std::string id;
  std::string titulo;
  std::string grupo;
  std::string riesgo;
  std::string explicacion;
  bool operator==(const Aspect&) const = default;
};

void add_rule_aspect(std::vector<Aspect>& lista, const std::string& id, const RuleTexts& textos);

// Rules in catalogue order, then the kinds (without `sistema_linux`), sorted
// stably by group rank.
std::vector<Aspect> list_aspects(const Reglas& catalogo, const Traductor& idioma);

nlohmann::ordered_json aspects_to_json(const std::vector<Aspect>& lista);

// Body of the command `aspectos`.
nlohmann::ordered_json aspectos(const std::string& carpeta_datos, const std::vector<std::string>& ignorar,
                                const Traductor& idioma);

}  // namespace reglas
