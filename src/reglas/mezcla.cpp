/*
 * Merges a web rule document into the built-in rules. merge_web_rules loads and parses the signed
 * file, merge_rule_documents tests its size and version, and mezclar_lista then decides folder,
 * file and location rules one by one, matched by `id` within their own kind. Where a web rule asks
 * for more than its built-in twin allows, the twin goes in instead. The result follows the web
 * document's order, and a built-in rule whose id is not in the web list is not carried over.
 */
#include "reglas/mezcla.h"

#include <algorithm>
#include <set>

#include "reglas/texto.h"
#include "reglas/web.h"

namespace reglas {
namespace {

// A path of a built-in "seguro" rule with that rule's `dias_min`; together they bound what a web
// location rule may call "seguro".
struct PrefijoSeguro {
  std::vector<std::string> partes;
  std::uint64_t dias_min = 0;
};

std::vector<PrefijoSeguro> safe_path_prefixes(const Reglas& integradas) {
  std::vector<PrefijoSeguro> salida;
  for (const auto& r : integradas.ubicaciones) {
    if (r.textos.riesgo != "seguro") continue;
    for (const auto& ruta : r.rutas) salida.push_back({normalize_rule_path(ruta), r.dias_min});
  }
  return salida;
}

bool path_covered(const std::vector<std::string>& partes, std::uint64_t dias_min,
                  const std::vector<PrefijoSeguro>& prefijos) {
  for (const auto& p : partes) {
    // A ".." could match the prefix and still lead out of it, as in c:/apps/cache/../other.
    if (p == "." || p == "..") return false;
  }
  for (const auto& pre : prefijos) {
    if (pre.partes.empty() || pre.partes.size() > partes.size() || dias_min < pre.dias_min) continue;
    bool igual = true;
    for (std::size_t i = 0; i < pre.partes.size() && igual; ++i) {
      igual = pre.partes[i] == "*" || pre.partes[i] == partes[i];
    }
    if (igual) return true;
  }
  return false;
}

bool path_check(const ReglaUbicacion& r, const std::vector<PrefijoSeguro>& prefijos) {
  // all_of is true for an empty list, so a rule without paths has to be refused here.
  if (r.rutas.empty() || prefijos.empty()) return false;
  return std::all_of(r.rutas.begin(), r.rutas.end(), [&](const std::string& ruta) {
    return path_covered(normalize_rule_path(ruta), r.dias_min, prefijos);
  });
}

bool misma_opcion_minus(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || minusculas(*a) == minusculas(*b);
}

bool safe_checks(const ReglaCarpeta& w, const ReglaCarpeta& t, const std::vector<PrefijoSeguro>&) {
  // Every test lets the rule stay equal or get narrower: against a twin with `dias_min` 14, 30
  // passes and 7 fails. The required names must be the same set.
  return names_subset(w.nombres, t.nombres) && same_name_set(w.requiere_hermano, t.requiere_hermano) &&
         same_name_set(w.requiere_dentro, t.requiere_dentro) && w.bytes_min >= t.bytes_min && w.dias_min >= t.dias_min;
}

bool safe_checks(const ReglaArchivo& w, const ReglaArchivo& t, const std::vector<PrefijoSeguro>&) {
  // `todas` may be switched off but not on, so a rule can't gain it from the web.
  return w.so == t.so && names_subset(w.nombres, t.nombres) && names_subset(w.extensiones, t.extensiones) &&
         misma_opcion_minus(w.carpeta_padre, t.carpeta_padre) && w.solo_en == t.solo_en && (!w.todas || t.todas) &&
         w.dias_min >= t.dias_min && w.bytes_min >= t.bytes_min;
}

bool safe_checks(const ReglaUbicacion& w, const ReglaUbicacion& t, const std::vector<PrefijoSeguro>& prefijos) {
  return path_check(w, prefijos) && w.modo == t.modo && w.so == t.so && w.dias_min >= t.dias_min &&
         w.bytes_min >= t.bytes_min;
}

// A new folder or file rule marked "seguro" is refused outright; a location rule can be measured
// against the built-in paths.
bool nueva_segura_admitida(const ReglaCarpeta&, const std::vector<PrefijoSeguro>&) { return false; }
bool nueva_segura_admitida(const ReglaArchivo&, const std::vector<PrefijoSeguro>&) { return false; }
bool nueva_segura_admitida(const ReglaUbicacion& r, const std::vector<PrefijoSeguro>& prefijos) {
  return path_check(r, prefijos);
}

template <class Regla>
std::vector<Regla> mezclar_lista(const std::vector<Regla>& web, const std::vector<Regla>& integradas,
                                 const std::vector<PrefijoSeguro>& prefijos) {
  std::vector<Regla> salida;
  std::set<std::string> vistos;
  for (const Regla& w : web) {
    // The first rule with an id decides; later repeats are dropped even when the first was
    // refused.
    if (!vistos.insert(w.id).second) continue;
    const Regla* gemela = nullptr;
    for (const Regla& b : integradas) {
      if (b.id == w.id) {
        gemela = &b;
        break;
      }
    }
    const auto rango = risk_rank(w.textos.riesgo);
    if (!rango) {
      // An unknown risk word can't be compared, so the twin stands, and a rule without a twin is
      // dropped.
      if (gemela) salida.push_back(*gemela);
      continue;
    }
    if (gemela) {
      const auto rango_gemela = risk_rank(gemela->textos.riesgo);
      // A higher rank is the bolder claim: "revisar" (1) over a "cuidado" twin (0) brings the twin
      // back, while "revisar" over "seguro" (2) goes on to the next tests.
      if (rango_gemela && *rango > *rango_gemela) {
        salida.push_back(*gemela);
      } else if (w.textos.accion != gemela->textos.accion && w.textos.accion != "abrir") {
        salida.push_back(*gemela);
      } else if (w.textos.riesgo == "seguro" && !safe_checks(w, *gemela, prefijos)) {
        salida.push_back(*gemela);
      } else {
        salida.push_back(w);
      }
      continue;
    }
    if (w.textos.accion != "abrir" && w.textos.accion != "papelera") continue;
    if (w.textos.riesgo == "seguro" && !nueva_segura_admitida(w, prefijos)) continue;
    salida.push_back(w);
  }
  return salida;
}

}  // namespace

std::vector<std::string> normalize_rule_path(std::string_view ruta) {
  std::string m = minusculas(ruta);
  std::replace(m.begin(), m.end(), '\\', '/');
  std::vector<std::string> partes;
  std::size_t i = 0;
  // `i` moves past each separator, so it ends at size() or size() + 1; "C:\Temp//x\" gives c:,
  // temp and x.
  while (i <= m.size()) {
    std::size_t j = m.find('/', i);
    if (j == std::string::npos) j = m.size();
    if (j > i) partes.push_back(m.substr(i, j - i));
    i = j + 1;
  }
  return partes;
}

// Case is ignored and repeats don't matter; an empty `a` is a subset of any list.
bool names_subset(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::set<std::string> en_b;
  for (const auto& x : b) en_b.insert(minusculas(x));
  return std::all_of(a.begin(), a.end(), [&](const std::string& x) { return en_b.count(minusculas(x)) > 0; });
}

bool same_name_set(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::set<std::string> sa, sb;
  for (const auto& x : a) sa.insert(minusculas(x));
  for (const auto& x : b) sb.insert(minusculas(x));
  return sa == sb;
}

std::optional<int> risk_rank(std::string_view riesgo) {
  if (riesgo == "cuidado") return 0;
  if (riesgo == "revisar") return 1;
  if (riesgo == "seguro") return 2;
  return std::nullopt;
}

Reglas merge_rule_documents(const Reglas& integradas, const Reglas& web) {
  if (web.cantidad() > MAX_WEB_RULES || web.version <= integradas.version) return integradas;
  // Taken from the built-in rules alone, so one web rule can't widen what the next may cover.
  const auto prefijos = safe_path_prefixes(integradas);
  Reglas r;
  r.version = web.version;
  r.carpetas = mezclar_lista(web.carpetas, integradas.carpetas, prefijos);
  r.archivos = mezclar_lista(web.archivos, integradas.archivos, prefijos);
  std::vector<ReglaUbicacion> ubicaciones;
  for (const auto& u : web.ubicaciones) {
    // A location rule with another `modo` leaves before the merge, so its built-in twin does not
    // step in for it.
    if (u.modo == "total" || u.modo == "contenido") ubicaciones.push_back(u);
  }
  r.ubicaciones = mezclar_lista(ubicaciones, integradas.ubicaciones, prefijos);
  return r;
}

Reglas merge_web_rules(const Reglas& integradas, const std::string& carpeta_datos, const WebPublicKey& clave) {
  auto texto = load_signed_web_file(carpeta_datos, WebKind::rules, clave);
  if (!texto) return integradas;
  auto web = parse_rules_file(*texto);
  if (!web) return integradas;
  return merge_rule_documents(integradas, *web.valor);
}

}  // namespace reglas
