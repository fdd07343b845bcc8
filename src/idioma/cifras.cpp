/*
 * Turns counts, decimals and byte sizes into text with Spanish or English separators, and joins
 * lists into a phrase. Sizes pick a unit and then go through format_decimal, so the decimal comma
 * is decided in one place.
 */
#include "idioma/cifras.h"

#include <cstdio>
#include <iterator>

namespace idioma {

std::string format_thousands(std::uint64_t n, bool espanol) {
  const std::string d = std::to_string(n);
  std::string r;
  for (std::size_t i = 0; i < d.size(); ++i) {
    // Separates wherever a multiple of three digits is left: in 1234567, before the 2 (six left)
    // and the 5 (three left).
    if (i > 0 && (d.size() - i) % 3 == 0) r += espanol ? '.' : ',';
    r += d[i];
  }
  return r;
}

std::string format_decimal(double x, int decimales, bool espanol) {
  if (decimales < 0) decimales = 0;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimales, x);
  std::string r = buf;
  if (espanol)
    for (char& c : r)
      if (c == '.') c = ',';
  return r;
}

std::string format_size(std::uint64_t bytes, bool espanol) {
  if (bytes < 1000) return std::to_string(bytes) + " B";
  static constexpr const char* UNIDADES[] = {"KB", "MB", "GB", "TB", "PB"};
  double x = double(bytes) / 1000.0;
  std::size_t u = 0;
  while (x >= 1000.0 && u + 1 < std::size(UNIDADES)) {
    x /= 1000.0;
    ++u;
  }
  // Keeps about three significant digits: 1.50, 15.0, 150.
  const int decimales = x < 10 ? 2 : x < 100 ? 1 : 0;
  return format_decimal(x, decimales, espanol) + " " + UNIDADES[u];
}

// No comma goes before the conjunction; an empty list gives an empty text.
std::string join_with_conjunction(const std::vector<std::string>& t, std::string_view palabra) {
  if (t.empty()) return {};
  if (t.size() == 1) return t[0];
  std::string r;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) r += (i ? ", " : "") + t[i];
  return r + " " + std::string(palabra) + " " + t.back();
}

}  // namespace idioma
