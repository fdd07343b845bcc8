// Any text through the known-folder reader. A document it accepts is merged
// with the built-in catalogue, and no entry may come out malformed or more
// deletable than a built-in entry of its name that its system and parent do
// not contradict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "roto.h"
#include "carpetas_conocidas/catalogo.h"
#include "reglas/texto.h"

namespace {

using namespace carpetas_conocidas;

bool contradicen(const std::optional<std::string>& a, const std::optional<std::string>& b, bool sin_mayusculas) {
  if (!a || !b) return false;
  return sin_mayusculas ? reglas::minusculas(*a) != reglas::minusculas(*b) : *a != *b;
}

const Base& integrada() {
  static const Base b = parse_built_in_known_folders();
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const std::optional<Base> web = parse_known_folders(texto);
  if (!web) return 0;
  if (web->carpetas.size() > MAX_ENTRIES) roto("mas entradas que el limite");
  const Base& base = integrada();
  const std::vector<Carpeta> m = merge_known_folders(base, *web);
  if (web->version <= base.version) {
    if (m != base.carpetas) roto("copia no mas nueva que cambia el catalogo");
    return 0;
  }
  if (m.size() > web->carpetas.size()) roto("la mezcla tiene mas entradas que la web");
  for (const Carpeta& c : m) {
    if (c.nombre.empty() || c.nombre.size() > 200 || c.nombre.find_first_of("\\/") != std::string::npos) {
      roto("nombre invalido tras la mezcla");
    }
    if (c.que_es.size() > 400 || c.explicacion.size() > 4000) roto("texto demasiado largo tras la mezcla");
    if (c.so && *c.so != "windows" && *c.so != "linux") roto("sistema invalido tras la mezcla");
    const auto rango = verdict_rank(c.se_puede_borrar);
    if (!rango) roto("veredicto invalido tras la mezcla");
    const std::string nombre = reglas::minusculas(c.nombre);
    for (const Carpeta& b : base.carpetas) {
      if (reglas::minusculas(b.nombre) != nombre || contradicen(c.so, b.so, false) ||
          contradicen(c.padre, b.padre, true)) {
        continue;
      }
      if (*rango > *verdict_rank(b.se_puede_borrar)) roto("la web hizo una carpeta mas borrable");
    }
  }
  return 0;
}
