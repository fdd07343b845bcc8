#include "terminal/raices.h"

#include <unordered_set>

#include "plataforma/texto.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace terminal {

std::vector<std::string> prepare_rule_paths(const std::vector<std::string>& carpetas) {
  // Lower case, trailing "\" removed, one added: "c:\users\".
  auto clave = [](std::string_view s) {
    s = win::trim_trailing_backslashes(s);
    return plataforma::to_lower_unicode(s) + '\\';
  };
  std::vector<std::string> unicas, claves;
  std::unordered_set<std::string> vistas;
  for (const auto& c : carpetas) {
    if (!win::is_directory(c)) continue;
    std::string k = clave(c);
    if (!vistas.insert(k).second) continue;
    unicas.push_back(c);
    claves.push_back(std::move(k));
  }
  // A root goes when one of its ancestors is a root too; looking up each
  // ancestor keeps long folder lists linear in their length.
  std::vector<std::string> r;
  for (std::size_t i = 0; i < unicas.size(); ++i) {
    const std::string& k = claves[i];
    bool dentro = false;
    for (std::size_t p = k.find('\\'); p != std::string::npos && p + 1 < k.size() && !dentro; p = k.find('\\', p + 1))
      dentro = vistas.count(k.substr(0, p + 1)) > 0;
    if (!dentro) r.push_back(unicas[i]);
  }
  return r;
}

}  // namespace terminal
