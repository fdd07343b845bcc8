#include "juegos/vdf.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/unidad_de_prueba.h"

namespace {

using nlohmann::json;

// The tree as nested [key, value] pairs, as the oracle writes it.
json arbol(const juegos::VdfValue& v) {
  if (!v.es_bloque()) return std::string(v.texto());
  json r = json::array();
  for (const auto& e : v.bloque()) r.push_back({std::string(e.key), arbol(e.value)});
  return r;
}
json leer(std::string_view t) { return arbol(juegos::parse_vdf(std::string(t)).raiz()); }

TEST(Vdf, ReadsTheFormAsItIsWrittenAndDropsWhatItCannotRecognise) {
  std::string hondo, cierres;
  for (int i = 0; i < 70; ++i) {
    hondo += "\"n" + std::to_string(i) + "\" {";
    cierres += "}";
  }
  // Levels 0..64 are kept; n64's block is the first one read deeper than 64.
  json esperado_hondo = json::array();
  for (int i = 64; i >= 0; --i) esperado_hondo = json::array({{"n" + std::to_string(i), esperado_hondo}});
  esperado_hondo.push_back({"despues", "1"});
  const std::pair<std::string, json> casos[] = {
      {"\xEF\xBB\xBF\xEF\xBB\xBF\"a\" \"b\"", json::array({{"a", "b"}})},
      {"\"a\" \"b\" \"c\"", json::array({{"a", "b"}})},
      {"\"x\" { \"a\" \"1\" \"k\" } \"y\" \"2\"", json::array({{"x", json::array({{"a", "1"}})}, {"y", "2"}})},
      {R"("p" "C:\\Games\nx\"q")", json::array({{"p", "C:\\Games\\nx\"q"}})},
      {"\"a\" \"b\" [$WIN32]\n\"c\" \"[$X]\"", json::array({{"a", "b"}, {"c", "[$X]"}})},
      {"\"a\" \"b\" // nota\nbare//no \"v\"", json::array({{"a", "b"}, {"bare//no", "v"}})},
      {"\"a\" \"1\" } \"b\" \"2\"", json::array({{"a", "1"}, {"b", "2"}})},
      {hondo + "\"fondo\" \"1\"" + cierres + "\"despues\" \"1\"", esperado_hondo},
      {"\"x\" { \"a\" \"1\" \"y\" { \"b\" \"2\"",
       json::array({{"x", json::array({{"a", "1"}, {"y", json::array({{"b", "2"}})}})}})},
      {"{ \"a\" \"1\" } \"b\" \"2\"", json::array({{"b", "2"}})},
      {"\"a\" \"sin cierre", json::array({{"a", "sin cierre"}})},
      {"\"solo\"", json::array()},
  };
  for (const auto& [t, esperado] : casos) EXPECT_EQ(leer(t), esperado) << t;
  // A vertical tab is no separator: "c\vd" is one bare key without a value.
  EXPECT_EQ(leer("c\vd \"v\""), json::array({{"c\vd", "v"}}));
}

