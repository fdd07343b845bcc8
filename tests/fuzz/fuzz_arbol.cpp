// Any bytes as arbol.bin, the saved tree of the last analysis. What the
// reader accepts must be a tree: parents before children, each child listed
// once under its parent, roots without a parent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "roto.h"
#include "comandos/anteriores.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view bytes(reinterpret_cast<const char*>(datos), largo);
  const auto leido = comandos::read_tree_file(bytes);
  if (!leido) return 0;
  const auto& nodos = leido->nodos;
  std::vector<std::uint32_t> veces(nodos.size(), 0);
  for (std::uint32_t k = 0; k < nodos.size(); ++k) {
    const auto& n = nodos[k];
    if (comandos::utf8_replacing(n.nombre) != n.nombre) roto("un nombre que no es UTF-8");
    if (n.padre != escaneo::SIN_PADRE && n.padre >= k) roto("un padre después de su hijo");
    for (auto h : n.hijos) {
      if (h >= nodos.size() || nodos[h].padre != k) roto("un hijo que no es de este padre");
      ++veces[h];
    }
  }
  for (auto r : leido->raices) {
    if (r >= nodos.size() || nodos[r].padre != escaneo::SIN_PADRE) roto("una raíz con padre");
    ++veces[r];
  }
  for (auto v : veces)
    if (v != 1) roto("un nodo que no cuelga de un solo sitio");
  return 0;
}
