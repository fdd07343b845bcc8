#pragma once
// Full Unicode lower case of a path, with the common all-ASCII path done
// here: ICU's round trip through UTF-16 is most of the cost of the final
// assembly on a large analysis, and for ASCII it gives the same bytes.
#include <string>
#include <string_view>

#include "plataforma/rutas_protegidas.h"

namespace hallazgos {

inline std::string lower_path(std::string_view s) {
  for (const char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return plataforma::to_lower_unicode(s);
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  return r;
}

}  // namespace hallazgos
