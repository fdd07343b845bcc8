#include "win/lectura_en.h"

#include <unistd.h>

#include <cerrno>

#include "win/errores.h"

namespace win::interno {

Resultado<std::size_t> read_at(int fd, void* datos, std::size_t tam, std::uint64_t desde) {
  for (;;) {
    const ssize_t n = ::pread(fd, datos, tam, off_t(desde));
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return Resultado<std::size_t>::fallo(error_from_errno(errno));
  }
}

}  // namespace win::interno
