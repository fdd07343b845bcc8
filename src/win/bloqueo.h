#pragma once
// LockFileEx on a lock file: open-file-description locks of the host, so two
// processes and two threads of one process exclude each other alike.
#include <string_view>

#include "win/archivos.h"

namespace win {

class BloqueoArchivo {
 public:
  BloqueoArchivo() = default;
  BloqueoArchivo(BloqueoArchivo&&) noexcept = default;
  BloqueoArchivo& operator=(BloqueoArchivo&&) noexcept = default;
  ~BloqueoArchivo();  // UnlockFileEx, then the handle closes

  // Opens (creating) the lock file and takes an exclusive lock of its first
  // byte, waiting while another holder has it; esperar=false is
  // LOCKFILE_FAIL_IMMEDIATELY and gives ERROR_LOCK_VIOLATION when held.
  static Resultado<BloqueoArchivo> exclusivo(std::string_view ruta, bool esperar = true);
  static Resultado<BloqueoArchivo> compartido(std::string_view ruta, bool esperar = true);
  void unlock();

 private:
  static Resultado<BloqueoArchivo> tomar(std::string_view ruta, bool exclusivo, bool esperar);
  Archivo archivo_;
};

}  // namespace win
