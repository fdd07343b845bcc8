// What the run saves in `ultimo` comes back whole through the readers of the
// last analysis: every folder of at least 1 MiB with its sizes and path, and
// the summary member for member.
#include <gtest/gtest.h>

#include <map>

#include "corrida/registros_json.h"
#include "corrida/ultimo.h"
#include "corrida/mundo.h"
#include "comandos/anteriores.h"
#include "comandos/estado.h"
#include "comandos/resultados.h"
#include "corrida/resumen_guardado.h"

namespace comandos {
using namespace corrida;
namespace {

using escaneo::FolderTreeNode;
constexpr std::uint64_t MIB = 1'048'576;

// Path -> (tam, local, archivos, reciente) of every node reachable from the roots.
std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>> by_path(
    const std::vector<FolderTreeNode>& arbol, const std::vector<std::uint32_t>& raices, std::uint64_t minimo) {
  std::map<std::string, std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t>> m;
  std::vector<std::uint32_t> pila(raices.begin(), raices.end());
  while (!pila.empty()) {
    auto id = pila.back();
    pila.pop_back();
    const auto& n = arbol[id];
    if (n.padre != escaneo::SIN_PADRE && n.tam < minimo) continue;
    m[corrida::node_path(arbol, id)] = {n.tam, n.local, n.archivos, n.reciente};
    for (auto h : n.hijos) pila.push_back(h);
  }
  return m;
}

class IdaYVuelta : public corrida::prueba::Mundo {};

TEST_F(IdaYVuelta, ArbolYResumenDelEscritor) {
  std::vector<FolderTreeNode> arbol;
  auto nodo = [&](std::string nombre, std::uint32_t padre, std::uint64_t tam) {
    FolderTreeNode n;
    n.nombre = std::move(nombre);
    n.padre = padre;
    n.tam = tam;
    n.local = tam / 3;
    n.archivos = tam % 11;
    n.reciente = 1'700'000'000 + arbol.size();
    const auto id = static_cast<std::uint32_t>(arbol.size());
    if (padre != escaneo::SIN_PADRE) arbol[padre].hijos.push_back(id);
    arbol.push_back(std::move(n));
    return id;
  };
  const auto q = nodo(ventana(raiz), escaneo::SIN_PADRE, 40 * MIB);
  const auto fotos = nodo("Fotos ñandú", q, 20 * MIB);
  nodo("2024", fotos, 8 * MIB);
  nodo("chica", fotos, MIB - 1);
  nodo("Vídeos", q, 12 * MIB);
  const auto d = nodo("D:\\", escaneo::SIN_PADRE, 10);
  nodo("x", d, 3 * MIB);
  const std::vector<std::uint32_t> raices{q, d};

  corrida::Resumen r;
  r.fecha = 1'700'000'123;
  r.registro_id = 9;
  r.segundos = 2.25;
  // Whole drives: never sent to the bin, as the summary read back tells.
  r.raices = {{q, ventana(raiz), ventana(raiz), 40 * MIB, 1, 2, 2, true}, {d, "D:\\", "D:\\", 10, 0, 0, 1, true}};
  corrida::Hallazgo h;
  h.id = "temp";
  h.accion = "abrir";
  h.items = {corrida::Item{"D:\\x", 3, 1, 5, std::nullopt, "q", 4102444800u, 2, {"D:"}, std::nullopt}};
  r.hallazgos = {h};
  r.incremental = corrida::Incremental{5, 6};
  r.sin_medir = {"Steam"};
  auto archivos = build_tree_file(r, arbol, raices);
  ASSERT_TRUE(archivos);

  auto leido = comandos::read_tree_file(archivos->first);
  ASSERT_TRUE(leido);
  EXPECT_EQ(by_path(leido->nodos, leido->raices, 0), by_path(arbol, raices, MIB));
  auto resumen = corrida::read_saved_summary(archivos->second);
  ASSERT_TRUE(std::holds_alternative<corrida::Resumen>(resumen)) << std::get<corrida::ErrorResumen>(resumen).texto;
  EXPECT_EQ(serialize_analysis_result(std::get<corrida::Resumen>(resumen)), serialize_analysis_result(r));

  // And through the command: saved, loaded, roots found by name.
  save_last_analysis(datos, archivos->first, archivos->second);
  comandos::Estado e(datos);
  auto cargado = comandos::ultimo_analisis(e, false, [] { return std::vector<plataforma::Disco>{}; });
  ASSERT_TRUE(cargado);
  ASSERT_EQ(cargado->raices.size(), 2u);
  auto held = e.resultado.copy();
  ASSERT_TRUE(held);
  for (const auto& v : cargado->raices) EXPECT_EQ(held->arbol.at(v.id).nombre, v.nombre);
  EXPECT_TRUE(comandos::is_path_in_analysis(e, ventana(raiz / "Fotos ñandú/2024")));
  auto id = comandos::find_node_by_path(*held, ventana(raiz) + "\\FOTOS ÑANDÚ\\2024");
  ASSERT_TRUE(id);
  EXPECT_EQ(held->arbol[*id].tam, 8 * MIB);

  // A save cut between its two renames: a newer tree beside this summary is
  // no last analysis.
  auto otro = build_tree_file(r, arbol, {raices[0]});
  ASSERT_TRUE(otro);
  ASSERT_NE(otro->first, archivos->first);
  std::ofstream(fs::path(raiz / "datos/ultimo/arbol.bin"), std::ios::binary) << otro->first;
  comandos::Estado e2(datos);
  EXPECT_FALSE(comandos::ultimo_analisis(e2, false, [] { return std::vector<plataforma::Disco>{}; }));
  EXPECT_FALSE(e2.resultado.copy());
}

}  // namespace
}  // namespace comandos
