#include "escaneo/carpetas_usuario.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "escaneo/texto.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/registro.h"
#include "escaneo/registro_texto.h"

namespace escaneo {
namespace {

}  // namespace

std::string expand_percent_variables(std::string_view t) {
  std::string r;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto a = t.find('%', i);
    if (a == std::string_view::npos) break;
    const auto b = t.find('%', a + 1);
    if (b == std::string_view::npos) break;
    r.append(t.substr(i, a - i));
    const auto v = win::GetEnvironmentVariableW(t.substr(a + 1, b - a - 1));
    if (v && b > a + 1) {
      r.append(*v);
      i = b + 1;
    } else {
      r.append(t.substr(a, b - a + 1));  // unset: the text stays
      i = b + 1;
    }
  }
  r.append(t.substr(i));
  return r;
}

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

namespace escaneo {

std::vector<UserShellFolder> user_shell_folders() {
  struct Fila { const char* valor; const char* es; const char* en; };
  static constexpr Fila filas[] = {{"Desktop", "Escritorio", "Desktop"},
                                   {"Personal", "Documentos", "Documents"},
                                   {"My Pictures", "Imágenes", "Pictures"},
                                   {"My Video", "Videos", "Videos"},
                                   {"My Music", "Música", "Music"},
                                   {"{374DE290-123F-4565-9164-39C4925E467B}", "Descargas", "Downloads"}};
  auto clave = win::RegOpenKeyExW(win::kHkeyCurrentUser,
                                  "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                  win::kKeyRead);
  const std::string perfil = win::GetEnvironmentVariableW("USERPROFILE").value_or("");
  std::vector<UserShellFolder> r;
  for (const Fila& f : filas) {
    std::optional<std::string> valor;
    if (clave) valor = read_registry_string(*clave, f.valor);
    std::string ruta = valor ? expand_percent_variables(*valor) : perfil + "\\" + f.en;
    if (!win::is_directory(ruta)) continue;
    const bool repetida = std::any_of(r.begin(), r.end(), [&](const UserShellFolder& x) {
      return x.ruta.size() == ruta.size() &&
             std::equal(x.ruta.begin(), x.ruta.end(), ruta.begin(), [](char a, char b) {
               auto m = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return m(a) == m(b);
             });
    });
    if (repetida) continue;
    r.push_back({f.valor, f.es, f.en, std::move(ruta)});
  }
  return r;
}

}  // namespace escaneo
