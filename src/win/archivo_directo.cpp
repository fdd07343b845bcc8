#include "win/archivo_directo.h"

#include <utility>

#include "win/costuras.h"
#include "win/errores.h"

namespace win {

// ---- events ----

Resultado<Evento> CreateEventW(bool inicial) {
  if (interno::event_creation_fails()) return Resultado<Evento>::fallo(kErrorNoSystemResources);
  Evento e;
  e.estado_ = inicial;
  e.abierto_ = true;
  return Resultado<Evento>(std::move(e));
}

CodigoError ArchivoDirecto::SetFilePointerEx(std::uint64_t desde) {
  if (fd_ < 0) return kErrorInvalidHandle;
  posicion_ = desde;
  return kErrorSuccess;
}

std::size_t ArchivoDirecto::in_flight() const { return en_vuelo_.size(); }

CodigoError ArchivoDirecto::enviar(bool escribir, void* datos, DWORD tam, OVERLAPPED& ov) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (ov.en_curso) return kErrorInvalidParameter;
  if (ov.hEvent) ov.hEvent->ResetEvent();
  ov.error = kErrorSuccess;
  ov.transferidos = 0;
  if (int e = interno::direct_io_fault(escribir, ov.Offset)) {
    // Answered as the device would: the request went out and failed.
    ov.error = error_from_errno(e);
    if (ov.hEvent) ov.hEvent->SetEvent();
    return kErrorIoPending;
  }
  return lanzar(escribir, datos, tam, ov);
}

void ArchivoDirecto::esperar_en_vuelo() {
  // The buffers of requests in flight belong to the system until they end.
  if (en_vuelo_.empty()) return;
  CancelIoEx(nullptr);
  while (!en_vuelo_.empty())
    if (recoger(true) != kErrorSuccess) break;
}

CodigoError ArchivoDirecto::WriteFile(const void* datos, DWORD tam, OVERLAPPED& ov) {
  return enviar(true, const_cast<void*>(datos), tam, ov);
}
CodigoError ArchivoDirecto::ReadFile(void* datos, DWORD tam, OVERLAPPED& ov) { return enviar(false, datos, tam, ov); }

CodigoError ArchivoDirecto::GetOverlappedResult(OVERLAPPED& ov, DWORD& transferidos, bool esperar) {
  transferidos = 0;
  if (fd_ < 0) return kErrorInvalidHandle;
  while (ov.en_curso) {
    if (CodigoError r = recoger(esperar); r != kErrorSuccess) return r;
    if (ov.en_curso && !esperar) return kErrorIoIncomplete;
  }
  transferidos = ov.transferidos;
  return ov.error;
}

}  // namespace win