TEST(Vdf, LookupsTakeTheFirstMatchIgnoringAsciiCase) {
  const auto d = juegos::parse_vdf(R"("K" { "x" "1" } "k" "texto" "n" " 42 " "cero" "0" "mas" "+7" "menos" "-1"
      "letra" "4a" "vacio" "" "grande" "18446744073709551616" "max" "18446744073709551615")");
  const auto& v = d.raiz();
  ASSERT_NE(juegos::vdf_block(v, "k"), nullptr);
  EXPECT_EQ(juegos::vdf_text(v, "k"), std::nullopt);  // the first "k" is a block
  const std::pair<const char*, std::optional<std::uint64_t>> numeros[] = {{"N", 42},
                                                                          {"cero", std::nullopt},
                                                                          {"mas", 7},
                                                                          {"menos", std::nullopt},
                                                                          {"letra", std::nullopt},
                                                                          {"vacio", std::nullopt},
                                                                          {"grande", std::nullopt},
                                                                          {"max", 18446744073709551615ULL},
                                                                          {"falta", std::nullopt}};
  for (const auto& [k, n] : numeros) EXPECT_EQ(juegos::vdf_number(v, k), n) << k;
  const auto b =
      juegos::parse_vdf(R"("libraryfolders" { "0" { "path" " C:\\Steam " } "1" "D:\\Juegos" "2" { "label" "x" }
      "x" { "path" "E:\\No" } "3" { "path" { } } "4" " " "5" { "PATH" "F:\\Sí" } })");
  EXPECT_EQ(juegos::vdf_library_paths(*juegos::vdf_block(b.raiz(), "libraryfolders")),
            (std::vector<std::string>{"C:\\Steam", "D:\\Juegos", "F:\\Sí"}));
  const std::pair<const char*, std::optional<std::uint64_t>> ids[] = {{" 0730 ", 730},
                                                                      {"0", 0},
                                                                      {"123456789012", 123456789012ULL},
                                                                      {"1234567890123", std::nullopt},
                                                                      {"+1", std::nullopt},
                                                                      {"12a", std::nullopt},
                                                                      {"", std::nullopt},
                                                                      {" ", std::nullopt}};
  for (const auto& [t, n] : ids) EXPECT_EQ(juegos::parse_store_id(t), n) << t;
}

// The tree points into the text it was handed: documents moved about (texts
// short enough to live inside their string among them) keep every key and
// value, and a value whose escapes were undone leaves the next tokens whole.
TEST(Vdf, TheTreeStaysWholeWhenItsDocumentMoves) {
  std::vector<juegos::VdfDocumento> docs;
  for (int i = 0; i < 40; ++i) docs.push_back(juegos::parse_vdf("\"k\" \"" + std::to_string(i) + "\""));
  for (int i = 0; i < 40; ++i) EXPECT_EQ(juegos::vdf_text(docs[i].raiz(), "k"), std::to_string(i)) << i;
  auto d = juegos::parse_vdf(R"("a\"b" "c\\d\"" "e" { "f" "\"" } "g" "h")");
  const auto movido = std::move(d);
  EXPECT_EQ(arbol(movido.raiz()), json::array({{"a\"b", "c\\d\""}, {"e", json::array({{"f", "\""}})}, {"g", "h"}}));
}

// 2,000 documents of the three shapes written by python3-vdf's dump and
// mutated: where no intended difference was brought in, both readers give
// the same tree; the intended ones differ as listed.
TEST(Vdf, AgreesWithPythonVdfOnTwoThousandMutatedDocuments) {
  prueba::UnidadDePrueba t;
  const std::string carpeta = t.h();
  const std::string orden =
      "/usr/bin/python3 '" QUORVANE_SOURCE_DIR "/tests/juegos/oraculo_vdf.py' '" + carpeta + "' 2000";
  ASSERT_EQ(::system(orden.c_str()), 0);
  std::map<std::string, int> cuenta, distintas;
  for (int n = 0; n < 2000; ++n) {
    char base[16];
    std::snprintf(base, sizeof base, "/%04d", n);
    std::ifstream fv(carpeta + base + ".vdf", std::ios::binary), fj(carpeta + base + ".json");
    const std::string texto((std::istreambuf_iterator<char>(fv)), {});
    const json o = json::parse(fj);
    const std::string clase = o["clase"];
    ++cuenta[clase];
    const json nuestro = leer(texto);
    if (clase == "igual") {
      EXPECT_EQ(nuestro, o["arbol"]) << base;
    } else if (nuestro != o["arbol"]) {
      ++distintas[clase];
    }
  }
  // Every kind occurs, and each intended difference shows.
  for (const char* k : {"igual", "escape", "profundidad", "llave_suelta"}) EXPECT_GT(cuenta[k], 0) << k;
  EXPECT_EQ(distintas["escape"], cuenta["escape"]);
  EXPECT_EQ(distintas["profundidad"], cuenta["profundidad"]);
  EXPECT_EQ(distintas["llave_suelta"], cuenta["llave_suelta"]);  // python refuses it, we keep both entries
}

}  // namespace
