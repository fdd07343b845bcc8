// Folder snapshots: which folders, their order, pruning to the 30 newest,
// and the file notes.
#include <gtest/gtest.h>

#include "corrida/fotos.h"
#include <set>

#include "corrida/mundo.h"

namespace corrida {
namespace {

using escaneo::FolderTreeNode;
constexpr std::uint64_t MIB = 1'048'576;

// A single branch of `niveles` + 1 folders with the root at index 0, each one the parent of the
// next. Every folder gets the same size, so the size threshold takes or leaves the whole chain and
// only depth can tell its folders apart.
std::vector<FolderTreeNode> chain(std::size_t niveles, std::uint64_t tam) {
  std::vector<FolderTreeNode> t(niveles + 1);
  t[0].nombre = "Q:\\";
  for (std::size_t i = 0; i <= niveles; ++i) {
    t[i].tam = tam;
    if (i) {
      t[i].nombre = "n" + std::to_string(i);
      t[i].padre = static_cast<std::uint32_t>(i - 1);
      t[i - 1].hijos.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return t;
}

TEST(SnapshotFolders, ThresholdDepthAndOrder) {
  // At 40 MiB not even the root is taken, while the 60 MiB chain of the next line is, so the
  // threshold lies between the two.
  EXPECT_TRUE(pick_snapshot_folders(chain(3, 40 * MIB), {0}).empty());
  EXPECT_EQ(pick_snapshot_folders(chain(10, 60 * MIB), {0}).size(), 6u);  // the root and five levels

  std::vector<FolderTreeNode> t(3);
  // The root lists A before B but B is the larger, so the expected order below is by size and not
  // that of `hijos`.
  t[0] = {"Q:\\", {1, 2}, 200 * MIB, 0, 0, 0, escaneo::SIN_PADRE};
  t[1] = {"A", {}, 60 * MIB, 0, 0, 0, 0};
  t[2] = {"B", {}, 70 * MIB, 0, 0, 0, 0};
  const std::vector<std::pair<std::string, std::uint64_t>> esperado{
      {"Q:\\", 200 * MIB}, {"Q:\\B", 70 * MIB}, {"Q:\\A", 60 * MIB}};
  EXPECT_EQ(pick_snapshot_folders(t, {0}), esperado);
  // Sizes are written as whole bytes (70 * 1048576 = 73400320) and each backslash of a path is
  // doubled, as JSON needs.
  EXPECT_EQ(snapshot_text(esperado),
            "[{\"ruta\":\"Q:\\\\\",\"bytes\":209715200},{\"ruta\":\"Q:\\\\B\",\"bytes\":73400320},"
            "{\"ruta\":\"Q:\\\\A\",\"bytes\":62914560}]");
  EXPECT_EQ(snapshot_text({}), "[]");
}

TEST(SnapshotFolders, NumbersOfNames) {
  // The ending may be repeated and a leading plus is accepted, but what is left must be a whole
  // number that fits 64 bits: 18446744073709551615 is the largest, and one more gives no number. A
  // name ending in .tmp has none either, so a half-written file does not pass for a snapshot.
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> casos{
      {"12.json", 12},
      {"12", 12},
      {"+7.json", 7},
      {"3.json.json", 3},
      {"x.json", std::nullopt},
      {".json", std::nullopt},
      {"1.5.json", std::nullopt},
      {"18446744073709551615.json", UINT64_MAX},
      {"18446744073709551616.json", std::nullopt},
      {"-1.json", std::nullopt},
      {"12.json.tmp", std::nullopt}};
  for (const auto& [nombre, valor] : casos) EXPECT_EQ(snapshot_number(nombre), valor) << nombre;
}

class Fotos : public prueba::Mundo {};

TEST_F(Fotos, WritesThroughATemporaryFileAndPrunes) {
  fs::create_directories(raiz / "datos/fotos");
  for (int i = 1; i <= 31; ++i) std::ofstream(raiz / "datos/fotos" / (std::to_string(i) + ".json")) << "[]";
  std::ofstream(raiz / "datos/fotos/notas.txt") << "x";
  // Number 32 joins the 31 already there, so keeping 30 means that 1 and 2 go. The text file has
  // no number and is neither counted nor removed.
  take_folder_snapshot(datos, chain(1, 60 * MIB), {0}, 32);
  EXPECT_EQ(prueba::leer(raiz / "datos/fotos/32.json"),
            "[{\"ruta\":\"Q:\\\\\",\"bytes\":62914560},{\"ruta\":\"Q:\\\\n1\",\"bytes\":62914560}]");
  std::set<std::string> quedan;
  for (const auto& e : fs::directory_iterator(raiz / "datos/fotos")) quedan.insert(e.path().filename().string());
  EXPECT_EQ(quedan.size(), 31u);  // 3..32 and the unrelated file; no temporary left
  EXPECT_FALSE(quedan.count("1.json") || quedan.count("2.json"));
  EXPECT_TRUE(quedan.count("3.json") && quedan.count("notas.txt"));
}

TEST(FileNotes, FirstHundredWithTheExplainersNote) {
  std::vector<escaneo::LargeFileEntry> g(300);
  for (std::size_t i = 0; i < g.size(); ++i)
    g[i] = {"Q:\\f" + std::to_string(i) + (i % 2 ? ".iso" : ".bin"), "vieja", i, i, 0};
  int lecturas = 0;
  // Counts how often the installed programs are read: once per call, not once per file.
  const Explicador e{[&] {
                       ++lecturas;
                       return std::vector<std::string>{"programa"};
                     },
                     [](const std::string& ruta, std::uint64_t, const std::vector<std::string>& instalados) {
                       // The note is taken from the list itself, so finding "programa" in the
                       // result shows that what the first function read reached the second.
                       return ruta.ends_with(".iso") ? std::optional<std::string>(instalados[0]) : std::nullopt;
                     }};
  auto r = explain_file_kinds(g, e);
  ASSERT_EQ(r.size(), 100u);
  EXPECT_EQ(lecturas, 1);
  EXPECT_EQ(r[1].que_es, "programa");
  // An entry the explainer has nothing to say about loses its old note "vieja" instead of keeping
  // it.
  EXPECT_EQ(r[0].que_es, std::nullopt);
  EXPECT_EQ(g[0].que_es, "vieja");  // the input is left as it was
  EXPECT_TRUE(explain_file_kinds({}, e).empty());
  // The programs are read even when there are no files to explain, hence the second reading.
  EXPECT_EQ(lecturas, 2);
  EXPECT_EQ(explain_file_kinds(g, {})[1].que_es, std::nullopt);  // no explainer, no notes
}

}  // namespace
}  // namespace corrida
