#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "hallazgos/entrada.h"
#include "hallazgos/pasos.h"

namespace {

using prueba::archivo;

// Unix times from `date -u -d ... +%s`.
constexpr std::uint64_t ENE_10 = 1'704'844'800;  // Wednesday
constexpr std::uint64_t FEB_10 = 1'707'523'200;
constexpr std::uint64_t MAR_10 = 1'710'028'800;
constexpr std::uint64_t JUE_11_ENE = 1'704'931'200;  // Thursday 00:00, a week starts
constexpr std::uint64_t JUE_04_ENE = 1'704'326'400;  // Thursday 00:00, the week before
constexpr std::uint64_t MB = 2'000'000;

struct Versiones : ::testing::Test {
  prueba::Entrada e;
  hallazgos::Trabajo t;
  void run() {
    hallazgos::dated_versions_step(e.input(), t);
    t.conservadas.ordenar();
  }
};

TEST_F(Versiones, ThreeMonthlyCopiesOfferTheOldest) {
  e.walk.dated_name_files = {archivo("C:\\Docs\\informe_2024-02-10.docx", MB, FEB_10),
                             archivo("C:\\Docs\\informe_2024-01-10.docx", MB, ENE_10),
                             archivo("C:\\Docs\\informe_2024-03-10.docx", MB, MAR_10)};
  run();
  ASSERT_EQ(t.hallazgos.size(), 1u);
  const auto& h = t.hallazgos[0];
  EXPECT_EQ(h.regla, "versiones");
  EXPECT_EQ(h.titulo, "Copias viejas con fecha en el nombre");
  EXPECT_EQ(h.riesgo, "revisar");
  EXPECT_EQ(h.accion, "papelera");
  ASSERT_EQ(h.items.size(), 1u);
  EXPECT_EQ(h.items[0].ruta, "C:\\Docs\\informe_2024-01-10.docx");
  EXPECT_EQ(h.items[0].ultima_de, 3);
  EXPECT_EQ(h.items[0].nota, "Hay 3 versiones de \"informe.docx\"; se conservan las 2 más nuevas");
  EXPECT_TRUE(t.conservadas.contiene("c:\\docs\\informe_2024-03-10.docx"));
  EXPECT_TRUE(t.conservadas.contiene("c:\\docs\\informe_2024-02-10.docx"));
}

TEST_F(Versiones, GroupsThatYieldNothing) {
  const std::vector<std::vector<escaneo::LargeFileEntry>> casos = {
      // two copies only
      {archivo("C:\\D\\a 2024-01-10.txt", MB, ENE_10), archivo("C:\\D\\a 2024-02-10.txt", MB, FEB_10)},
      // spread over two folders
      {archivo("C:\\D\\a 2024-01-10.txt", MB, ENE_10), archivo("C:\\E\\a 2024-02-10.txt", MB, FEB_10),
       archivo("C:\\E\\a 2024-03-10.txt", MB, MAR_10)},
      // media by extension and by camera or messenger name
      {archivo("C:\\D\\v 2024-01-10.JPG", MB, ENE_10), archivo("C:\\D\\v 2024-02-10.jpg", MB, FEB_10),
       archivo("C:\\D\\v 2024-03-10.jpg", MB, MAR_10)},
      {archivo("C:\\D\\IMG_20240101_123456.pdf", MB, ENE_10), archivo("C:\\D\\IMG_20240201_123456.pdf", MB, FEB_10),
       archivo("C:\\D\\IMG_20240301_123456.pdf", MB, MAR_10)},
      {archivo("C:\\D\\WhatsApp document 2024-01-01.pdf", MB, ENE_10),
       archivo("C:\\D\\WhatsApp document 2024-02-01.pdf", MB, FEB_10),
       archivo("C:\\D\\WhatsApp document 2024-03-01.pdf", MB, MAR_10)},
      // the same path twice in other letter case counts once
      {archivo("C:\\D\\a 2024-01-10.txt", MB, ENE_10), archivo("c:\\d\\A 2024-01-10.TXT", MB, ENE_10),
       archivo("C:\\D\\a 2024-02-10.txt", MB, FEB_10)},
  };
  for (std::size_t i = 0; i < casos.size(); ++i) {
    prueba::Entrada x;
    x.walk.dated_name_files = casos[i];
    hallazgos::Trabajo w;
    hallazgos::dated_versions_step(x.input(), w);
    EXPECT_TRUE(w.hallazgos.empty()) << "case " << i;
    EXPECT_TRUE(w.conservadas.vacia()) << "case " << i;
  }
}

TEST_F(Versiones, SixtyPercentBoundary) {
  e.walk.dated_name_files = {archivo("C:\\D\\x_20240105.txt", 1'000'000, 5),   // newest
                             archivo("C:\\D\\x_20240104.txt", 600'000, 4),     // exactly 60 %: stays
                             archivo("C:\\D\\x_20240103.txt", 599'999, 3),     // below: out
                             archivo("C:\\D\\x_20240102.txt", 1'666'666, 2),   // newest is 60.00002 % of it
                             archivo("C:\\D\\x_20240101.txt", 1'666'667, 1)};  // newest is 59.99999 % of it
  run();
  ASSERT_EQ(t.hallazgos.size(), 1u);
  ASSERT_EQ(t.hallazgos[0].items.size(), 1u);
  EXPECT_EQ(t.hallazgos[0].items[0].ruta, "C:\\D\\x_20240102.txt");
  EXPECT_EQ(t.hallazgos[0].items[0].nota, "Hay 3 versiones de \"x.txt\"; se conservan las 2 más nuevas");
}

TEST_F(Versiones, WeeksBeginOnThursday) {
  e.walk.dated_name_files = {archivo("C:\\D\\r 20240111.log", MB, JUE_11_ENE),
                             archivo("C:\\D\\r 20240110b.log", MB, JUE_11_ENE - 1),  // Wednesday 23:59:59
                             archivo("C:\\D\\r 20240110.log", MB, ENE_10 + 43'200),
                             archivo("C:\\D\\r 20240104.log", MB, JUE_04_ENE),
                             archivo("C:\\D\\r 20240103.log", MB, JUE_04_ENE - 1)};
  run();
  ASSERT_EQ(t.hallazgos.size(), 1u);
  std::vector<std::pair<std::string, int>> visto;
  for (const auto& i : t.hallazgos[0].items) visto.push_back({i.ruta, i.ultima_de});
  // r 20240110b.log and r 20240110.log have different base names ("r b.log" and "r.log"): two groups.
  EXPECT_EQ(visto,
            (std::vector<std::pair<std::string, int>>{{"C:\\D\\r 20240104.log", 0}, {"C:\\D\\r 20240103.log", 1}}));
}

TEST(NombreFechado, BaseNames) {
  const std::pair<const char*, const char*> casos[] = {
      {"informe 2024-03-15.docx", "informe.docx"},
      {"2024-04-15_informe.docx", "informe.docx"},
      {"2024-01-01.pdf", "pdf"},
      {"copia.20231231.bak", "copia.bak"},
      {"a_2024-01-01_2024-02-02.csv", "a.csv"},
  };
  for (const auto& [nombre, base] : casos) EXPECT_EQ(hallazgos::dated_base_name(nombre), base) << nombre;
}

// Dates written in Arabic-Indic digits: PCRE2 in its Unicode mode, from
// outside, says which names carry a date; the step groups exactly those.
TEST(NombreFechado, ArabicIndicDigitsAgreeWithPcre2) {
  // Only the pattern's digit classes take any digit: the century, month and
  // the day's first digit are ASCII.
  const std::vector<std::string> nombres = {"informe_20٢٤-01-1٠.docx", "informe_20٢٤-02-1٠.docx",
                                            "informe_20٢٤-03-1٠.docx", "informe_20٢٤-13-1٠.docx"};
  const auto dir = std::filesystem::temp_directory_path() / ("q_pcre2_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    std::ofstream f(dir / "n.txt");
    for (const auto& n : nombres) f << n << "\n";
  }
  const std::string orden = "pcre2grep -u '(*UCP)(19|20)\\d{2}[-_.]?(0[1-9]|1[0-2])[-_.]?(0[1-9]|[12]\\d|3[01])' " +
                            (dir / "n.txt").string() + " 2>/dev/null";
  FILE* p = ::popen(orden.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> fechados;
  char linea[512];
  while (std::fgets(linea, sizeof linea, p)) {
    std::string s(linea);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    fechados.insert(s);
  }
  const int rc = ::pclose(p);
  std::filesystem::remove_all(dir);
  if (rc != 0 && fechados.empty()) GTEST_SKIP() << "pcre2grep is not installed (scripts/dependencias)";
  ASSERT_EQ(fechados, (std::set<std::string>{nombres[0], nombres[1], nombres[2]}));

  prueba::Entrada e;
  std::uint64_t t = 100;
  for (const auto& n : nombres) e.walk.dated_name_files.push_back(prueba::archivo("C:\\D\\" + n, 2'000'000, t++));
  hallazgos::Trabajo w;
  hallazgos::dated_versions_step(e.input(), w);
  ASSERT_EQ(w.hallazgos.size(), 1u);
  ASSERT_EQ(w.hallazgos[0].items.size(), 1u);
  EXPECT_EQ(w.hallazgos[0].items[0].ruta, "C:\\D\\" + nombres[0]);
  EXPECT_EQ(w.hallazgos[0].items[0].nota, "Hay 3 versiones de \"informe.docx\"; se conservan las 2 más nuevas");
}

}  // namespace
