#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "idioma/idioma.h"
#include "interfaz/interfaz.h"

namespace {

std::string leer(const std::string& ruta) {
  std::ifstream in(ruta, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Interfaz, AnswersEachBuiltFileWholeAndNothingElse) {
  if (!interfaz::hay_interfaz()) GTEST_SKIP() << "this build carries no interface (QUORVANE_SIN_INTERFAZ=ON)";
  const std::string dist = std::string(QUORVANE_BIN_DIR) + "/../src/interfaz/dist/";
  for (const char* ruta : {"index.html", "tema.js", "logo.png", "fuentes/Geist-OFL.txt"}) {
    auto r = interfaz::leer_recurso(ruta);
    ASSERT_TRUE(r.has_value()) << ruta;
    EXPECT_EQ(*r, leer(dist + ruta)) << ruta;
  }
  auto pagina = interfaz::leer_recurso("index.html");
  EXPECT_NE(pagina->find("src=\"/tema.js\""), std::string::npos);
  for (const char* ruta : {"", "no-existe.js", "../index.html", "INDEX.HTML", "index.htm"}) {
    EXPECT_FALSE(interfaz::leer_recurso(ruta).has_value()) << ruta;
    EXPECT_FALSE(interfaz::recurso_comprimido(ruta).has_value()) << ruta;
  }
  // The stored bytes a browser that accepts br gets: a whole Brotli stream of the file.
  for (const char* ruta : {"index.html", "logo.png"}) {
    auto br = interfaz::recurso_comprimido(ruta);
    ASSERT_TRUE(br.has_value()) << ruta;
    const std::string esperado = leer(dist + ruta);
    std::string salida(esperado.size() + 64, '\0');
    std::size_t tam = salida.size();
    ASSERT_EQ(BrotliDecoderDecompress(br->size(), reinterpret_cast<const std::uint8_t*>(br->data()), &tam,
                                      reinterpret_cast<std::uint8_t*>(salida.data())),
              BROTLI_DECODER_RESULT_SUCCESS)
        << ruta;
    salida.resize(tam);
    EXPECT_EQ(salida, esperado) << ruta;
    EXPECT_LT(br->size(), esperado.size() + 16) << ruta;
  }
}

// A document's entries in its own order (keys ascend by code point).
using Pares = std::vector<std::pair<std::string, std::string>>;

Pares entradas_de(const std::string& documento) {
  Pares salida;
  const auto d = nlohmann::ordered_json::parse(documento);
  for (const auto& [k, v] : d.items()) salida.emplace_back(k, v.get<std::string>());
  return salida;
}

TEST(Interfaz, EachLanguageFileHoldsTheBackendsTableAndTheInterfacesEnglish) {
  if (!interfaz::hay_interfaz()) GTEST_SKIP() << "this build carries no interface (QUORVANE_SIN_INTERFAZ=ON)";
  const auto ingles = entradas_de(leer(std::string(QUORVANE_BIN_DIR) + "/../idioma/interfaz_en.json"));
  ASSERT_GT(ingles.size(), 1000u);
  for (const char* codigo : {"pt", "fr", "de", "it", "ja", "zh", "en"}) {
    auto archivo = interfaz::leer_recurso(std::string("idiomas/") + codigo + ".json");
    ASSERT_TRUE(archivo.has_value()) << codigo;
    const auto d = nlohmann::json::parse(*archivo);
    const bool es_ingles = std::string_view(codigo) == "en";
    EXPECT_EQ(d.size(), es_ingles ? 1u : 2u) << codigo;
    const auto propia = d.at(codigo).get<Pares>();
    EXPECT_EQ(propia, es_ingles ? ingles : entradas_de(std::string(idioma::embedded_document(codigo)))) << codigo;
    if (!es_ingles) {
      EXPECT_EQ(d.at("en").get<Pares>(), ingles) << codigo;
    }
  }
  // Spanish has no file: its texts are the keys themselves.
  EXPECT_FALSE(interfaz::leer_recurso("idiomas/es.json").has_value());
}

}  // namespace
