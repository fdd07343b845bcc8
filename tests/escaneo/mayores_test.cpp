/*
 * Offers 2000 shuffled files to a capped list and compares what stays with the head of a plain
 * sort, then joins file names to folder paths through the parent indexes of a small tree. The
 * comparison is of sets of size and name pairs, so the list's own order does not matter but a name
 * attached to the wrong size fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "escaneo/tipos.h"

namespace escaneo {
namespace {

using Par = std::pair<std::uint64_t, std::string>;

std::set<Par> contenido(const BigFileList& l) {
  std::set<Par> s;
  for (std::size_t i = 0; i < l.size(); ++i) s.insert({l[i].bytes, std::string(l.name(i))});
  return s;
}

// Offers in random order, most of them giving way (so the names' text is
// compacted many times): what stays is the biggest, each with its own name.
TEST(ListaMayores, KeepsTheBiggestWithTheirNamesPastItsCap) {
  for (const std::size_t tope : {std::size_t{1}, std::size_t{7}, std::size_t{300}}) {
    SCOPED_TRACE(tope);
    std::vector<Par> ofertas;
    // Sizes grow by 3, so no two are equal and the expected cut at the cap has no ties.
    for (std::uint64_t i = 0; i < 2000; ++i)
      ofertas.push_back({1'048'576 + i * 3, "archivo " + std::to_string(i) + std::string(i % 40, 'x') + ".bin"});
    std::shuffle(ofertas.begin(), ofertas.end(), std::mt19937(static_cast<unsigned>(tope)));
    BigFileList l;
    // The folder number is the size modulo 5, so the check after the sort can recompute it for
    // whichever entries stayed.
    for (const auto& [bytes, nombre] : ofertas)
      l.add_largest(static_cast<std::uint32_t>(bytes % 5), nombre, bytes, 9, tope);
    std::sort(ofertas.begin(), ofertas.end(), std::greater<>());
    EXPECT_EQ(contenido(l), std::set<Par>(ofertas.begin(), ofertas.begin() + static_cast<std::ptrdiff_t>(tope)));
    for (std::size_t i = 0; i < l.size(); ++i) EXPECT_EQ(l[i].carpeta, l[i].bytes % 5);
  }
  static_assert(sizeof(BigFileList::Entry) == 24);
}

TEST(ListaMayores, PathsFromTheTree) {
  std::vector<FolderTreeNode> arbol(4);
  arbol[0].nombre = "C:\\";
  arbol[1].nombre = "Datos";
  arbol[1].padre = 0;
  arbol[2].nombre = "D:\\Fotos";
  arbol[3].nombre = "2024";
  arbol[3].padre = 2;
  EXPECT_EQ(tree_file_path(arbol, 0, "a.iso"), "C:\\a.iso");
  EXPECT_EQ(tree_file_path(arbol, 1, "b c.mkv"), "C:\\Datos\\b c.mkv");
  EXPECT_EQ(tree_file_path(arbol, 3, "x.jpg"), "D:\\Fotos\\2024\\x.jpg");
  // Index 9 is past the four nodes: the answer is an empty path.
  EXPECT_EQ(tree_file_path(arbol, 9, "x.jpg"), "");
}

}  // namespace
}  // namespace escaneo
