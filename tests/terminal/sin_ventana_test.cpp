#include <gtest/gtest.h>
#include <sys/stat.h>

#include "terminal/arbol.h"
#include "terminal/raices.h"
#include "terminal/terminal.h"
#include "win/carpeta_actual.h"
#include "win/unidad_de_prueba.h"
#include "comun/archivos_host.h"

namespace {

using escaneo::FolderTreeNode;

// A root "R:\" with `anchos[d]` subfolders per folder at depth d; sizes grow
// with the index so the largest are the last ones stored.
struct Arbol {
  std::vector<FolderTreeNode> nodos;
  std::vector<int> profundidad;
  explicit Arbol(const std::vector<int>& anchos) {
    nodos.push_back({"R:\\", {}, 0, 0, 0, 0, escaneo::SIN_PADRE});
    profundidad.push_back(0);
    crecer(0, 0, anchos);
  }
  void crecer(std::uint32_t padre, std::size_t d, const std::vector<int>& anchos) {
    if (d >= anchos.size()) return;
    for (int i = 0; i < anchos[d]; ++i) {
      auto id = static_cast<std::uint32_t>(nodos.size());
      nodos.push_back({"c" + std::to_string(i), {}, static_cast<std::uint64_t>(i / 2) * 10, 1, 1, 0, padre});
      profundidad.push_back(static_cast<int>(d) + 1);
      nodos[padre].hijos.push_back(id);
      crecer(id, d + 1, anchos);
    }
  }
};

TEST(Listado, FortyLargestPerFolderAndThreeLevels) {
  Arbol a({55, 3, 2, 2});  // depth 4 below the root
  auto l = terminal::folder_listing(a.nodos, {0});
  std::size_t con_entrada_nivel[5] = {0, 0, 0, 0, 0};
  for (auto it = l.begin(); it != l.end(); ++it) {
    auto id = std::stoul(it.key());
    ++con_entrada_nivel[a.profundidad[id]];
    EXPECT_LE(it.value().size(), terminal::SUBCARPETAS_POR_CARPETA);
    EXPECT_LT(a.profundidad[id], 3) << "a root's great-grandchildren get no entry";
  }
  EXPECT_EQ(con_entrada_nivel[0], 1u);
  EXPECT_EQ(con_entrada_nivel[1], 40u) << "only the 40 kept get entries of their own";
  EXPECT_EQ(con_entrada_nivel[2], 120u);
  const auto& raiz = l["0"];
  ASSERT_EQ(raiz.size(), 40u);
  // Largest first; equal sizes keep their stored order (c52 and c53 are equal).
  EXPECT_EQ(raiz[0]["nombre"], "c54");
  EXPECT_EQ(raiz[1]["nombre"], "c52");
  EXPECT_EQ(raiz[2]["nombre"], "c53");
  EXPECT_EQ(raiz[39]["tam"], 70u);
  EXPECT_EQ(raiz[0]["ruta"], "R:\\c54");
  EXPECT_EQ(raiz[0]["carpetas"], 3u);
  auto nieto = l[std::to_string(raiz[0]["id"].get<std::uint32_t>())][0];
  EXPECT_EQ(nieto["ruta"], "R:\\c54\\c2");
  std::vector<std::string> claves;
  for (auto it = nieto.begin(); it != nieto.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"archivos", "carpetas", "id", "local", "nombre", "ruta", "tam"}));
  // Keys sort as text: "12" before "7".
}

TEST(Listado, KeysSortAsText) {
  Arbol a({15});
  const std::string texto = terminal::json_text(terminal::folder_listing(a.nodos, {0}));
  ASSERT_NE(texto.find("\"7\": []"), std::string::npos);
  EXPECT_LT(texto.find("\"12\": []"), texto.find("\"7\": []"));
}

TEST(Listado, LeavesAndNoRoots) {
  Arbol a({});
  EXPECT_EQ(terminal::folder_listing(a.nodos, {0}).dump(), R"({"0":[]})");
  EXPECT_EQ(terminal::folder_listing(a.nodos, {}).dump(), "{}");
  EXPECT_EQ(terminal::folder_listing(a.nodos, {9}).dump(), "{}") << "an id outside the tree is skipped";
}

TEST(Raices, RepeatsAndNestedFoldersAreDropped) {
  prueba::UnidadDePrueba t;
  for (auto d : {"Users", "Users/ana", "Datos", "Datos2"}) ::prueba::crear_carpeta(t.h(d).c_str());
  t.escribir("archivo", "x");
  struct Caso {
    std::vector<std::string> dadas, quedan;
  };
  const std::vector<Caso> casos = {
      {{"T:\\", "T:\\Users"}, {"T:\\"}},
      {{"T:\\Users", "T:\\"}, {"T:\\"}},
      {{"T:\\Datos", "t:\\DATOS\\\\", "T:\\Datos2"}, {"T:\\Datos", "T:\\Datos2"}},
      {{"T:\\Users\\ana", "T:\\Users\\"}, {"T:\\Users\\"}},
      {{"T:\\archivo", "T:\\falta", "", "relativa"}, {}},
  };
  for (const auto& k : casos) EXPECT_EQ(terminal::prepare_rule_paths(k.dadas), k.quedan) << k.dadas[0];
  // A long list of repeats and nested folders stays one root each.
  std::vector<std::string> muchas;
  for (int i = 0; i < 20000; ++i) muchas.push_back(i % 2 ? "T:\\Users\\ana" : "t:\\datos\\");
  EXPECT_EQ(terminal::prepare_rule_paths(muchas), (std::vector<std::string>{"t:\\datos\\", "T:\\Users\\ana"}));
}

TEST(RutaCompleta, RelativePathsAgainstTheCurrentFolder) {
  struct Caso {
    const char *ruta, *actual, *esperada;
  };
  const Caso casos[] = {
      {"x", "C:\\Users\\ana", "C:\\Users\\ana\\x"},
      {".\\x\\..\\y\\", "C:\\Users\\ana", "C:\\Users\\ana\\y\\"},
      {"..\\..\\..\\..", "C:\\Users\\ana", "C:\\"},
      {"a/b//c", "C:\\w", "C:\\w\\a\\b\\c"},
      {"\\raiz", "D:\\w\\v", "D:\\raiz"},
      {"d:x", "C:\\w", "D:\\x"},
      {"c:x", "C:\\w", "C:\\w\\x"},
      {"E:\\a\\.\\b\\..\\c", "C:\\w", "E:\\a\\c"},
      {"E:", "C:\\w", "E:\\"},
      {"\\\\servidor\\x", "C:\\w", "\\\\servidor\\x"},
      {".", "C:\\", "C:\\"},
  };
  for (const auto& k : casos) EXPECT_EQ(win::full_path_from(k.ruta, k.actual), k.esperada) << k.ruta;
}

}  // namespace
