#pragma once
// What the move tests share: outside commands, host checks, UTF-16 by hand
// and a second file system (tmpfs of /dev/shm) for a drive U:.
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "comun/orden.h"

namespace ayuda {

inline std::string shell(const std::string& orden) { return externo::salida_entera(orden); }
inline std::string q(const std::string& h) { return "'" + h + "'"; }
inline bool exists(const std::string& h) {
  struct stat st;
  return ::lstat(h.c_str(), &st) == 0;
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
inline std::string other_file_system_folder() {
  char plantilla[] = "/dev/shm/quorvane-mudanza-XXXXXX";
  char* d = ::mkdtemp(plantilla);
  return d ? d : "/dev/shm";
}

}  // namespace ayuda
