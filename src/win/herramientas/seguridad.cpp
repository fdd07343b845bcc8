// The volume-security script answered from this machine: the shell has no
// BitLocker property here, Security Center lists no product, Defender's
// cmdlet is missing (so `rt` stays out), and fsutil's lines come from the
// TRIM setting fsutil keeps in the registry.
#include <nlohmann/json.hpp>

#include "herramienta.h"
#include "win/guiones.h"

namespace herramientas {

namespace {}  // namespace

std::optional<win::DWORD> volume_security_answer(Llamada& llamada) {
  std::string_view s = llamada.comando;
  // After the runner's preamble, which ends in ';'.
  const auto donde = s.find(win::guiones::kSeguridadAntes);
  if (donde == std::string_view::npos || (donde > 0 && s[donde - 1] != ';')) return std::nullopt;
  s.remove_prefix(donde);
  if (!s.ends_with(win::guiones::kSeguridadDespues) ||
      s.size() < win::guiones::kSeguridadAntes.size() + win::guiones::kSeguridadDespues.size())
    return std::nullopt;
  const std::string_view letra =
      s.substr(win::guiones::kSeguridadAntes.size(),
               s.size() - win::guiones::kSeguridadAntes.size() - win::guiones::kSeguridadDespues.size());
  if (letra.size() != 2 || letra[0] < 'A' || letra[0] > 'Z' || letra[1] != ':') return std::nullopt;
  if (recorded_answer_exists(llamada)) return std::nullopt;
  anotar(llamada);
  // PowerShell splits fsutil's output into lines and joins them with "\n".
  std::string trim;
  const std::string salida = fsutil_trim_query_output();
  std::size_t i = 0;
  while (i < salida.size()) {
    std::size_t fin = salida.find('\n', i);
    if (fin == std::string::npos) fin = salida.size();
    std::string linea = salida.substr(i, fin - i);
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    trim += (trim.empty() ? "" : "\n") + linea;
    i = fin + 1;
  }
  nlohmann::ordered_json r;
  r["bl"] = "";
  r["av"] = nlohmann::ordered_json::array();
  r["trim"] = trim;
  escribir_salida(r.dump() + "\r\n");
  return 0;
}

}  // namespace herramientas
