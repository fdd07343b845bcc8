/*
 * Checks, cleans and measures UTF-8 text one character at a time with ICU. Its functions run on
 * each_char, whose callback returns false to end the walk early.
 */
#include "alertas/texto.h"

#include <unicode/utf8.h>

namespace alertas {
namespace {

// Walks the characters of a UTF-8 text: `hacer(c, desde, hasta)`; c < 0 for a bad sequence.
template <class F>
void each_char(std::string_view s, F hacer) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    const int32_t desde = i;
    UChar32 c;
    // Moves `i` past the sequence, a bad one included, so the loop keeps advancing.
    U8_NEXT(p, i, n, c);
    if (!hacer(c, static_cast<std::size_t>(desde), static_cast<std::size_t>(i))) return;
  }
}

}  // namespace

bool utf8_valid(std::string_view s) {
  bool ok = true;
  // Assigns and returns `ok`, so the walk ends at the first bad sequence.
  each_char(s, [&](UChar32 c, std::size_t, std::size_t) { return ok = c >= 0; });
  return ok;
}

std::string clean_reply_text(std::string_view s, std::size_t max) {
  std::string r;
  std::size_t n = 0;
  each_char(s, [&](UChar32 c, std::size_t desde, std::size_t hasta) {
    if (c < 0 || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    if (n == max) return false;
    r.append(s.substr(desde, hasta - desde));
    ++n;
    return true;
  });
  return r;
}

std::size_t utf16_units(std::string_view utf8) {
  std::size_t n = 0;
  each_char(utf8, [&](UChar32 c, std::size_t, std::size_t) {
    // A bad sequence has a negative `c` and counts as one unit.
    n += c > 0xFFFF ? 2 : 1;
    return true;
  });
  return n;
}

std::string cut_for_telegram(std::string_view utf8) {
  if (utf16_units(utf8) <= 4096) return std::string(utf8);
  std::size_t unidades = 0, corte = 0;
  each_char(utf8, [&](UChar32 c, std::size_t, std::size_t hasta) {
    const std::size_t u = c > 0xFFFF ? 2 : 1;
    // Leaves one unit for the "…". With 4,094 units taken, an emoji of two would make 4,096, so it
    // is left out whole.
    if (unidades + u > 4095) return false;
    unidades += u;
    corte = hasta;
    return true;
  });
  return std::string(utf8.substr(0, corte)) + "\u2026";
}

}  // namespace alertas
