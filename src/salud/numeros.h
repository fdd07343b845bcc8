#pragma once
// Number texts of the disk and health messages (Spanish or English
// separators, decimal size units) and the readers of PowerShell answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "idioma/cifras.h"

namespace salud {

using json = nlohmann::json;

using idioma::format_decimal;
using idioma::format_size;
using idioma::format_thousands;

// A script's standard output as one JSON value; null when empty or not JSON.
json parse_script_json(std::string_view salida);
// A member as text: trimmed string, number as JSON text, "true"/"false"; else "".
std::string json_text_field(const json& valor, std::string_view clave);
// The number rule of the inventory answer: integers as they are, fractions cut
// toward zero, strings of digits or of a decimal number; nothing otherwise.
std::optional<std::uint64_t> json_unsigned_field(const json& valor, std::string_view clave);
std::optional<std::uint64_t> json_unsigned_value(const json& v);
// True for JSON true, the integer 1, or the text "true" in any case.
bool json_flag_field(const json& valor, std::string_view clave);

}  // namespace salud
