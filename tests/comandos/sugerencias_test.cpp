// The commands that change only the held analysis, on hand-made findings.
#include "comandos/sugerencias.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "comandos/estado.h"
#include "fixtures/acciones.h"
#include "fixtures/carpeta_temporal.h"
#include "hallazgos/pasos.h"
#include "idioma/idioma.h"
#include "lib/descartes.h"
#include "win/rutas.h"
#include "comun/archivos_host.h"

namespace {

using comandos::Hallazgo;
using comandos::Item;
using comandos::Resumen;

Item item(std::string ruta, std::uint64_t bytes, std::uint64_t local,
          std::optional<std::string> original = std::nullopt) {
  Item i;
  i.ruta = std::move(ruta);
  i.bytes = bytes;
  i.local = local;
  i.original = std::move(original);
  if (i.original) i.nota = "Mismo contenido que " + *i.original;
  return i;
}

std::vector<std::string> rutas(const std::vector<Item>& l) {
  std::vector<std::string> r;
  for (const auto& i : l) r.push_back(i.ruta);
  return r;
}

class Sugerencias : public ::testing::Test {
 protected:
  Sugerencias() : e(d.en("datos")) {}
  void TearDown() override { idioma::set_language("es"); }
  void hold(std::vector<Hallazgo> l) {
    Resumen r;
    r.hallazgos = std::move(l);
    e.resumen_actual.set(std::move(r));
  }
  Hallazgo held(std::size_t i) { return (*e.resumen_actual.lock())->hallazgos.at(i); }
  std::string archivo() {
    return win::read_file_bytes(lib::join_path(e.carpeta_datos, "descartados.json")).valor_o("<ninguno>");
  }

  prueba::CarpetaTemporal d;
  comandos::Estado e;
};

Hallazgo grandes() {
  Hallazgo h;
  h.id = "h1";
  h.regla = "grandes";
  h.items = {item("C:\\a", 10, 1), item("C:\\b", 20, 2), item("C:\\c", 30, 3)};
  h.bytes = 60;
  h.local = 6;
  return h;
}

TEST_F(Sugerencias, DescartarMovesItemsAsideAndWritesTheMap) {
  hold({grandes()});
  auto r = comandos::descartar(e, "h1", {"C:\\c", "C:\\a", "C:\\A", "C:\\b\\", "C:\\nada"}, 4102444800);
  ASSERT_TRUE(r.ok);
  const Hallazgo h = held(0);
  EXPECT_EQ(rutas(h.items), std::vector<std::string>{"C:\\b"});
  EXPECT_EQ(rutas(h.pospuestos), (std::vector<std::string>{"C:\\a", "C:\\c"}));  // in the items' order
  EXPECT_EQ(h.pospuestos[0].hasta, 4102444800u);
  EXPECT_EQ(h.bytes, 20u);
  EXPECT_EQ(h.local, 2u);
  EXPECT_EQ(r.valor["bytes"], 20u);
  EXPECT_EQ(r.valor["pospuestos"][1]["hasta"], 4102444800u);
  EXPECT_EQ(archivo(), "{\n  \"grandes|C:\\\\a\": 4102444800,\n  \"grandes|C:\\\\c\": 4102444800\n}");
  EXPECT_EQ(*e.descartes.lock(), (lib::PostponedMap{{"grandes|C:\\a", 4102444800}, {"grandes|C:\\c", 4102444800}}));

  // Back in: re-sorted by local, largest first; the map and the file follow.
  r = comandos::reincluir(e, "h1", {"C:\\a", "C:\\c"});
  ASSERT_TRUE(r.ok);
  const Hallazgo de_vuelta = held(0);
  EXPECT_EQ(rutas(de_vuelta.items), (std::vector<std::string>{"C:\\c", "C:\\b", "C:\\a"}));
  EXPECT_TRUE(de_vuelta.pospuestos.empty());
  EXPECT_FALSE(de_vuelta.items[0].hasta);
  EXPECT_EQ(de_vuelta.bytes, 60u);
  EXPECT_EQ(archivo(), "{}");
}

TEST_F(Sugerencias, ReincluirKeepsTheOrderOfEqualSizesAndTakesBackUnknownKeys) {
  Hallazgo h = grandes();
  h.items = {item("C:\\x", 5, 5), item("C:\\y", 5, 5)};
  Item aparte = item("C:\\z", 5, 5);
  aparte.hasta = 10;  // postponed by an earlier run, no longer in the map
  h.pospuestos = {aparte};
  hold({h});
  ASSERT_TRUE(comandos::reincluir(e, "h1", {"C:\\z"}).ok);
  EXPECT_EQ(rutas(held(0).items), (std::vector<std::string>{"C:\\x", "C:\\y", "C:\\z"}));
  EXPECT_EQ(held(0).bytes, 15u);
}

TEST_F(Sugerencias, NothingHeldOrAnUnknownIdAnswersNullAndWritesNothing) {
  auto r = comandos::descartar(e, "h1", {"C:\\a"}, 1);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.valor.is_null());
  hold({grandes()});
  EXPECT_TRUE(comandos::descartar(e, "otro", {"C:\\a"}, 1).valor.is_null());
  EXPECT_TRUE(comandos::reincluir(e, "otro", {"C:\\a"}).valor.is_null());
  EXPECT_EQ(archivo(), "<ninguno>");
  // An empty list still rewrites the file and answers the finding.
  auto vacio = comandos::descartar(e, "h1", {}, 1);
  EXPECT_EQ(vacio.valor["items"].size(), 3u);
  EXPECT_EQ(archivo(), "{}");
}

