#include <fcntl.h>

#include <cerrno>

#include "win/interno.h"

namespace win::interno {

// Open-file-description locks belong to the open file, not to the process,
// so two handles in one process exclude each other as on Windows.
namespace {
DWORD poner_cerrojo(int fd, short tipo, bool esperar) {
  struct flock fl {};
  fl.l_type = tipo;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, esperar ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return kErrorSuccess;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EACCES) return kErrorLockViolation;
    return error_from_errno(errno);
  }
}
}  // namespace

DWORD lock_first_byte(int descriptor, bool exclusivo, bool esperar) {
  return poner_cerrojo(descriptor, exclusivo ? F_WRLCK : F_RDLCK, esperar);
}

void unlock_first_byte(int descriptor) { poner_cerrojo(descriptor, F_UNLCK, false); }

}  // namespace win::interno
