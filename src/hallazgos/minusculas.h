#pragma once
// Full Unicode lower case of a path (all-ASCII paths without ICU's round trip).
#include <string>
#include <string_view>

#include "plataforma/texto.h"

namespace hallazgos {

inline std::string lower_path(std::string_view s) { return plataforma::to_lower_unicode(s); }

// The same into `destino`, whose room serves the next path: a large analysis
// lower-cases hundreds of thousands of paths only to compare them.
inline void lower_path_into(std::string_view s, std::string& destino) {
  destino.resize(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) {
      destino = plataforma::to_lower_unicode(s);
      return;
    }
    destino[i] = plataforma::ascii_lower(s[i]);
  }
}

}  // namespace hallazgos
