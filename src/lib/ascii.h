#pragma once
// ASCII-only case folding (plataforma/texto.h), and the extension of a path.
#include <string>
#include <string_view>

#include "plataforma/texto.h"

namespace lib {

using plataforma::ascii_equal_ignore_case;
using plataforma::ascii_lower;
using plataforma::ascii_upper;

// The lower-cased text after the last "." of a path; empty without one.
inline std::string lower_extension(std::string_view ruta) {
  const auto p = ruta.rfind('.');
  return p == std::string_view::npos ? std::string() : ascii_lower(ruta.substr(p + 1));
}

}  // namespace lib
