#include "alertas/archivo.h"

#include "win/archivos.h"

namespace alertas {

win::Resultado<std::string> read_alert_file(std::string_view ruta, std::uint64_t max) {
  auto a = win::Archivo::CreateFileW(ruta, win::kGenericRead, win::kOpenExisting);
  if (!a) {
    if (a.error() == win::kErrorFileNotFound || a.error() == win::kErrorPathNotFound) return std::string();
    return win::Resultado<std::string>::fallo(a.error());
  }
  auto tam = a->GetFileSizeEx();
  if (!tam) return win::Resultado<std::string>::fallo(tam.error());
  if (*tam > max) return win::Resultado<std::string>::fallo(win::kErrorFileTooLarge);
  a->close();
  return win::read_file_bytes(ruta);
}

}  // namespace alertas
