// Any bytes as Valve KeyValues text: parsed whole, then looked up as the
// Steam scanner does. Nothing may crash or recurse without bound; the tree
// is a block no deeper than the reader's limit, and what the lookups give is
// trimmed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "roto.h"
#include "juegos/vdf.h"

namespace {

int profundidad(const juegos::VdfValue& v) {
  int m = 0;
  for (const auto& e : v.bloque())
    if (e.value.es_bloque()) m = std::max(m, 1 + profundidad(e.value));
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const auto d = juegos::parse_vdf(std::string(reinterpret_cast<const char*>(datos), largo));
  const auto& v = d.raiz();
  if (!v.es_bloque()) roto("la raíz no es un bloque");
  if (profundidad(v) > 66) roto("más hondo que el límite");
  for (const auto& e : v.bloque()) {
    (void)juegos::vdf_number(v, e.key);
    if (const auto* b = juegos::vdf_block(v, e.key))
      for (const auto& p : juegos::vdf_library_paths(*b))
        if (p.empty() || p.front() == ' ' || p.back() == ' ') roto("ruta sin recortar");
  }
  return 0;
}
