#pragma once
// Case folding and trimming, one of each for the program above the layer:
// ASCII where Windows itself compares that way (file extensions, drive
// letters, paths as an analysis spelled them: "Ñ" and "ñ" stay different),
// full Unicode (ICU's root locale) where a name must match whatever its letters.
#include <string>
#include <string_view>

namespace plataforma {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ascii_lower(c);
  return r;
}

inline std::string ascii_upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = ascii_upper(c);
  return r;
}

inline bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Without ASCII white space (space, \t, \n, \v, \f, \r) at either end: for
// the tools' own output and fields Windows pads that way.
inline std::string_view trim_ascii_space(std::string_view s) {
  constexpr std::string_view kBlancos = " \t\n\v\f\r";
  const auto a = s.find_first_not_of(kBlancos);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kBlancos) - a + 1);
}

// Every letter lower-cased as Unicode says; all-ASCII text (most paths) is
// done without the round trip through UTF-16, with the same bytes.
std::string to_lower_unicode(std::string_view texto);

// Without Unicode white space at either end (an invalid sequence stops the trim).
std::string_view trim_unicode_space(std::string_view utf8);

}  // namespace plataforma
