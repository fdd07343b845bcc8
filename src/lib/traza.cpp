#include "lib/traza.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "win/entorno.h"

namespace lib {

bool tracing_enabled() {
  auto valor = win::GetEnvironmentVariableW("QUORVANE_TRAZA");
  return valor.has_value();
}

void trace(std::string_view componente, std::string_view mensaje) {
  if (!tracing_enabled()) return;
  std::string linea;
  linea.reserve(componente.size() + mensaje.size() + 16);
  linea.append("[quorvane] ").append(componente).append(": ").append(mensaje);
  for (char& c : linea)
    if (c == '\n' || c == '\r') c = ' ';
  linea.push_back('\n');
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::fwrite(linea.data(), 1, linea.size(), stderr);
  // Windows' C runtime buffers the error output when it is a pipe: a trace
  // must be there even if the process is killed right after.
  std::fflush(stderr);
}

}  // namespace lib
