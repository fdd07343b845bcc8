// The user's own rules: the list commands, the cleanable caches, and the
// own-rules file through export and import.
#include <string>

#include <gtest/gtest.h>

#include "reglas/apoyo.h"
#include "reglas/propias.h"

namespace {

using nlohmann::ordered_json;

// Each test works on its own temporary folder, which serves both as data folder and, through
// LOCALAPPDATA, as the place where cache rules look. Settings stay in memory and start out empty.
class Propias : public ::testing::Test {
 protected:
  prueba::CarpetaTemporal t;
  lib::Protegido<lib::Ajustes> ajustes;
  int guardados = 0;
  // Declared after `t` and `ajustes` because members are initialised in declaration order and this
  // one uses both. The callback only counts the saves. What the functions store through `c` is
  // read back through `ajustes`.
  reglas::ContextoPropias c{t.ruta(), reglas::Traductor::espanol(), ajustes,
                            [this](const lib::Ajustes&) { ++guardados; }};
  void SetUp() override {
    t.carpeta("Proyectos\\no-tocar");
    t.carpeta("local\\npm-cache\\_cacache");
    win::SetEnvironmentVariableW("LOCALAPPDATA", t.en("local"));
  }
  // nullopt removes the variable, so later tests in the same process do not look into this test's
  // folder.
  void TearDown() override { win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt); }
  std::vector<std::string> ignorar() { return ajustes.copy().ignorar; }
};

TEST_F(Propias, IgnorarCarpeta) {
  const std::string p = t.en("Proyectos\\no-tocar");
  // Surrounding blanks and the two trailing backslashes are cut before storing: the list then
  // holds exactly `p`.
  auto r = reglas::ignorar_carpeta(c, " " + p + "\\\\ ", true);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(ignorar(), std::vector<std::string>{p});
  EXPECT_EQ(r.valor, (ordered_json{{"ignorar", {p}}, {"limpiar_semanal", ordered_json::array()}}));
  std::string otra = p;
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (char& ch : otra) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  ASSERT_TRUE(reglas::ignorar_carpeta(c, otra, true).ok);
  // The same folder in another case replaces the stored entry instead of adding a second one, and
  // the latest spelling stays.
  EXPECT_EQ(ignorar(), std::vector<std::string>{otra});
  // Removal also ignores case and a trailing backslash: the list holds the upper-case spelling and
  // is given `p` with "\" at its end.
  ASSERT_TRUE(reglas::ignorar_carpeta(c, p + "\\", false).ok);
  EXPECT_TRUE(ignorar().empty());
  for (const std::string& mala : {std::string(""), std::string("Datos"), t.en("no-existe"), std::string("C:")}) {
    auto f = reglas::ignorar_carpeta(c, mala, true);
    EXPECT_EQ(f.error, "Esa carpeta no existe.") << mala;
  }
  // Two additions and one removal were saved, and the four refused paths saved nothing.
  EXPECT_EQ(guardados, 3);
}

// Only a folder covered by the cleanable caches of the loaded rules may be put on the weekly list.
// The npm folder made in SetUp is covered; the other path is refused and leaves the list at one
// entry.
TEST_F(Propias, LimpiarSemanal) {
  auto caches = reglas::list_weekly_cleanable_caches(reglas::load_rules(t.ruta(), {}, reglas::Traductor::espanol()));
  ASSERT_FALSE(caches.empty());
  EXPECT_TRUE(reglas::path_in_list(t.en("local\\npm-cache\\_cacache"), caches));
  EXPECT_TRUE(reglas::limpiar_semanal(c, t.en("local\\npm-cache\\_cacache"), true).ok);
  auto f = reglas::limpiar_semanal(c, "C:\\quorvane-no-es-cache", true);
  EXPECT_EQ(f.error, "Sólo se pueden limpiar solas las cachés que Quorvane ya conoce como \"sin riesgo\".");
  EXPECT_EQ(ajustes.copy().limpiar_semanal.size(), 1u);
}

TEST_F(Propias, CachesConComodin) {
  // 70 profiles under a "*" component: only the first 50 listed count.
  for (int i = 0; i < 70; ++i) t.carpeta("local\\JetBrains\\P" + std::to_string(i) + "\\caches");
  reglas::Reglas r;
  reglas::ReglaUbicacion u;
  u.id = "x";
  u.rutas = {"%LOCALAPPDATA%\\JetBrains\\*\\caches"};
  u.textos.riesgo = "seguro";
  u.textos.accion = "papelera";
  u.textos.titulo = "A";
  r.ubicaciones = {u};
  EXPECT_EQ(reglas::list_weekly_cleanable_caches(r).size(), 50u);
  // Two rules that reach only one folder: one entry, the first title.
  u.rutas = {"%LOCALAPPDATA%\\npm-cache"};
  r.ubicaciones = {u, u};
  // The rule that comes first now has the title "B", yet the entry is expected to read "A", so the
  // order of the rules does not choose the title.
  r.ubicaciones[0].textos.titulo = "B";
  auto lista = reglas::list_weekly_cleanable_caches(r);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].titulo, "A");
  // Changing only the risk from "seguro" to "revisar" takes the folder off the list, although it
  // exists and the action is still papelera.
  u.textos.riesgo = "revisar";
  r.ubicaciones = {u};
  EXPECT_TRUE(reglas::list_weekly_cleanable_caches(r).empty());
}

