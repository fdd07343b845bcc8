#pragma once
// Text values of the registry store.
#include <optional>
#include <string>
#include <string_view>

#include "win/registro.h"

namespace escaneo {

// A REG_SZ or REG_EXPAND_SZ value as UTF-8 (placeholders left as they are,
// text up to the first NUL, unpaired surrogates as U+FFFD); nothing for a
// missing value, a failed read or another type.
std::optional<std::string> read_registry_string(const win::HKEY& clave, std::string_view nombre);

}  // namespace escaneo
