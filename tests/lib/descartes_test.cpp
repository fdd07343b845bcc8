// descartados.json: both forms read, the one layout written.
#include "lib/descartes.h"

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace {

using Mapa = lib::PostponedMap;
constexpr std::uint64_t AHORA = 1700000000;
// The largest 64-bit value, used as the date of an entry that does not expire. The list form has
// no dates, so each of its entries gets this one.
constexpr std::uint64_t SIEMPRE = 18446744073709551615ull;

class Descartes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is fixed because it decides both which entries have expired and the number in the
    // name of a file kept aside.
    win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(AHORA)); });
  }
  void TearDown() override {
    win::set_wall_clock_for_test({});
    win::pruebas::limpiar_fallos();
  }
  prueba::CarpetaTemporal carpeta;
};

// Damage is treated at two levels. A bad date in an object drops that entry and keeps the others,
// while a wrong element in a list, or text that does not parse, makes the whole file damaged and
// yields an empty map. An empty or blank file is not damage.
TEST_F(Descartes, ReadTable) {
  struct Caso {
    const char* nombre;
    std::string texto;
    Mapa esperado;
    bool apartado;
  };
  // An entry lasts while its date is later than the clock: at 1700000000, the date 1700000000 is
  // already dropped and 1700000001 is kept.
  const std::vector<Caso> casos = {
      {"object",
       R"({"r|C:\\a": 1800000000, "r|C:\\b": 4102444800})",
       {{"r|C:\\a", 1800000000}, {"r|C:\\b", 4102444800}},
       false},
      {"earlier list form: for ever",
       R"([ "r|C:\\a", "otra|Papelera de reciclaje" ])",
       {{"r|C:\\a", SIEMPRE}, {"otra|Papelera de reciclaje", SIEMPRE}},
       false},
      {"empty object", "{}", {}, false},
      {"empty file", "", {}, false},
      {"blanks", " \r\n\t", {}, false},
      {"repeated key: the last wins", R"({"k": 1800000000, "k": 1900000000})", {{"k", 1900000000}}, false},
      {"a negative member alone is dropped", R"({"a": -1, "b": 1800000000})", {{"b", 1800000000}}, false},
      {"2^64 and a fraction dropped",
       R"({"a": 18446744073709551616, "b": 1.0, "c": 18446744073709551615})",
       {{"c", SIEMPRE}},
       false},
      {"expiry: this second goes, the next stays",
       R"({"ya": 1700000000, "luego": 1700000001, "antes": 5})",
       {{"luego", 1700000001}},
       false},
      {"list with a number", R"(["a", 1])", {}, true},
      {"truncated", R"({"a": 1800000000)", {}, true},
      {"trailing text", "{} x", {}, true},
      {"a bare number", "7", {}, true},
      {"invalid UTF-8", "{\"\xC3\x28\": 1800000000}", {}, true},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Removes what the previous row left, including a file kept aside, because the checks below
    // compare the full list of names.
    for (const auto& n : carpeta.nombres()) win::DeleteFileW(carpeta.en(n));
    carpeta.escribir("descartados.json", c.texto);
    EXPECT_EQ(lib::load_dismissed_suggestions(carpeta.en("descartados.json")), c.esperado);
    if (c.apartado) {
      // The damaged file is renamed, not copied: its old name is gone, and the new one ends in the
      // clock's seconds.
      EXPECT_EQ(carpeta.nombres(), std::vector<std::string>{"descartados.bak-1700000000"});
      EXPECT_EQ(carpeta.leer("descartados.bak-1700000000"), c.texto);
    } else {
      EXPECT_EQ(carpeta.nombres(), std::vector<std::string>{"descartados.json"});
    }
  }
  EXPECT_TRUE(lib::load_dismissed_suggestions(carpeta.en("no-esta.json")).empty());
}

TEST_F(Descartes, WrittenLayoutAndReadBack) {
  EXPECT_EQ(lib::format_postponed_file({}), "{}");
  // The second entry expired long ago, with date 0, and is written all the same. Expired entries
  // are dropped when the file is read, not when it is written, hence the map without it below.
  const Mapa m = {{"repetidos|C:\\Fotos\\año \"1\".jpg", 4102444800}, {"vacias|D:\\x", 0}};
  EXPECT_EQ(lib::format_postponed_file(m),
            "{\n  \"repetidos|C:\\\\Fotos\\\\año \\\"1\\\".jpg\": 4102444800,\n  \"vacias|D:\\\\x\": 0\n}");
  // The folder "datos" does not exist yet; the write has to create it.
  ASSERT_EQ(lib::write_postponed_file(carpeta.en("datos\\descartados.json"), m), win::kErrorSuccess);
  Mapa vigentes = m;
  vigentes.erase("vacias|D:\\x");  // expired at the read
  EXPECT_EQ(lib::load_dismissed_suggestions(carpeta.en("datos\\descartados.json")), vigentes);

  // A failed write keeps the old file.
  const auto antes = carpeta.leer("datos\\descartados.json");
  // The first call of this operation fails, so the write stops before the new content replaces the
  // old file.
  win::pruebas::fallar_en(win::pruebas::Operacion::vaciar, 1, win::kErrorDiskFull);
  EXPECT_NE(lib::write_postponed_file(carpeta.en("datos\\descartados.json"), {{"x", 1}}), win::kErrorSuccess);
  EXPECT_EQ(carpeta.leer("datos\\descartados.json"), antes);
}

}  // namespace
