#pragma once
// How a newer signed web rule document takes the built-in rules' place: rule
// by rule, so that it may make a suggestion more careful, narrower or later,
// never riskier, broader or earlier.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reglas/documento.h"
#include "reglas/web.h"

namespace reglas {

// Lower case, "\" as "/", split, empty pieces dropped.
std::vector<std::string> normalize_rule_path(std::string_view ruta);
bool names_subset(const std::vector<std::string>& a, const std::vector<std::string>& b);
bool same_name_set(const std::vector<std::string>& a, const std::vector<std::string>& b);

// cuidado 0, revisar 1, seguro 2, anything else none.
std::optional<int> risk_rank(std::string_view riesgo);

// The rules in force given a parsed web document: the built-in rules when the
// web document holds more than 5,000 rules or is not newer, else the merge.
Reglas merge_rule_documents(const Reglas& integradas, const Reglas& web);

// Reads the signed web file of the data folder and merges it; any refusal
// gives the built-in rules unchanged.
Reglas merge_web_rules(const Reglas& integradas, const std::string& carpeta_datos,
                       const WebPublicKey& clave = kClaveWeb);

}  // namespace reglas
