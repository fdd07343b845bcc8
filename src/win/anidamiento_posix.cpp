#include "win/anidamiento.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "win/rutas.h"

namespace win {
namespace {

bool same_object(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool lies_within_by_identity(std::string_view dentro, std::string_view carpeta) {
  auto exterior = host_path(carpeta);
  auto interior = host_path(dentro);
  if (!exterior || !interior) return false;
  struct stat objetivo {};
  if (::stat(exterior->c_str(), &objetivo) != 0) return false;
  // The nearest existing folder of the inner path.
  std::string p = *interior;
  int fd = -1;
  for (;;) {
    fd = ::open(p.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) break;
    const auto barra = p.find_last_of('/');
    if (barra == std::string::npos || p == "/") return false;
    p = barra == 0 ? "/" : p.substr(0, barra);
  }
  bool dentro_de = false;
  for (int pasos = 0; pasos < 4096; ++pasos) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) break;
    if (same_object(st, objetivo)) {
      dentro_de = true;
      break;
    }
    const int arriba = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (arriba < 0) break;
    struct stat sa {};
    const bool raiz = ::fstat(arriba, &sa) != 0 || same_object(sa, st);
    ::close(fd);
    fd = arriba;
    if (raiz) break;
  }
  ::close(fd);
  return dentro_de;
}

}  // namespace win
