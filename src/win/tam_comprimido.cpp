// The size a file takes on disk, as Windows reports it for compressed files.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <charconv>

#include "win/archivos.h"
#include "win/rutas.h"

namespace win {

DWORD GetCompressedFileSizeW(std::string_view ruta, DWORD* alto) {
  const auto host = host_path(ruta);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kInvalidFileSize;
  std::uint64_t tam = static_cast<std::uint64_t>(st.st_blocks) * 512;
  char buf[32] = {};
  const ssize_t n = ::getxattr(host->c_str(), kXattrComprimido, buf, sizeof buf - 1);
  if (n > 0) {
    std::uint64_t v = 0;
    auto [fin, ec] = std::from_chars(buf, buf + n, v);
    // A stale or hand-made value is ignored rather than believed.
    if (ec == std::errc() && fin == buf + n) tam = v;
  }
  if (alto) *alto = static_cast<DWORD>(tam >> 32);
  return static_cast<DWORD>(tam & 0xFFFFFFFFu);
}

}  // namespace win
