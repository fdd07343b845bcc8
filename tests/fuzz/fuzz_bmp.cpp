// Any bytes after a BMP signature through the picture decoder, under a small
// pixel limit: a picture or a refusal, never a read outside the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "win/imagen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string d = "BM" + std::string(reinterpret_cast<const char*>(datos), largo);
  const auto r = win::decode_picture(d, 16'777'216);
  if (r && (r->ancho == 0 || r->pixeles.size() != std::size_t{r->ancho} * r->alto * r->canales)) std::abort();
  return 0;
}
