#include "win/bloqueo.h"

#include "win/interno.h"

namespace win {

// What both sides share: the lock is the first byte of a file opened for
// reading and writing; each side's file holds only the lock call itself.

BloqueoArchivo::~BloqueoArchivo() { unlock(); }

void BloqueoArchivo::unlock() {
  if (!archivo_.is_open()) return;
  interno::unlock_first_byte(archivo_.descriptor_for_layer());
  archivo_.close();
}

Resultado<BloqueoArchivo> BloqueoArchivo::exclusivo(std::string_view ruta, bool esperar) {
  return tomar(ruta, true, esperar);
}

Resultado<BloqueoArchivo> BloqueoArchivo::compartido(std::string_view ruta, bool esperar) {
  return tomar(ruta, false, esperar);
}

Resultado<BloqueoArchivo> BloqueoArchivo::tomar(std::string_view ruta, bool exclusivo, bool esperar) {
  auto a = Archivo::CreateFileW(ruta, kGenericRead | kGenericWrite, kOpenAlways);
  if (!a) return Resultado<BloqueoArchivo>::fallo(a.error());
  if (CodigoError e = interno::lock_first_byte(a->descriptor_for_layer(), exclusivo, esperar))
    return Resultado<BloqueoArchivo>::fallo(e);
  BloqueoArchivo b;
  b.archivo_ = std::move(*a);
  return Resultado<BloqueoArchivo>(std::move(b));
}

}  // namespace win
