#include "win/archivos.h"

namespace win {

// What both sides share: an open file's moves, and the open without flags.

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

}  // namespace win
