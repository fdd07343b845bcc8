#include "win/bloqueo.h"

#include "win/interno_win32.h"

namespace win {

namespace {
constexpr short kCompartido = 0, kExclusivo = 1;
}  // namespace

BloqueoArchivo::~BloqueoArchivo() { unlock(); }

void BloqueoArchivo::unlock() {
  if (!archivo_.is_open()) return;
  ::OVERLAPPED o{};
  ::UnlockFileEx(w32::de_descriptor(archivo_.descriptor_for_layer()), 0, 1, 0, &o);
  archivo_.close();
}

Resultado<BloqueoArchivo> BloqueoArchivo::exclusivo(std::string_view ruta, bool esperar) {
  return tomar(ruta, kExclusivo, esperar);
}

Resultado<BloqueoArchivo> BloqueoArchivo::compartido(std::string_view ruta, bool esperar) {
  return tomar(ruta, kCompartido, esperar);
}

Resultado<BloqueoArchivo> BloqueoArchivo::tomar(std::string_view ruta, short tipo, bool esperar) {
  auto a = Archivo::CreateFileW(ruta, kGenericRead | kGenericWrite, kOpenAlways);
  if (!a) return Resultado<BloqueoArchivo>::fallo(a.error());
  // A lock belongs to the handle, so two handles of one process exclude each
  // other as two processes do.
  ::OVERLAPPED o{};
  const ::DWORD banderas =
      (tipo == kExclusivo ? LOCKFILE_EXCLUSIVE_LOCK : 0) | (esperar ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (!::LockFileEx(w32::de_descriptor(a->descriptor_for_layer()), banderas, 0, 1, 0, &o)) {
    const DWORD e = w32::ultimo_error();
    return Resultado<BloqueoArchivo>::fallo(e == ERROR_IO_PENDING ? kErrorLockViolation : e);
  }
  BloqueoArchivo b;
  b.archivo_ = std::move(*a);
  return Resultado<BloqueoArchivo>(std::move(b));
}

}  // namespace win
