#include "win/bloqueo.h"

#include <fcntl.h>

#include <cerrno>

namespace win {

namespace {

// Open-file-description locks belong to the open file, not to the process,
// so two handles in one process exclude each other as on Windows.
CodigoError poner(int fd, short tipo, bool esperar) {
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

BloqueoArchivo::~BloqueoArchivo() { unlock(); }

void BloqueoArchivo::unlock() {
  if (!archivo_.is_open()) return;
  poner(archivo_.descriptor_for_layer(), F_UNLCK, false);
  archivo_.close();
}

Resultado<BloqueoArchivo> BloqueoArchivo::exclusivo(std::string_view ruta, bool esperar) {
  return tomar(ruta, F_WRLCK, esperar);
}

Resultado<BloqueoArchivo> BloqueoArchivo::compartido(std::string_view ruta, bool esperar) {
  return tomar(ruta, F_RDLCK, esperar);
}

Resultado<BloqueoArchivo> BloqueoArchivo::tomar(std::string_view ruta, short tipo, bool esperar) {
  auto a = Archivo::CreateFileW(ruta, kGenericRead | kGenericWrite, kOpenAlways);
  if (!a) return Resultado<BloqueoArchivo>::fallo(a.error());
  if (CodigoError e = poner(a->descriptor_for_layer(), tipo, esperar)) return Resultado<BloqueoArchivo>::fallo(e);
  BloqueoArchivo b;
  b.archivo_ = std::move(*a);
  return Resultado<BloqueoArchivo>(std::move(b));
}

}  // namespace win
