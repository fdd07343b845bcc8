#include "drivers/inf.h"
#include "plataforma/texto.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace drivers {
namespace {

using plataforma::trim_ascii_space;

using plataforma::ascii_lower;

void poner(std::string& r, UChar32 c) {
  char b[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<std::uint8_t*>(b), n, 4, c, error);
  if (error) {
    r += "\xEF\xBF\xBD";
    return;
  }
  r.append(b, static_cast<std::size_t>(n));
}

}  // namespace

std::string decode_inf_text(std::string_view b) {
  std::string r;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFF && static_cast<unsigned char>(b[1]) == 0xFE) {
    const std::size_t unidades = (b.size() - 2) / 2;
    r.reserve(unidades);
    const auto u = [&](std::size_t i) {
      return static_cast<char16_t>(static_cast<unsigned char>(b[2 + 2 * i]) |
                                   (static_cast<unsigned char>(b[3 + 2 * i]) << 8));
    };
    for (std::size_t i = 0; i < unidades; ++i) {
      const char16_t c = u(i);
      if (U16_IS_LEAD(c) && i + 1 < unidades && U16_IS_TRAIL(u(i + 1))) {
        poner(r, U16_GET_SUPPLEMENTARY(c, u(i + 1)));
        ++i;
      } else if (U16_IS_SURROGATE(c)) {
        poner(r, 0xFFFD);
      } else {
        poner(r, c);
      }
    }
    return r;
  }
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") b.remove_prefix(3);
  r.reserve(b.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(b.data());
  const auto n = static_cast<int32_t>(std::min<std::size_t>(b.size(), INT32_MAX));
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    poner(r, c < 0 ? 0xFFFD : c);
  }
  return r;
}

Inf parse_inf(std::string_view texto) {
  Inf r;
  MapaInf* seccion = nullptr;
  while (!texto.empty()) {
    const auto fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    texto = fin == std::string_view::npos ? std::string_view() : texto.substr(fin + 1);
    if (const auto c = linea.find(';'); c != std::string_view::npos) linea = linea.substr(0, c);
    linea = trim_ascii_space(linea);
    if (linea.size() >= 2 && linea.front() == '[' && linea.back() == ']') {
      const std::string nombre = ascii_lower(trim_ascii_space(linea.substr(1, linea.size() - 2)));
      seccion = nombre == "version" ? &r.version : nombre == "strings" ? &r.strings : nullptr;
      continue;
    }
    const auto igual = linea.find('=');
    if (igual == std::string_view::npos || !seccion) continue;
    std::string_view valor = trim_ascii_space(linea.substr(igual + 1));
    while (!valor.empty() && valor.front() == '"') valor.remove_prefix(1);
    while (!valor.empty() && valor.back() == '"') valor.remove_suffix(1);
    (*seccion)[ascii_lower(trim_ascii_space(linea.substr(0, igual)))] = std::string(valor);
  }
  return r;
}

std::string inf_string_value(const MapaInf& strings, std::string_view valor) {
  valor = trim_ascii_space(valor);
  if (valor.size() >= 3 && valor.front() == '%' && valor.back() == '%') {
    const auto it = strings.find(ascii_lower(valor.substr(1, valor.size() - 2)));
    if (it != strings.end()) return it->second;
  }
  return std::string(valor);
}

}  // namespace drivers