TEST_F(Sugerencias, ALabelItemIsKeyedByItsSpanishLabel) {
  const auto [es, en] = idioma::builtin_english_pairs()[0];
  idioma::set_language("en");
  Hallazgo h = grandes();
  h.items.push_back(item(std::string(en), 1, 1));
  hold({h});
  ASSERT_TRUE(comandos::descartar(e, "h1", {std::string(en)}, 4102444800).ok);
  // The findings run looks postponed items up by "<regla>|<ruta>" before translating.
  EXPECT_EQ(e.descartes.lock()->count("grandes|" + std::string(es)), 1u);
  EXPECT_EQ(comandos::postponement_key("r", "C:\\Papelera"), "r|C:\\Papelera");
  ASSERT_TRUE(comandos::reincluir(e, "h1", {std::string(en)}).ok);
  EXPECT_TRUE(e.descartes.lock()->empty());
}

// The next analysis holds back what was postponed, byte for byte: a label
// item in English too, and not the same path in other letters or with a
// trailing backslash.
TEST_F(Sugerencias, TheNextAnalysisHoldsThePostponedItemsBack) {
  const auto [es, en] = idioma::builtin_english_pairs()[0];
  idioma::set_language("en");
  Hallazgo h = grandes();
  h.items.push_back(item(std::string(en), 1, 1));
  hold({h});
  ASSERT_TRUE(comandos::descartar(e, "h1", {std::string(en), "C:\\a"}, 4102444800).ok);

  Hallazgo nuevo = grandes();  // as the run builds it, in Spanish
  nuevo.items = {item(std::string(es), 1, 1), item("C:\\A", 10, 1), item("C:\\a\\", 10, 1)};
  std::vector<Hallazgo> lista = {nuevo};
  hallazgos::CopiasConservadas conservadas;
  hallazgos::final_assembly(lista, conservadas, e.descartes.copy(), {}, 1700000000);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(rutas(lista[0].pospuestos), std::vector<std::string>{std::string(es)});
  EXPECT_EQ(rutas(lista[0].items), (std::vector<std::string>{"C:\\A", "C:\\a\\"}));
  // The path as postponed is held back.
  lista = {nuevo};
  lista[0].items[1].ruta = "C:\\a";
  hallazgos::final_assembly(lista, conservadas, e.descartes.copy(), {}, 1700000000);
  EXPECT_EQ(rutas(lista[0].pospuestos), (std::vector<std::string>{std::string(es), "C:\\a"}));
}

// A kept copy A with copies B and C, and another group (Y kept, X offered).
class Conservada : public Sugerencias {
 protected:
  void SetUp() override {
    d.escribir("A", std::string(1234, 'a'));
    const auto host_a = win::host_path(A()).value_or("");
    ASSERT_EQ(::prueba::poner_escrito(host_a, 1650000000), true);
    Hallazgo h;
    h.id = "rep";
    h.regla = "repetidos";
    h.items = {item("C:\\B", 1000, 1000, A()), item("C:\\X", 7, 7, "C:\\Y"), item("C:\\C", 1000, 900, A())};
    Hallazgo otra = h;
    otra.id = "otra";
    otra.regla = "grandes";
    hold({otra, h});
  }
  std::string A() { return d.en("A"); }
};

