#pragma once
// JSON reading for the data files: the whole text must be one value with only
// blanks after it, and a repeated key is refused where the caller says so.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lib {

// nivel: 1 for the members of the outermost value, 2 one level in, ...
using RechazarRepetida = std::function<bool(std::size_t nivel, std::string_view clave)>;

// Parses the text; a repeated key for which `rechazar` says true (every
// repeated key when it is empty) fails the parse. A leading byte-order mark
// is refused like any other stray byte. On failure *error says why.
std::optional<nlohmann::json> parse_json_strict(std::string_view texto, const RechazarRepetida& rechazar,
                                                std::string* error = nullptr);

bool starts_with_bom(std::string_view texto);

}  // namespace lib
