#pragma once
// Full Unicode lower case of a path (all-ASCII paths without ICU's round trip).
#include <string>
#include <string_view>

#include "plataforma/texto.h"

namespace hallazgos {

inline std::string lower_path(std::string_view s) { return plataforma::to_lower_unicode(s); }

}  // namespace hallazgos
