/*
 * Writes numbers, counts and sizes in the notation of the current language and pads text into
 * columns. format_size_terminal picks the unit and leaves the digits to the other two formatters,
 * which take their separators from uses_decimal_comma. Both pad functions measure with text_width,
 * so accented letters do not shift a column.
 */
#include "terminal/formato.h"

#include <cmath>
#include <cstdio>

#include "idioma/idioma.h"

namespace terminal {

bool uses_decimal_comma() {
  switch (idioma::language_index()) {
    case idioma::ES:
    case idioma::PT:
    case idioma::FR:
    case idioma::DE:
    case idioma::IT:
      return true;
    default:
      return false;
  }
}

std::string format_localized_number(double valor, unsigned decimales) {
  if (!std::isfinite(valor)) valor = 0;
  if (decimales > 30) decimales = 30;
  // The C library rounds the exact binary value, an exact half to even.
  char buf[400];
  // The largest double has 309 digits before the point; with sign, point and 30 decimals that is
  // 341 characters, which fits buf.
  int n = std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(decimales), valor);
  std::string r(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (uses_decimal_comma())
    for (char& c : r)
      if (c == '.') c = ',';
  return r;
}

std::string format_count_terminal(std::uint64_t n) {
  const std::string digitos = std::to_string(n);
  const char sep = uses_decimal_comma() ? '.' : ',';
  std::string r;
  for (std::size_t i = 0; i < digitos.size(); ++i) {
    // A separator goes wherever a multiple of three digits remains: 1234567 gets one at i = 1 and
    // i = 4, giving 1,234,567.
    if (i && (digitos.size() - i) % 3 == 0) r += sep;
    r += digitos[i];
  }
  return r;
}

std::string format_size_terminal(std::uint64_t b) {
  const double v = static_cast<double>(b);
  constexpr double KB = 1024.0, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;
  if (b >= (1ULL << 40)) return format_localized_number(v / TB, 2) + " TB";
  if (b >= 100ULL * (1ULL << 30)) return format_localized_number(v / GB, 0) + " GB";
  if (b >= (1ULL << 30)) return format_localized_number(v / GB, 1) + " GB";
  if (b >= (1ULL << 20)) return format_localized_number(v / MB, 0) + " MB";
  if (b < 1024) return format_count_terminal(b) + " bytes";
  return format_localized_number(v / KB, 0) + " KB";
}

std::size_t text_width(std::string_view s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "ñ", two bytes, counts as
  // one.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string pad_right(std::string_view s, std::size_t ancho) {
  std::string r(s);
  for (std::size_t w = text_width(s); w < ancho; ++w) r += ' ';
  return r;
}

std::string pad_left(std::string_view s, std::size_t ancho) {
  std::size_t w = text_width(s);
  // Text wider than ancho is kept whole; the test also stops the unsigned subtraction from
  // wrapping.
  std::string r(w < ancho ? ancho - w : 0, ' ');
  r += s;
  return r;
}

}  // namespace terminal
