/*
 * Lower-cases and trims UTF-8 text: pure ASCII takes a plain byte loop, the rest goes through ICU.
 * Trimming copies nothing, so its result is valid only while the caller's bytes are.
 */
#include "plataforma/texto.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "plataforma/unicode_c.h"

namespace plataforma {

std::string to_lower_unicode(std::string_view texto) {
  bool ascii = true;
  for (const char c : texto) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return ascii_lower(texto);
  return map_case_unicode(texto, false);
}

std::string_view trim_unicode_space(std::string_view s) {
  const auto n = static_cast<int32_t>(s.size());
  const auto* b = reinterpret_cast<const uint8_t*>(s.data());
  int32_t inicio = 0;
  while (inicio < n) {
    int32_t i = inicio;
    UChar32 c;
    U8_NEXT(b, i, n, c);
    // ICU's macro sets c negative on an ill-formed sequence, which stays in the text.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    inicio = i;
  }
  int32_t fin = n;
  while (fin > inicio) {
    int32_t i = fin;
    UChar32 c;
    // The scan stops at inicio, so all-blank text ends as an empty view.
    U8_PREV(b, inicio, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    fin = i;
  }
  return s.substr(static_cast<std::size_t>(inicio), static_cast<std::size_t>(fin - inicio));
}

}  // namespace plataforma
