#include "win/vista.h"

#include "win/interno.h"
#include "win/interno_win32.h"

namespace win {

void VistaArchivo::liberar() {
  if (p_) ::UnmapViewOfFile(p_);
  p_ = nullptr;
  tam_ = 0;
}

Resultado<VistaArchivo> VistaArchivo::MapViewOfFile(const Archivo& f) {
  if (!f.is_open()) return Resultado<VistaArchivo>::fallo(kErrorInvalidHandle);
  if (DWORD e = interno::injected_failure(pruebas::Operacion::leer)) return Resultado<VistaArchivo>::fallo(e);
  const ::HANDLE h = w32::de_descriptor(f.descriptor_for_layer());
  LARGE_INTEGER t{};
  if (!::GetFileSizeEx(h, &t)) return Resultado<VistaArchivo>::fallo(w32::ultimo_error());
  VistaArchivo v;
  // An empty file has no mapping.
  if (t.QuadPart <= 0) return v;
  w32::Handle m(::CreateFileMappingW(h, nullptr, PAGE_READONLY, 0, 0, nullptr));
  if (!m.valid()) return Resultado<VistaArchivo>::fallo(w32::ultimo_error());
  const void* p = ::MapViewOfFile(m.get(), FILE_MAP_READ, 0, 0, 0);
  if (!p) return Resultado<VistaArchivo>::fallo(w32::ultimo_error());
  v.p_ = p;
  v.tam_ = std::size_t(t.QuadPart);
  return v;
}

}  // namespace win
