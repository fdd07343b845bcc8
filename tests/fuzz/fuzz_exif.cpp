// Any bytes through the EXIF orientation reader, as a bare TIFF block and as
// the JPEG, PNG and WebP containers that carry one, and through the header
// size reader. An orientation is 0 or 1 to 8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "win/imagen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view b(reinterpret_cast<const char*>(datos), largo);
  if (win::exif_orientation(b) > 8) std::abort();
  for (std::string_view cabeza :
       {std::string_view("\xFF\xD8\xFF", 3), std::string_view("\x89PNG\r\n\x1a\n", 8),
        std::string_view("RIFF\0\0\0\0WEBP", 12), std::string_view("GIF89a", 6), std::string_view("BM", 2)}) {
    const std::string d = std::string(cabeza) + std::string(b);
    if (win::picture_orientation(d) > 8) std::abort();
    (void)win::picture_dimensions(d);
  }
  (void)win::picture_dimensions(b);
  return 0;
}
