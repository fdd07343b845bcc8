#pragma once
// CreateFileMappingW and MapViewOfFile, read only and of the whole file: a
// file's bytes without copying them into the process. Only for the program's
// own files, which no other program writes: a file cut short while it is
// viewed faults the reader on Linux.
#include <cstddef>
#include <string_view>

#include "win/archivos.h"
#include "win/resultado.h"

namespace win {

class VistaArchivo {
 public:
  VistaArchivo() = default;
  VistaArchivo(VistaArchivo&& o) noexcept;
  VistaArchivo& operator=(VistaArchivo&& o) noexcept;
  VistaArchivo(const VistaArchivo&) = delete;
  VistaArchivo& operator=(const VistaArchivo&) = delete;
  ~VistaArchivo();

  // The file's bytes as they are now; an empty file gives an empty view.
  static Resultado<VistaArchivo> MapViewOfFile(const Archivo& f);
  std::string_view bytes() const { return {static_cast<const char*>(p_), tam_}; }

 private:
  void liberar();
  const void* p_ = nullptr;
  std::size_t tam_ = 0;
};

}  // namespace win
