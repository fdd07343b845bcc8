#include "escaneo/carpetas_usuario.h"

#include <algorithm>

#include "escaneo/texto.h"

namespace escaneo {

bool matches_protected_prefix(const std::vector<std::string>& carpetas, std::string_view clave) {
  for (const std::string& c : carpetas)
    if (clave.size() > c.size() && empieza_con(clave, c) && clave[c.size()] == '\\') return true;
  return false;
}

bool matches_protected_pattern(std::string_view base, const std::vector<std::string>& sufijos, std::string_view clave) {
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

}  // namespace escaneo
