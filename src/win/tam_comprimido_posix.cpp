// The size a file takes on disk, as Windows reports it for compressed files.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <charconv>

#include "win/archivos.h"
#include "win/rutas.h"

namespace win {

namespace {

// The stand-in compact.exe's recorded size when there is a sound one, else
// the allocated blocks.
std::uint64_t compressed_or_allocated(const struct stat& st, const char* buf, ssize_t n) {
  std::uint64_t tam = static_cast<std::uint64_t>(st.st_blocks) * 512;
  if (n > 0) {
    std::uint64_t v = 0;
    auto [fin, ec] = std::from_chars(buf, buf + n, v);
    // A stale or hand-made value is ignored rather than believed.
    if (ec == std::errc() && fin == buf + n) tam = v;
  }
  return tam;
}

}  // namespace

std::uint64_t compressed_size_of(int fd, const struct stat& st) {
  char buf[32] = {};
  return compressed_or_allocated(st, buf, ::fgetxattr(fd, kXattrComprimido, buf, sizeof buf - 1));
}

DWORD GetCompressedFileSizeW(std::string_view ruta, DWORD* alto) {
  const auto host = host_path(ruta);
  struct stat st {};
  if (!host || ::stat(host->c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return kInvalidFileSize;
  char buf[32] = {};
  const std::uint64_t tam =
      compressed_or_allocated(st, buf, ::getxattr(host->c_str(), kXattrComprimido, buf, sizeof buf - 1));
  if (alto) *alto = static_cast<DWORD>(tam >> 32);
  return static_cast<DWORD>(tam & 0xFFFFFFFFu);
}

}  // namespace win
