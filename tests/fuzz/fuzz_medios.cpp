// Any bytes through the container readers of the media durations: the MP4
// box walk (duration, movie box, codec test) or the Matroska byte search
// (duration, codec test). A duration is never negative or NaN, and a movie
// box found always lies past its own header.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "medios/contenedor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view b(reinterpret_cast<const char*>(datos), largo);
#if QUORVANE_LECTOR == 1
  const medios::LeerEn leer = [b](std::uint64_t desde, char* d, std::size_t tam) -> std::optional<std::size_t> {
    if (desde >= b.size()) return std::size_t{0};
    const std::size_t n = std::min<std::uint64_t>(tam, b.size() - desde);
    std::memcpy(d, b.data() + desde, n);
    return n;
  };
  if (const auto caja = medios::find_movie_box(leer, b.size()); caja && caja->carga_desde < 8) std::abort();
  if (const auto s = medios::mp4_duration(leer, b.size()); s && !(*s >= 0)) std::abort();
  (void)medios::mp4_efficient_codec(leer, b.size());
#else
  if (const auto s = medios::matroska_duration(b); s && (!(*s >= 0) || std::isnan(*s))) std::abort();
  (void)medios::matroska_efficient_codec(b);
#endif
  return 0;
}
