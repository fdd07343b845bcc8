#include "win/carpeta_actual.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "win/rutas.h"

namespace win {

Resultado<std::string> GetCurrentDirectoryW() {
  std::unique_ptr<char, decltype(&std::free)> host(getcwd(nullptr, 0), &std::free);
  if (!host) return Resultado<std::string>::fallo(error_from_errno(errno));
  auto w = windows_path(host.get());
  if (!w) return Resultado<std::string>::fallo(kErrorPathNotFound);
  return *w;
}

}  // namespace win
