/*
 * Tests the steps that turn location, folder and file rule matches into findings. Each test fills
 * a prueba::Entrada with rules and matches, runs one step on a Trabajo, and reads back its
 * findings. The Trabajo also carries the covered path prefixes: rule_folder_step adds those of the
 * location rules, and matches beneath a covered prefix are dropped so that the same bytes are not
 * offered twice. Folder and file matches are further split into one finding per cloud root, plus
 * one for those outside.
 */
#include <gtest/gtest.h>

#include "hallazgos/cargar.h"
#include "hallazgos/entrada.h"
#include "hallazgos/pasos.h"
#include "lib/archivo_datos.h"

namespace {

using prueba::item;

constexpr std::uint64_t MIB = 1'048'576;

escaneo::ReglaUbicacion ubicacion(std::string id, std::uint64_t bytes_min = 0) {
  escaneo::ReglaUbicacion u;
  u.id = std::move(id);
  u.bytes_min = bytes_min;
  u.textos.titulo = "Lugar";
  u.textos.riesgo = "seguro";
  u.textos.accion = "papelera";
  return u;
}

// The limit is the larger of 10 MiB (10'485'760 bytes) and bytes_min, and reaching it exactly is
// enough. A bytes_min of 1 MiB therefore does not lower the limit, while 1 GiB raises it.
TEST(ReglasUbicacion, ThresholdIsTenMebibytesOrBytesMin) {
  struct Caso {
    std::uint64_t bytes_min, suma;
    bool hallazgo;
  };
  const Caso casos[] = {{0, 10'485'759, false},
                        {0, 10'485'760, true},
                        {1'048'576, 10'485'759, false},
                        {1'073'741'824, 1'073'741'823, false},
                        {1'073'741'824, 1'073'741'824, true}};
  for (const auto& c : casos) {
    prueba::Entrada e;
    e.reglas.ubicaciones = {ubicacion("temp", c.bytes_min)};
    // The total is split in two, so at 10'485'760 the larger item falls one byte short by itself
    // and only the sum reaches the limit.
    e.lugares = {{{item("C:\\t\\a", c.suma - 1), item("C:\\t\\b", 1)}, {"c:\\t\\"}}};
    hallazgos::Trabajo t;
    hallazgos::rule_folder_step(e.input(), t);
    EXPECT_EQ(t.hallazgos.size(), c.hallazgo ? 1u : 0u) << c.bytes_min << " " << c.suma;
    EXPECT_EQ(t.cubiertas, std::vector<std::string>{"c:\\t\\"});  // covered whether or not a finding follows
  }
}

struct Carpetas : ::testing::Test {
  prueba::Entrada e;
  hallazgos::Trabajo t;
  // A fixed clock lets the age limits be tested to the second.
  std::uint64_t ahora = 1'750'000'000;

  // node_modules with its cloud note, a location rule below its threshold
  // that still covers the user's temp folder, OneDrive and Dropbox roots.
  void SetUp() override {
    e = prueba::cargar_entrada("carpetas.json");
    t.ahora = ahora;
  }
  std::uint32_t nodo(std::uint64_t tam, std::uint64_t reciente, std::uint64_t archivos = 3) {
    escaneo::FolderTreeNode n;
    n.tam = tam;
    // Integer halving keeps local different from tam, so mixing them up shows; a 1-byte folder
    // gets local 0.
    n.local = tam / 2;
    n.reciente = reciente;
    n.archivos = archivos;
    e.walk.arbol.push_back(n);
    return static_cast<std::uint32_t>(e.walk.arbol.size() - 1);
  }
  // nube is the index of the cloud root the folder lies under, or nullopt outside them; n is the
  // index returned by nodo.
  void candidato(std::string ruta, std::uint32_t n, std::optional<std::size_t> nube = std::nullopt) {
    e.walk.folder_rule_matches.push_back({nube, std::move(ruta), 0, n});
  }
};

TEST_F(Carpetas, CoveredFoldersSizeAndAge) {
  e.reglas.carpetas[0].dias_min = 30;
  // 30 days are 2'592'000 s, so viejo is 1'747'408'000, exactly at the limit and still old enough.
  const std::uint64_t viejo = ahora - 30 * 86'400;
  candidato("C:\\Users\\U\\Temp", nodo(5, viejo));                   // the covered folder itself: stays
  candidato("C:\\Users\\U\\Temp\\p\\node_modules", nodo(5, viejo));  // inside it: dropped
  candidato("C:\\Users\\U\\Temp2\\node_modules", nodo(5, viejo));    // sibling sharing the name's start: stays
  candidato("C:\\p\\vacio", nodo(0, viejo));                         // 0 bytes: never
  candidato("C:\\p\\uno", nodo(1, viejo, 1234));                     // 1 byte, exactly 30 days: stays
  candidato("C:\\p\\reciente", nodo(9, viejo + 1));                  // 30 days minus 1 s: dropped
  candidato("C:\\p\\sin_fecha", nodo(7, 0));                         // no time: passes any age
  hallazgos::rule_folder_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& h = t.hallazgos[0];
  std::vector<std::string> rutas;
  for (const auto& i : h.items) rutas.push_back(i.ruta);
  // Largest first: 7, 5, 5 and 1 bytes, which add up to the 18 checked below. The two equal sizes
  // stand in the order they were added.
  EXPECT_EQ(rutas, (std::vector<std::string>{"C:\\p\\sin_fecha", "C:\\Users\\U\\Temp",
                                             "C:\\Users\\U\\Temp2\\node_modules", "C:\\p\\uno"}));
  EXPECT_EQ(h.items[3].nota, "1234 archivos");
  EXPECT_EQ(h.items[3].modificado, viejo);
  EXPECT_EQ(h.items[3].local, 0u);
  EXPECT_EQ(h.contexto, std::nullopt);
  EXPECT_EQ(h.explicacion, "Se reinstalan.");
  EXPECT_EQ(h.bytes, 18u);
}

TEST_F(Carpetas, BytesMinAround10MiB) {
  e.reglas.carpetas[0].bytes_min = 10 * MIB;
  // The two folders together exceed 10 MiB, yet C:\a is dropped: bytes_min applies to each folder,
  // not to the sum as in location rules.
  candidato("C:\\a", nodo(10 * MIB - 1, 0));
  candidato("C:\\b", nodo(10 * MIB, 0));
  hallazgos::rule_folder_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 1u);
  ASSERT_EQ(t.hallazgos[0].items.size(), 1u);
  EXPECT_EQ(t.hallazgos[0].items[0].ruta, "C:\\b");
}

