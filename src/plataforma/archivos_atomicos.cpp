#include "plataforma/archivos_atomicos.h"

#include <string>

#include "win/archivos.h"
#include "win/entorno.h"

namespace plataforma {

namespace {
std::string unir(std::string_view carpeta, std::string_view nombre) {
  std::string r(carpeta);
  if (!r.empty() && r.back() != '\\' && r.back() != '/') r += '\\';
  r += nombre;
  return r;
}
}  // namespace

win::CodigoError write_file_atomically(std::string_view carpeta, std::string_view nombre, std::string_view contenido) {
  const std::string destino = unir(carpeta, nombre);
  const std::string temporal = destino + "." + std::to_string(win::GetCurrentProcessId()) + ".tmp";
  auto a = win::Archivo::CreateFileW(temporal, win::kGenericWrite, win::kCreateAlways);
  if (!a) return a.error();
  if (win::CodigoError e = a->write_all(contenido)) return e;
  if (win::CodigoError e = a->FlushFileBuffers()) return e;
  if (win::CodigoError e = a->rename_open(destino, true)) return e;
  return a->close();
}

win::CodigoError flush_file_to_disk(std::string_view ruta) {
  auto atributos = win::GetFileAttributesW(ruta);
  if (!atributos) return atributos.error();
  const bool solo_lectura = *atributos & win::kFileAttributeReadonly;
  if (solo_lectura) {
    if (win::CodigoError e = win::SetFileAttributesW(ruta, *atributos & ~win::kFileAttributeReadonly)) return e;
  }
  win::CodigoError resultado;
  {
    auto a = win::Archivo::CreateFileW(ruta, win::kGenericWrite, win::kOpenExisting);
    resultado = a ? a->FlushFileBuffers() : a.error();
  }
  if (solo_lectura) {
    auto otra_vez = win::GetFileAttributesW(ruta);
    if (!otra_vez) return otra_vez.error();
    win::SetFileAttributesW(ruta, *otra_vez | win::kFileAttributeReadonly);
  }
  return resultado;
}

}  // namespace plataforma
