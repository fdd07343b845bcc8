/*
 * Writes one prefixed line to stderr, looking the variable up again on each call.
 */
#include "escaneo/traza.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "win/entorno.h"

namespace escaneo {

void trazar(std::string_view texto) {
  if (!win::GetEnvironmentVariableW("QUORVANE_TRAZA")) return;
  std::string linea = "[quorvane] ";
  linea.append(texto).push_back('\n');
  // The lock is shared by all callers, so lines from different threads do not mix.
  static std::mutex m;
  std::lock_guard l(m);
  std::fwrite(linea.data(), 1, linea.size(), stderr);
}

}  // namespace escaneo
