// Any text through the rule-document reader. A document it accepts is then
// merged with the built-in rules, and the merge must keep its promises: unique
// ids, nothing riskier than its built-in twin, new rules only opening a folder
// or sending to the Recycle Bin, and "seguro" new rules only among places.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "roto.h"
#include "reglas/documento.h"
#include "reglas/mezcla.h"
#include "reglas/web.h"

namespace {

using namespace reglas;

// Linear search by id. The pointer points into `lista`, so it is good only while that vector lives
// unchanged, and null means the id is not in this list.
template <class Regla>
const Regla* gemela(const std::vector<Regla>& lista, const std::string& id) {
  for (const Regla& r : lista) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// `ids` is shared by the three calls, so a folder rule and a file rule with the same id clash too.
// The twin is sought only in the list of the same kind: an id that is built in as a folder rule
// counts as new among the files.
template <class Regla>
void revisar_lista(const std::vector<Regla>& mezcla, const std::vector<Regla>& integradas, bool de_ubicacion,
                   std::set<std::string>& ids) {
  for (const Regla& r : mezcla) {
    if (!ids.insert(r.id).second) roto("id repetido tras la mezcla");
    const auto rango = risk_rank(r.textos.riesgo);
    if (!rango) roto("regla sin grado de riesgo tras la mezcla");
    if (const Regla* g = gemela(integradas, r.id)) {
      const auto rango_g = risk_rank(g->textos.riesgo);
      // Equal risk passes. The comparison is skipped when the built-in risk has no rank.
      if (rango_g && *rango > *rango_g) roto("la web hizo una regla mas riesgosa");
      // A twin keeps its built-in action or falls back to "abrir"; no other change passes, not
      // even to "papelera".
      if (r.textos.accion != g->textos.accion && r.textos.accion != "abrir") roto("accion cambiada");
    } else {
      if (r.textos.accion != "abrir" && r.textos.accion != "papelera") roto("regla nueva con otra accion");
      if (r.textos.riesgo == "seguro" && !de_ubicacion) roto("regla nueva segura fuera de ubicaciones");
    }
  }
}

// Parsed on the first call and kept for the whole run, so later inputs pay only for their own
// parsing.
const Reglas& integradas() {
  static const Reglas r = [] {
    auto l = parse_rules_file(built_in_rules_text());
    if (!l) roto("el documento incorporado no se lee");
    return *l.valor;
  }();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* datos, std::size_t largo) {
  const std::string_view texto(reinterpret_cast<const char*>(datos), largo);
  const Lectura<Reglas> leida = parse_rules_file(texto);
  if (!leida) {
    // A reading carries either a value or a message: a refusal needs a message, and an accepted
    // document must have none.
    if (leida.error.empty()) roto("rechazo sin mensaje");
    return 0;
  }
  if (!leida.error.empty()) roto("lectura con valor y mensaje");
  const Reglas& web = *leida.valor;
  const Reglas& base = integradas();
  const Reglas m = merge_rule_documents(base, web);
  // A web document with the same or an older version, or with more than MAX_WEB_RULES rules, must
  // leave the base exactly as it was. The checks further down hold only for a usable document,
  // hence the early return.
  if (web.version <= base.version || web.cantidad() > MAX_WEB_RULES) {
    if (!(m == base)) roto("documento no usable que cambia las reglas");
    return 0;
  }
  if (m.version != web.version) roto("version de la mezcla");
  if (m.cantidad() > web.cantidad()) roto("la mezcla tiene mas reglas que la web");
  for (const auto& u : m.ubicaciones) {
    if (u.modo != "total" && u.modo != "contenido") roto("modo desconocido tras la mezcla");
  }
  std::set<std::string> ids;
  revisar_lista(m.carpetas, base.carpetas, false, ids);
  revisar_lista(m.archivos, base.archivos, false, ids);
  revisar_lista(m.ubicaciones, base.ubicaciones, true, ids);
  return 0;
}
