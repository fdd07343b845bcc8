#pragma once
// Case folding and trimming, one of each for the program above the layer:
// ASCII where Windows itself compares that way (file extensions, paths as an
// analysis spelled them: "Ñ" and "ñ" stay different), full Unicode (ICU's
// root locale) where a name must match whatever its letters.
#include <string>
#include <string_view>

namespace plataforma {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ascii_lower(c);
  return r;
}

inline bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Every letter lower-cased as Unicode says (rutas_protegidas.cpp).
std::string to_lower_unicode(std::string_view texto);

// Without Unicode white space at either end (texto_windows.cpp).
std::string_view trim_unicode_space(std::string_view utf8);

}  // namespace plataforma
