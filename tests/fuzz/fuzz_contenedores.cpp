// Any bytes as a container engine's disk-usage report, and each line as a
// size text: nothing may crash, and a report that reads twice reads the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "hallazgos/contenedores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const auto uno = hallazgos::parse_engine_report(texto);
  if (hallazgos::parse_engine_report(texto) != uno) {
    __builtin_printf("invariante roto: dos lecturas distintas\n");
    std::abort();
  }
  for (std::size_t p = 0; p <= texto.size();) {
    const auto fin = texto.find('\n', p);
    hallazgos::parse_size_text(texto.substr(p, fin == std::string_view::npos ? std::string_view::npos : fin - p));
    if (fin == std::string_view::npos) break;
    p = fin + 1;
  }
  return 0;
}
