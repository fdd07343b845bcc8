#pragma once
// ASCII-only case folding, for what Windows itself compares that way (file
// extensions, paths as an analysis spelled them): "Ñ" and "ñ" stay different.
#include <string>
#include <string_view>

namespace lib {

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

// The lower-cased text after the last "." of a path; empty without one.
inline std::string lower_extension(std::string_view ruta) {
  const auto p = ruta.rfind('.');
  return p == std::string_view::npos ? std::string() : ascii_lower(ruta.substr(p + 1));
}

}  // namespace lib
