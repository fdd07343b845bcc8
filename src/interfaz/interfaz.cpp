/*
 * Finds a path in the generated table by binary search and returns either the decompressed file or
 * its stored Brotli bytes. Both searches depend on the table being sorted by path in string_view
 * order; otherwise existing files could be missed.
 */
#include "interfaz/interfaz.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "interfaz/recursos.h"

namespace interfaz {

std::optional<std::string> leer_recurso(std::string_view ruta) {
  const std::span<const Recurso> todos = recursos();
  auto it = std::lower_bound(todos.begin(), todos.end(), ruta,
                             [](const Recurso& r, std::string_view x) { return r.ruta < x; });
  if (it == todos.end() || it->ruta != ruta) return std::nullopt;
  std::string salida(it->tam, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written. Output shorter than the
  // table's size is refused just like a corrupt stream.
  std::size_t tam = salida.size();
  if (BrotliDecoderDecompress(it->comprimido.size(), it->comprimido.data(), &tam,
                              reinterpret_cast<std::uint8_t*>(salida.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      tam != it->tam) {
    return std::nullopt;
  }
  return salida;
}

std::optional<std::string_view> recurso_comprimido(std::string_view ruta) {
  const std::span<const Recurso> todos = recursos();
  auto it = std::lower_bound(todos.begin(), todos.end(), ruta,
                             [](const Recurso& r, std::string_view x) { return r.ruta < x; });
  if (it == todos.end() || it->ruta != ruta) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(it->comprimido.data()), it->comprimido.size());
}

bool hay_interfaz() { return !recursos().empty(); }

}  // namespace interfaz
