#pragma once
// The container readers behind the video durations and the codec test: the
// top-level box walk of ISO media files and the byte search of Matroska /
// WebM headers. They see the file only through a read callback and its size,
// so they work the same on a real file and on bytes in memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace medios {

// Fills up to `tam` bytes at `desde`; nothing on a failed read. A count
// below `tam` means the file ended there.
using LeerEn = std::function<std::optional<std::size_t>(std::uint64_t desde, char* datos, std::size_t tam)>;

struct CajaPelicula {
  std::uint64_t carga_desde = 0;  // offset of the payload
  std::uint64_t carga = 0;        // payload bytes as the box claims them
};

// The first "moov" box of the top-level walk; nothing when the walk ends
// first or meets a malformed box (below 8 bytes, or below its own header).
std::optional<CajaPelicula> find_movie_box(const LeerEn& leer, std::uint64_t tam_archivo);

// Seconds of the movie header within the first 64 KiB of the movie box.
std::optional<double> mp4_duration(const LeerEn& leer, std::uint64_t tam_archivo);
// Seconds from the segment information within `inicio` (the first bytes of
// the file, at most 256 KiB are looked at by the caller's single read).
std::optional<double> matroska_duration(std::string_view inicio);

// Whether the first 4 MiB of the movie box name an HEVC, AV1, VP9 or Dolby
// Vision sample entry; any failure counts as not efficient.
bool mp4_efficient_codec(const LeerEn& leer, std::uint64_t tam_archivo);
// Whether the first bytes of a Matroska / WebM / AVI file name such a codec.
bool matroska_efficient_codec(std::string_view inicio);

inline constexpr std::size_t kLecturaMatroska = 262'144;
inline constexpr std::size_t kLecturaCodecMatroska = 65'536;

}  // namespace medios
