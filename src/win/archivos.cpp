#include "win/archivos.h"

#include <utility>

namespace win {

// What both sides share: an open file's and a listing's moves, the open
// without flags, and what is made of ReadFile and WriteFile alone.

Archivo::Archivo(Archivo&& o) noexcept
    : fd_(o.fd_),
      ruta_host_(std::move(o.ruta_host_)),
      padre_fd_(o.padre_fd_),
      nombre_en_padre_(std::move(o.nombre_en_padre_)),
      letra_(o.letra_),
      sin_cache_(o.sin_cache_),
      descartar_(o.descartar_) {
  o.fd_ = -1;
  o.padre_fd_ = -1;
}
Archivo& Archivo::operator=(Archivo&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = o.fd_;
    ruta_host_ = std::move(o.ruta_host_);
    padre_fd_ = o.padre_fd_;
    nombre_en_padre_ = std::move(o.nombre_en_padre_);
    letra_ = o.letra_;
    sin_cache_ = o.sin_cache_;
    descartar_ = o.descartar_;
    o.fd_ = -1;
    o.padre_fd_ = -1;
  }
  return *this;
}
Archivo::~Archivo() { close(); }

Resultado<Archivo> Archivo::CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion, Seguridad seguridad) {
  return CreateFileW(ruta, acceso, disposicion, 0, seguridad);
}

CodigoError Archivo::write_all(std::string_view datos) {
  while (!datos.empty()) {
    auto n = WriteFile(datos.data(), datos.size());
    if (!n) return n.error();
    if (*n == 0) return kErrorWriteFault;
    datos.remove_prefix(*n);
  }
  return kErrorSuccess;
}

FindHandle::FindHandle(FindHandle&& o) noexcept : impl_(o.impl_), error_(o.error_) { o.impl_ = nullptr; }
FindHandle& FindHandle::operator=(FindHandle&& o) noexcept {
  if (this != &o) {
    std::swap(impl_, o.impl_);
    error_ = o.error_;
  }
  return *this;
}

// ---- whole files ----

Resultado<std::string> read_file_bytes(std::string_view ruta) {
  auto a = Archivo::CreateFileW(ruta, kGenericRead, kOpenExisting);
  if (!a) return Resultado<std::string>::fallo(a.error());
  std::string r;
  char buf[64 * 1024];
  for (;;) {
    auto n = a->ReadFile(buf, sizeof buf);
    if (!n) return Resultado<std::string>::fallo(n.error());
    if (*n == 0) return r;
    r.append(buf, *n);
  }
}

CodigoError write_file_bytes(std::string_view ruta, std::string_view datos) {
  auto a = Archivo::CreateFileW(ruta, kGenericWrite, kCreateAlways);
  if (!a) return a.error();
  if (CodigoError e = a->write_all(datos)) return e;
  return a->close();
}

}  // namespace win
