#pragma once
// What the move tests share: outside commands, host checks, UTF-16 by hand
// and a second file system (tmpfs of /dev/shm) for a drive U:.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "comun/orden.h"
#include "comun/temporal.h"

namespace ayuda {

inline std::string shell(const std::string& orden) { return externo::salida_entera(orden); }
inline std::string q(const std::string& h) { return "'" + h + "'"; }
inline bool exists(const std::string& h) {
  std::error_code e;
  return std::filesystem::exists(std::filesystem::symlink_status(h, e));
}
// ASCII text as UTF-16LE, byte by byte.
inline std::string widen(std::string_view ascii) {
  std::string r;
  for (char c : ascii) {
    r += c;
    r += '\0';
  }
  return r;
}
// On Windows a folder of the same file system: the tests of two file systems
// are the Linux run's.
inline std::string other_file_system_folder() {
#ifdef _WIN32
  return prueba::carpeta_temporal("quorvane-mudanza");
#else
  char plantilla[] = "/dev/shm/quorvane-mudanza-XXXXXX";
  char* d = ::mkdtemp(plantilla);
  return d ? d : "/dev/shm";
#endif
}

}  // namespace ayuda
