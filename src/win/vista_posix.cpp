#include "win/vista.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>

#include "win/interno.h"

namespace win {

void VistaArchivo::liberar() {
  if (p_) ::munmap(const_cast<void*>(p_), tam_);
  p_ = nullptr;
  tam_ = 0;
}

Resultado<VistaArchivo> VistaArchivo::MapViewOfFile(const Archivo& f) {
  const int fd = f.descriptor_for_layer();
  if (fd < 0) return Resultado<VistaArchivo>::fallo(kErrorInvalidHandle);
  if (DWORD e = interno::injected_failure(pruebas::Operacion::leer)) return Resultado<VistaArchivo>::fallo(e);
  struct stat st;
  if (::fstat(fd, &st) != 0) return Resultado<VistaArchivo>::fallo(error_from_errno(errno));
  VistaArchivo v;
  if (st.st_size <= 0) return v;
  // Populated at once: the reader walks all of it, and one call maps the
  // cached pages faster than a fault for each.
  void* p = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return Resultado<VistaArchivo>::fallo(error_from_errno(errno));
  v.p_ = p;
  v.tam_ = std::size_t(st.st_size);
  return v;
}

}  // namespace win
