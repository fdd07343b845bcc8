#include "terminal/raices.h"

#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"

namespace terminal {

std::vector<std::string> prepare_rule_paths(const std::vector<std::string>& carpetas) {
  auto clave = [](std::string_view s) {
    while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
    return plataforma::to_lower_unicode(s);
  };
  std::vector<std::string> unicas, claves;
  for (const auto& c : carpetas) {
    if (!win::is_directory(c)) continue;
    std::string k = clave(c);
    bool repetida = false;
    for (const auto& o : claves) repetida = repetida || o == k;
    if (repetida) continue;
    unicas.push_back(c);
    claves.push_back(std::move(k));
  }
  std::vector<std::string> r;
  for (std::size_t i = 0; i < unicas.size(); ++i) {
    bool dentro = false;
    for (std::size_t j = 0; j < unicas.size() && !dentro; ++j)
      dentro = j != i && (claves[i] + '\\').starts_with(claves[j] + '\\');
    if (!dentro) r.push_back(unicas[i]);
  }
  return r;
}

}  // namespace terminal
