/*
 * Builds the list of things a user may switch off and writes it as JSON. The catalogue's rules and
 * the built-in finding kinds become the same flat Aspect, are ranked by group and stably sorted.
 * Rule texts arrive already translated by load_rules, while the kinds are translated here, so both
 * must use the same translator for the groups to match.
 */
#include "reglas/aspectos.h"

#include <algorithm>
#include <cstring>

namespace reglas {

void add_rule_aspect(std::vector<Aspect>& lista, const std::string& id, const RuleTexts& textos) {
  lista.push_back({id, textos.titulo, textos.grupo, textos.riesgo, textos.explicacion});
}

std::vector<Aspect> list_aspects(const Reglas& catalogo, const Traductor& idioma) {
  std::vector<Aspect> lista;
  for (const auto& r : catalogo.carpetas) add_rule_aspect(lista, r.id, r.textos);
  for (const auto& r : catalogo.archivos) add_rule_aspect(lista, r.id, r.textos);
  for (const auto& r : catalogo.ubicaciones) add_rule_aspect(lista, r.id, r.textos);
  for (const auto& k : finding_kind_catalogue()) {
    // This kind is left out of the list, though it keeps its row in the table.
    if (std::strcmp(k.id, "sistema_linux") == 0) continue;
    lista.push_back({k.id, idioma.translate_builtin(k.titulo), idioma.translate_builtin(k.grupo), k.riesgo,
                     idioma.translate_builtin(k.explicacion)});
  }
  std::vector<std::pair<unsigned, Aspect>> con_rango;
  con_rango.reserve(lista.size());
  for (auto& a : lista) {
    // The rank is taken before the move on the next line empties a.
    unsigned rango = group_order(a.grupo, idioma);
    con_rango.emplace_back(rango, std::move(a));
  }
  // Only ranks are compared; a stable sort keeps rules ahead of kinds inside a group, each in
  // catalogue order.
  std::stable_sort(con_rango.begin(), con_rango.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  lista.clear();
  for (auto& [rango, a] : con_rango) lista.push_back(std::move(a));
  return lista;
}

nlohmann::ordered_json aspects_to_json(const std::vector<Aspect>& lista) {
  auto salida = nlohmann::ordered_json::array();
  for (const auto& a : lista) {
    salida.push_back(
        {{"id", a.id}, {"titulo", a.titulo}, {"grupo", a.grupo}, {"riesgo", a.riesgo}, {"explicacion", a.explicacion}});
  }
  return salida;
}

nlohmann::ordered_json aspectos(const std::string& carpeta_datos, const std::vector<std::string>& ignorar,
                                const Traductor& idioma) {
  return aspects_to_json(list_aspects(load_rules(carpeta_datos, ignorar, idioma), idioma));
}

}  // namespace reglas
