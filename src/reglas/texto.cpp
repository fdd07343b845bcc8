/*
 * Thin wrappers over the platform's Unicode text helpers, plus a UTF-8 check and the key by which
 * folder paths are compared.
 */
#include "reglas/texto.h"

#include "plataforma/texto.h"
#include "win/ruta_windows.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace reglas {

std::string minusculas(std::string_view texto) { return plataforma::to_lower_unicode(texto); }

std::string_view recortar(std::string_view texto) { return plataforma::trim_unicode_space(texto); }

bool utf8_valido(std::string_view texto) {
  const auto* s = reinterpret_cast<const uint8_t*>(texto.data());
  int32_t largo = static_cast<int32_t>(texto.size());
  // A larger size does not fit the int32_t offsets: a negative length would skip the loop and pass
  // as valid.
  if (texto.size() > 0x7fffffffu) return false;
  int32_t i = 0;
  while (i < largo) {
    UChar32 c;
    U8_NEXT(s, i, largo, c);
    if (c < 0) return false;
  }
  return true;
}

std::string_view sin_barras_finales(std::string_view ruta) { return win::trim_trailing_backslashes(ruta); }

std::string clave_carpeta(std::string_view ruta) { return minusculas(sin_barras_finales(recortar(ruta))); }

bool empieza_con(std::string_view texto, std::string_view prefijo) {
  return texto.size() >= prefijo.size() && texto.compare(0, prefijo.size(), prefijo) == 0;
}

}  // namespace reglas