TEST_F(Conservada, ChoosingBKeepsItAndOffersAInstead) {
  auto r = comandos::elegir_conservada(e, "rep", A(), "C:\\B");
  ASSERT_TRUE(r.ok) << r.error;
  const Hallazgo h = held(1);
  ASSERT_EQ(rutas(h.items), (std::vector<std::string>{"C:\\X", "C:\\C", A()}));
  EXPECT_EQ(h.items[0].original, "C:\\Y");
  EXPECT_EQ(h.items[0].nota, "Mismo contenido que C:\\Y");
  EXPECT_EQ(h.items[1].original, "C:\\B");
  EXPECT_EQ(h.items[1].nota, "Mismo contenido que C:\\B");
  const Item& a = h.items[2];
  EXPECT_EQ(a.bytes, 1234u);
  EXPECT_EQ(a.local, 1234u);
  EXPECT_EQ(a.modificado, 1650000000u);
  EXPECT_EQ(a.original, "C:\\B");
  EXPECT_EQ(a.nota, "Mismo contenido que C:\\B");
  EXPECT_FALSE(a.hasta);
  EXPECT_EQ(h.bytes, 7u + 1000 + 1234);
  EXPECT_EQ(h.local, 7u + 900 + 1234);
  EXPECT_EQ(r.valor["items"][2]["ruta"], A());
  EXPECT_EQ(held(0).items.size(), 3u);  // the other finding is untouched
  EXPECT_EQ(archivo(), "<ninguno>");
}

// A kept copy whose file has another name frees nothing when sent to the
// bin: choosing B keeps B and A is not offered.
TEST_F(Conservada, AKeptCopyWithAnotherNameIsNotOfferedInstead) {
  const auto host_a = win::host_path(A()).value_or("");
  ASSERT_TRUE(::prueba::enlace_duro(host_a.c_str(), (host_a + "-otro").c_str()));
  auto r = comandos::elegir_conservada(e, "rep", A(), "C:\\B");
  ASSERT_TRUE(r.ok) << r.error;
  const Hallazgo h = held(1);
  EXPECT_EQ(rutas(h.items), (std::vector<std::string>{"C:\\X", "C:\\C"}));
  EXPECT_EQ(h.items[1].original, "C:\\B");
  EXPECT_EQ(h.local, 7u + 900);
}

TEST_F(Conservada, RefusalsLeaveTheFindingUnchanged) {
  const Hallazgo antes = held(1);
  struct Caso {
    const char* id;
    std::string actual, nueva;
    const char *es, *en;
  };
  const Caso casos[] = {
      {"otra", A(), "C:\\B", "Esa sugerencia ya no existe.", "That suggestion no longer exists."},
      {"rep", A(), "C:\\X", "Esa copia no es de este grupo.", "That copy isn't part of this group."},
      {"rep", A(), "c:\\b", "Esa copia no es de este grupo.", "That copy isn't part of this group."},
      {"rep", d.en("no-esta"), "C:\\B", "Esa copia no es de este grupo.", "That copy isn't part of this group."},
  };
  for (const char* lengua : {"es", "en"}) {
    idioma::set_language(lengua);
    for (const auto& c : casos) {
      auto r = comandos::elegir_conservada(e, c.id, c.actual, c.nueva);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, std::string(lengua) == "es" ? c.es : c.en) << c.id << " " << c.nueva;
    }
  }
  idioma::set_language("es");
  EXPECT_EQ(held(1), antes);
  // The kept copy removed from the disk after the analysis.
  ASSERT_EQ(win::DeleteFileW(A()), win::kErrorSuccess);
  auto r = comandos::elegir_conservada(e, "rep", A(), "C:\\B");
  EXPECT_EQ(r.error, "La copia que se conservaba ya no está.");
  EXPECT_EQ(held(1), antes);
  e.resumen_actual.set(std::nullopt);
  idioma::set_language("en");
  EXPECT_EQ(comandos::elegir_conservada(e, "rep", A(), "C:\\B").error, "No analysis has been run yet.");
}

TEST_F(Conservada, TheNoteIsWrittenInTheUsersLanguageAndSwappingBackRestores) {
  idioma::set_language("en");
  ASSERT_TRUE(comandos::elegir_conservada(e, "rep", A(), "C:\\B").ok);
  EXPECT_EQ(held(1).items[1].nota, "Same content as C:\\B");
  // B is gone from the disk: swapping back cannot measure it.
  EXPECT_EQ(comandos::elegir_conservada(e, "rep", "C:\\B", A()).error, "The copy that was being kept is gone.");
}

}  // namespace
