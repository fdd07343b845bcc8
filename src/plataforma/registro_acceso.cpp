#include "plataforma/registro_acceso.h"

namespace plataforma {

win::Resultado<win::HKEY> open_registry_key(const win::HKEY& padre, std::string_view subclave, win::DWORD acceso) {
  return win::RegOpenKeyExW(padre, subclave, acceso);
}

win::Resultado<win::HKEY> open_registry_subkey(const win::HKEY& clave, std::string_view nombre, win::DWORD acceso) {
  return win::RegOpenKeyExW(clave, nombre, acceso);
}

win::Resultado<win::ValorRegistro> read_registry_string(const win::HKEY& clave, std::string_view nombre) {
  auto v = win::RegQueryValueExW(clave, nombre);
  if (v && v->tipo > win::kRegQword) return win::Resultado<win::ValorRegistro>::fallo(win::kErrorInvalidData);
  return v;
}

}  // namespace plataforma
