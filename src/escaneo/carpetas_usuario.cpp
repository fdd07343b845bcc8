#include "escaneo/carpetas_usuario.h"

#include <algorithm>
#include <mutex>

#include "escaneo/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace escaneo {

bool matches_protected_prefix(const std::vector<std::string>& carpetas, std::string_view clave) {
  for (const std::string& c : carpetas)
    if (clave.size() > c.size() && empieza_con(clave, c) && clave[c.size()] == '\\') return true;
  return false;
}

bool matches_protected_pattern(std::string_view base, const std::vector<std::string>& sufijos,
                               std::string_view clave) {
  for (const std::string& s : sufijos) {
    std::string t = std::string(base) + s;
    t.resize(sin_barras_finales(t).size());
    if (clave == t) return true;
    if (clave.size() > t.size() && empieza_con(clave, t) && clave[t.size()] == '\\') return true;
  }
  return false;
}

bool strip_trailing_separators(const std::vector<RaizNube>& raices, std::string_view clave) {
  for (const RaizNube& r : raices)
    if (sin_barras_finales(r.prefijo) == clave) return true;
  return false;
}

const std::vector<std::string>& user_folders_from_env() {
  static std::once_flag una;
  static std::vector<std::string> lista;
  std::call_once(una, [] {
    std::vector<std::string> crudas;
    for (const UserShellFolder& f : user_shell_folders()) crudas.push_back(f.ruta);
    if (auto perfil = win::GetEnvironmentVariableW("USERPROFILE"); perfil && !perfil->empty())
      for (const char* s : {"AppData", "AppData\\Local", "AppData\\Roaming", "AppData\\LocalLow", "OneDrive"})
        crudas.push_back(*perfil + "\\" + s);
    for (const char* v : {"APPDATA", "LOCALAPPDATA", "OneDrive", "OneDriveConsumer", "OneDriveCommercial", "TEMP"})
      if (auto valor = win::GetEnvironmentVariableW(v)) crudas.push_back(*valor);
    for (const std::string& c : crudas) {
      std::string k = normalize_slashes(c);
      k.resize(sin_barras_finales(k).size());
      if (!k.empty()) lista.push_back(std::move(k));
    }
  });
  return lista;
}

}  // namespace escaneo