TEST_F(Propias, ExportarEImportar) {
  {
    // The inner block releases the lock before the export reads the same settings.
    auto a = ajustes.lock();
    a->ignorar = {"D:", t.en("Proyectos")};
  }
  const std::string texto = reglas::exportar_reglas_propias(c).valor.get<std::string>();
  // The drive stored as "D:" is written as "D:\", with the backslash doubled by JSON. The entries
  // keep their stored order here, and the text ends without a line break.
  EXPECT_EQ(texto,
            "{\n  \"quorvane\": \"reglas_propias\",\n  \"version\": 1,\n  \"ignorar\": [\n    \"D:\\\\\",\n    " +
                ordered_json(t.en("Proyectos")).dump() + "\n  ],\n  \"limpiar_semanal\": []\n}");
  // Emptied first: otherwise both entries would already be there and could not count as added.
  ajustes.set({});
  // Two byte order marks in a row are skipped before the JSON is read.
  auto r = reglas::importar_reglas_propias(c, "\xEF\xBB\xBF\xEF\xBB\xBF" + texto);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["agregadas"], 2);
  EXPECT_EQ(r.valor["omitidas"], 0);
  EXPECT_EQ(ignorar(), (std::vector<std::string>{t.en("Proyectos"), "D:"}));  // the drive root survives, sorted
}

TEST_F(Propias, ImportarTabla) {
  struct Caso {
    const char* nombre;
    std::string texto;
    std::optional<std::pair<int, int>> cuentas;  // agregadas, omitidas; none: refused
  };
  const std::string cache = ordered_json(t.en("local\\npm-cache")).dump();
  // Any version from 1 to 4294967295 (2^32 - 1) is meant to pass, as 7 does, and 4294967296 is
  // refused. Unlike ignorar_carpeta(), the import does not ask that a folder exist: C:\A is never
  // created here and still counts as added. In the row with repeats, four entries give 1 added and
  // 2 omitted, so one of them enters neither count.
  const Caso casos[] = {
      {"marcador en otra caja", R"({"quorvane": "Reglas_Propias", "version": 1})", std::nullopt},
      {"sin version", R"({"quorvane": "reglas_propias"})", std::nullopt},
      {"version negativa", R"({"quorvane": "reglas_propias", "version": -1})", std::nullopt},
      {"lista con un número", R"({"quorvane": "reglas_propias", "version": 1, "ignorar": [1]})", std::nullopt},
      {"clave repetida", R"({"quorvane": "reglas_propias", "version": 1, "version": 1})", std::nullopt},
      {"texto detrás", R"({"quorvane": "reglas_propias", "version": 1} x)", std::nullopt},
      {"version 7 sin listas", R"({"quorvane": "reglas_propias", "version": 7, "otra": {"x": [1]}})",
       std::make_pair(0, 0)},
      {"forma de lista", R"(["reglas_propias", 4294967295, ["C:\\A"]])", std::make_pair(1, 0)},
      {"version de 33 bits", R"(["reglas_propias", 4294967296])", std::nullopt},
      {"repetidas, vacías y relativas",
       R"({"quorvane": "reglas_propias", "version": 1, "ignorar": ["C:\\Datos", "c:\\datos\\", "", "Datos"]})",
       std::make_pair(1, 2)},
      {"cachés",
       R"({"quorvane": "reglas_propias", "version": 1, "limpiar_semanal": [)" + cache + R"(, "C:\\no-es-cache"]})",
       std::make_pair(1, 1)},
  };
  for (const auto& k : casos) {
    // Each case starts from empty lists, so an entry of an earlier case cannot turn a later one
    // into a repeat.
    ajustes.set({});
    auto r = reglas::importar_reglas_propias(c, k.texto);
    if (!k.cuentas) {
      EXPECT_EQ(r.error, "El archivo no es de reglas de Quorvane.") << k.nombre;
      continue;
    }
    ASSERT_TRUE(r.ok) << k.nombre << ": " << r.error;
    EXPECT_EQ(r.valor["agregadas"], k.cuentas->first) << k.nombre;
    EXPECT_EQ(r.valor["omitidas"], k.cuentas->second) << k.nombre;
  }
  ajustes.set({});
  EXPECT_FALSE(reglas::importar_reglas_propias(c, std::string(2'000'001, ' ')).ok);
  std::string seis_mil = R"({"quorvane": "reglas_propias", "version": 1, "ignorar": [)";
  for (int i = 0; i < 6000; ++i) seis_mil += (i ? ",\"x" : "\"x") + std::to_string(i) + "\"";
  auto r = reglas::importar_reglas_propias(c, seis_mil + "]}");
  // None of the 6000 relative names can be added, yet only 5000 are reported as omitted: the
  // entries beyond that number are not counted.
  EXPECT_EQ(r.valor["omitidas"], 5000);
}

TEST(OrdenListas, PorMinusculasEstable) {
  std::vector<std::string> l{"b", "Á", "a", "A"};
  reglas::ordenar_lista(l);
  // "a" stays ahead of "A" because they are equal in lower case and the sort is stable. "Á" goes
  // last because its UTF-8 bytes are above every ASCII letter.
  EXPECT_EQ(l, (std::vector<std::string>{"a", "A", "b", "Á"}));
}

}  // namespace
