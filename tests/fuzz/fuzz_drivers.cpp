// Any bytes as an INF file: decoded and read, every value resolved. Nothing
// may crash, and what comes out must be valid UTF-8 whatever went in.
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "roto.h"
#include "drivers/inf.h"

namespace {

void utf8_valido(const std::string& s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) roto("UTF-8 inválido en la salida");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string texto = drivers::decode_inf_text(std::string_view(reinterpret_cast<const char*>(datos), largo));
  utf8_valido(texto);
  const auto inf = drivers::parse_inf(texto);
  for (const auto* mapa : {&inf.version, &inf.strings})
    for (const auto& [clave, valor] : *mapa) {
      utf8_valido(clave);
      utf8_valido(valor);
      utf8_valido(drivers::inf_string_value(inf.strings, valor));
    }
  return 0;
}
