#pragma once
// Making one finding from its texts block and items.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corrida/tipos.h"
#include "escaneo/tipos.h"

namespace hallazgos {

// The four texts of a built-in kind; `grupo` and `detalle` come later.
escaneo::RuleTexts make_finding_texts(std::string titulo, std::string explicacion, std::string riesgo,
                                      std::string accion);

// The button label of an action (exact, case-sensitive).
std::string button_label(std::string_view accion);

// Items largest first (stable), `nota` appended to the explanation after one
// space, sums of bytes and local; `id` and `pospuestos` empty.
corrida::Hallazgo make_finding(std::string regla, const escaneo::RuleTexts& textos, std::optional<std::string> contexto,
                               const std::optional<std::string>& nota, std::vector<corrida::Item> items);

}  // namespace hallazgos
