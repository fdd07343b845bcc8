/*
 * Turns a folder tree, held as a vector whose nodes refer to their children by index, into a JSON
 * listing. folder_listing walks down from the roots with its own stack and stores, for each folder
 * visited, its largest children as built by node_view and node_view_json.
 */
#include "terminal/arbol.h"

#include <algorithm>
#include <utility>

#include "corrida/ultimo.h"

namespace terminal {

// The id must be a valid index, as it is not checked here; folder_listing drops bad ones first.
corrida::NodoVista node_view(const std::vector<escaneo::FolderTreeNode>& arbol, std::uint32_t id) {
  const auto& n = arbol[id];
  corrida::NodoVista v;
  v.id = id;
  v.nombre = n.nombre;
  v.ruta = corrida::node_path(arbol, id);
  v.tam = n.tam;
  v.local = n.local;
  v.archivos = n.archivos;
  v.carpetas = n.hijos.size();
  return v;
}

nlohmann::json node_view_json(const corrida::NodoVista& n) {
  return {{"archivos", n.archivos}, {"carpetas", n.carpetas}, {"id", n.id},  {"local", n.local},
          {"nombre", n.nombre},     {"ruta", n.ruta},         {"tam", n.tam}};
}

nlohmann::json folder_listing(const std::vector<escaneo::FolderTreeNode>& arbol,
                              const std::vector<std::uint32_t>& raices) {
  nlohmann::json r = nlohmann::json::object();
  // Each entry is a node id with its depth, roots being 0.
  std::vector<std::pair<std::uint32_t, int>> pila;
  for (auto id : raices)
    if (id < arbol.size()) pila.emplace_back(id, 0);
  while (!pila.empty()) {
    auto [id, nivel] = pila.back();
    pila.pop_back();
    std::vector<std::uint32_t> hijos;
    for (auto h : arbol[id].hijos)
      if (h < arbol.size()) hijos.push_back(h);
    std::stable_sort(hijos.begin(), hijos.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return arbol[a].tam > arbol[b].tam; });
    if (hijos.size() > SUBCARPETAS_POR_CARPETA) hijos.resize(SUBCARPETAS_POR_CARPETA);
    nlohmann::json lista = nlohmann::json::array();
    for (auto h : hijos) lista.push_back(node_view_json(node_view(arbol, h)));
    r[std::to_string(id)] = std::move(lista);
    // Depths 0, 1 and 2 get a list, so one root yields at most 1 + 40 + 1600 = 1641 lists.
    if (nivel < 2)
      for (auto h : hijos) pila.emplace_back(h, nivel + 1);
  }
  return r;
}

}  // namespace terminal
