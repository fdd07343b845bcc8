#include "win/sin_compartir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "win/rutas.h"

namespace win {

CodigoError open_unshared_for_read(std::string_view ruta) {
  const auto host = host_path(ruta);
  if (!host) return kErrorPathNotFound;
  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return error_from_errno(errno);
  // A write lock would conflict with any lock of another holder, read or write.
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = 0;
  l.l_len = 0;
  CodigoError r = kErrorSuccess;
  if (::fcntl(fd, F_OFD_GETLK, &l) != 0) r = error_from_errno(errno);
  else if (l.l_type != F_UNLCK) r = kErrorSharingViolation;
  ::close(fd);
  return r;
}

}  // namespace win
