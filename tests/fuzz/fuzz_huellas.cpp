// Any text through the content-hash cache reader. What it accepts must come
// back unchanged from the writer, and no written line may hold a key that
// could split into other records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "roto.h"
#include "hallazgos/huellas.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const auto leido = hallazgos::parse_hash_cache(texto);
  if (!leido) return 0;
  for (const auto& [ruta, r] : *leido) {
    if (ruta.empty() || !hallazgos::hash_cache_key_ok(ruta)) roto("clave con tabulador, CR, LF o NUL");
    (void)r;
  }
  const std::string escrito = hallazgos::format_hash_cache(*leido);
  const auto otra_vez = hallazgos::parse_hash_cache(escrito);
  if (!otra_vez) roto("lo escrito no es UTF-8");
  if (*otra_vez != *leido) roto("lo escrito no se lee igual");
  if (hallazgos::format_hash_cache(*otra_vez).size() != escrito.size()) roto("la segunda escritura cambia");
  // The duplicate step's reader, which writes the file back from its text.
  const auto archivo = hallazgos::HashCacheFile::read(std::string(texto));
  if (!archivo) roto("el texto no se lee como archivo");
  const std::string de_nuevo = archivo->merged_text({});
  if (hallazgos::parse_hash_cache(de_nuevo) != *leido) roto("el archivo no se escribe como sus registros");
  if (de_nuevo.size() != escrito.size()) roto("el archivo no se escribe como lo haría el escritor");
  return 0;
}