TEST_F(Carpetas, OutsideAndTwoCloudRootsGiveThreeFindings) {
  candidato("C:\\OD\\p\\node_modules", nodo(5, 0), 0);
  candidato("C:\\x\\node_modules", nodo(5, 0));
  candidato("C:\\DB\\p\\node_modules", nodo(5, 0), 1);
  // Joins the first OneDrive folder in its finding although two other groups came between them.
  candidato("C:\\OD\\q\\node_modules", nodo(5, 0), 0);
  hallazgos::rule_folder_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 3u);
  EXPECT_EQ(t.hallazgos[0].contexto, "En OneDrive");
  EXPECT_EQ(t.hallazgos[0].explicacion, "Se reinstalan. Ojo con la nube.");
  EXPECT_EQ(t.hallazgos[0].items.size(), 2u);
  EXPECT_EQ(t.hallazgos[1].contexto, std::nullopt);
  EXPECT_EQ(t.hallazgos[1].explicacion, "Se reinstalan.");
  EXPECT_EQ(t.hallazgos[2].contexto, "En Dropbox");
  EXPECT_EQ(t.hallazgos[2].explicacion, "Se reinstalan. Ojo con la nube.");
}

TEST_F(Carpetas, FileRulesGroupByCloudRootWithoutNote) {
  escaneo::ReglaArchivo tmp;
  tmp.id = "tmp";
  tmp.textos = e.reglas.carpetas[0].textos;
  e.reglas.archivos = {tmp};
  // Set by hand because rule_folder_step, which normally fills it, does not run here. The prefix
  // is in lower case and must still cover the TEMP path below.
  t.cubiertas = {"c:\\users\\u\\temp\\"};
  e.walk.file_rule_matches.push_back({std::nullopt, prueba::archivo("C:\\x\\a.tmp", 3, 77, 3), 0});
  e.walk.file_rule_matches.push_back({0, prueba::archivo("C:\\OD\\b.tmp", 4, 0, 0), 0});
  e.walk.file_rule_matches.push_back({std::nullopt, prueba::archivo("C:\\Users\\U\\TEMP\\c.tmp", 4), 0});
  hallazgos::rule_file_step(e.input(), t);
  ASSERT_EQ(t.hallazgos.size(), 2u);
  EXPECT_EQ(t.hallazgos[0].items.size(), 1u);  // the covered one is gone
  EXPECT_EQ(t.hallazgos[0].items[0].modificado, 77u);
  EXPECT_EQ(t.hallazgos[0].items[0].nota, std::nullopt);
  EXPECT_EQ(t.hallazgos[1].contexto, "En OneDrive");
  // The texts come from the folder rule, but the cloud warning that the folder step appends is not
  // added for files.
  EXPECT_EQ(t.hallazgos[1].explicacion, "Se reinstalan.");
}

}  // namespace
