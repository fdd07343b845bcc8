/*
 * Finds the user's shell folders by reading each registry value, expanding its variables and
 * keeping the result if it is a folder not yet in the list. When the key or a value cannot be read
 * as text, the path is built from the profile folder instead.
 */
#include "plataforma/carpetas_shell.h"

#include <algorithm>

#include "win/archivos.h"
#include "win/entorno.h"
#include "plataforma/texto.h"
#include "plataforma/unicode_c.h"

namespace plataforma {

std::optional<std::string> read_registry_text(const win::HKEY& clave, std::string_view nombre) {
  auto v = win::RegQueryValueExW(clave, nombre);
  if (!v || (v->tipo != win::kRegSz && v->tipo != win::kRegExpandSz)) return std::nullopt;
  TextoUtf16 u;
  u.reserve(v->datos.size() / 2);
  // Joins bytes in pairs, low byte first; an odd last byte is dropped, so 5 bytes give two units.
  for (std::size_t i = 0; i + 1 < v->datos.size(); i += 2) {
    const UChar c = static_cast<UChar>(static_cast<unsigned char>(v->datos[i]) |
                                       (static_cast<unsigned char>(v->datos[i + 1]) << 8));
    if (c == 0) break;
    u.push_back(c);
  }
  return utf16_to_utf8(u.data(), u.size());
}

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
    // Percent signs pair up from the left and a used pair is not looked at again: with A unset,
    // "%A%B%" keeps "%A%" and then "B%" as plain text. An empty name, "%%", stays too.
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

std::vector<UserShellFolder> user_shell_folders() {
  struct Fila {
    const char* valor;
    const char* es;
    const char* en;
  };
  static constexpr Fila filas[] = {
      {"Desktop", "Escritorio", "Desktop"},    {"Personal", "Documentos", "Documents"},
      {"My Pictures", "Imágenes", "Pictures"}, {"My Video", "Videos", "Videos"},
      {"My Music", "Música", "Music"},         {"{374DE290-123F-4565-9164-39C4925E467B}", "Descargas", "Downloads"}};
  auto clave =
      win::RegOpenKeyExW(win::kHkeyCurrentUser,
                         "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", win::kKeyRead);
  const std::string perfil = win::GetEnvironmentVariableW("USERPROFILE").value_or("");
  std::vector<UserShellFolder> r;
  // Table order settles duplicates: if "My Pictures" leads to the same folder as "Personal", only
  // the "Personal" entry remains.
  for (const Fila& f : filas) {
    std::optional<std::string> valor;
    if (clave) valor = read_registry_text(*clave, f.valor);
    // The English name serves here as a folder name on disk, not just for display.
    std::string ruta = valor ? expand_percent_variables(*valor) : perfil + "\\" + f.en;
    if (!win::is_directory(ruta)) continue;
    const bool repetida = std::any_of(r.begin(), r.end(),
                                      [&](const UserShellFolder& x) { return ascii_equal_ignore_case(x.ruta, ruta); });
    if (repetida) continue;
    r.push_back({f.valor, f.es, f.en, std::move(ruta)});
  }
  return r;
}

}  // namespace plataforma
