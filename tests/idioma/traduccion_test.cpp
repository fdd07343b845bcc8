#include <gtest/gtest.h>

#include <map>
#include <string>

#include "idioma/idioma.h"
#include "idioma/pruebas.h"

namespace idioma {
namespace {

const std::map<std::string, std::string, std::less<>> kFixture = {
    {"pt", R"({
 "Analizar": "Analisar",
 " GB libres.": " GB livres.",
 "Hace falta {0} libres en {letra} para la prueba.": "São necessários {0} livres em {letra} para o teste.",
 "Analizar {letra}": "Analisar {letra}",
 "Primera frase.": "Primeira frase.",
 "Segunda frase.": "Segunda frase traduzida.",
 "Mover a otro disco": "Mover para outro disco",
 "{a} archivos en la carpeta {b}": "{a} arquivos na pasta {b}",
 "{a} en la carpeta elegida {b}": "{a} na pasta escolhida {b}",
 "{ruta} no se pudo abrir por completo": "{ruta} não pôde ser aberto por completo",
 "Copiando {a} hacia el destino {b}": "Copiando {a} para o destino {b}",
 "Precio (aprox.) de {n} + $ [iva] ^ | ~ # & * ? \\ final": "Preço {n} traduzido",
 "Clave {sin cierre y {n} archivos sueltos": "Chave traduzida {n}"
})"},
    {"ja", R"({"Primera frase.": "最初の文。", "Segunda frase.": "二番目の文。"})"},
    {"zh", R"({"Primera frase.": "第一句。", "Segunda frase.": "第二句。"})"},
    {"de", R"({"Primera frase.": "Erster Satz.", "Segunda frase.": "Zweiter Satz."})"},
    {"en", R"({"Mover a otro disco": "Move to another drive", "Sin gemelo en inglés.": "No English twin."})"},
    {"fr", "{}"},
    {"it", R"({"Analizar": )"},  // truncated: an empty dictionary
};

class Traduccion : public ::testing::Test {
 protected:
  void SetUp() override {
    replace_document_source_for_tests([](std::string_view code) {
      auto it = kFixture.find(code);
      return it == kFixture.end() ? std::string() : it->second;
    });
    set_language("es");
  }
  void TearDown() override {
    replace_document_source_for_tests({});
    set_language("es");
  }
};

TEST_F(Traduccion, OnlyExactLowerCaseCodesSelectALanguage) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"en", "en"},  {"zh", "zh"},    {"pt", "pt"},
                                                                 {"EN", "es"},  {"es-ES", "es"}, {"", "es"},
                                                                 {"en ", "es"}, {"pt-BR", "es"}};
  for (auto [code, expected] : cases) {
    set_language("ja");
    set_language(code);
    EXPECT_EQ(current_language_code(), expected) << "code \"" << code << "\"";
  }
}

TEST_F(Traduccion, PortugueseLookupSteps) {
  set_language("pt");
  const std::string big_middle(2000 - std::string("Hace falta  libres en D: para la prueba.").size(), 'x');
  struct Caso {
    std::string es;
    std::string expected;
  } cases[] = {
      {"Analizar", "Analisar"},
      {"GB libres.", " GB livres."},  // stored with a leading space: kept
      {"Hace falta 3,5 GB libres en D: para la prueba.", "São necessários 3,5 GB livres em D: para o teste."},
      {"Analizar {letra}", "Analisar {letra}"},
      {"Analizar D:", "TWIN"},  // under 12 letters: not a template
      {"Primera frase. Segunda frase.", "Primeira frase. Segunda frase traduzida."},
      {"Primera frase.  Segunda frase. ", "Primeira frase. Segunda frase traduzida."},
      {"Primera frase. Tercera frase.", "TWIN"},  // half known: nothing is translated
      {"Segunda frase. Analizar D:", "TWIN"},
      // Most letters first: both templates match, the longer key wins.
      {"3 archivos en la carpeta Fotos", "3 arquivos na pasta Fotos"},
      {"C:\\datos no se pudo abrir por completo", "C:\\datos não pôde ser aberto por completo"},
      {"/datos no se pudo abrir por completo", "TWIN"},  // paths skip templates
      {"Hace falta " + big_middle + " libres en D: para la prueba.",
       "São necessários " + big_middle + " livres em D: para o teste."},
      {"Hace falta " + big_middle + "x libres en D: para la prueba.", "TWIN"},  // 2,001 bytes
      // A matched text is put in as it stands, never filled again.
      {"Copiando {b} hacia el destino X", "Copiando {b} para o destino X"},
      {"Precio (aprox.) de 7 + $ [iva] ^ | ~ # & * ? \\ final", "Preço 7 traduzido"},
      {"Precio (aprox.) de 7 + $ [iva] ^ | ~ # & * ? \\ finalX", "TWIN"},
      {"Clave {sin cierre y 4 archivos sueltos", "Chave traduzida 4"},
      {"Clave {sin cierrX y 4 archivos sueltos", "TWIN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_language_text(c.es, "TWIN"), c.expected) << c.es.substr(0, 60);
  }
}

TEST_F(Traduccion, SentencesJoinWithoutSpacesInJapaneseAndChinese) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"ja", "最初の文。二番目の文。"}, {"zh", "第一句。第二句。"}, {"de", "Erster Satz. Zweiter Satz."}};
  for (auto [code, expected] : cases) {
    set_language(code);
    EXPECT_EQ(pick_language_text("Primera frase. Segunda frase.", "First. Second."), expected) << code;
  }
}

TEST_F(Traduccion, ChoiceByLanguageAndFallbacks) {
  struct Caso {
    std::string_view lang;
    std::string (*call)();
    std::string_view expected;
  } cases[] = {
      {"es", [] { return pick_language_text("Analizar", "Analyze"); }, "Analizar"},
      {"en", [] { return pick_language_text("Analizar", "Analyze"); }, "Analyze"},
      {"en", [] { return pick_language_text("Analizar", ""); }, ""},  // the empty twin stands
      {"fr", [] { return pick_language_text("Analizar", "Analyze"); }, "Analyze"},
      {"it", [] { return pick_language_text("Analizar", "Analyze"); }, "Analyze"},  // broken document
      {"en", [] { return translate("Sin gemelo en inglés."); }, "No English twin."},
      {"en", [] { return translate("Sin gemelo en inglés.", ""); }, ""},
      {"en", [] { return translate("Desconocido"); }, "Desconocido"},
      {"fr", [] { return translate("Desconocido"); }, "Desconocido"},
      {"fr", [] { return translate("Desconocido", "Unknown"); }, "Unknown"},
      {"pt", [] { return translate("Analizar", "Analyze"); }, "Analisar"},
      {"en", [] { return translate_builtin("Mover a otro disco"); }, "Move to another disk"},
      {"en", [] { return translate_builtin("Sin gemelo en inglés."); }, "No English twin."},
      {"en", [] { return translate_builtin("Desconocido"); }, "Desconocido"},
      {"pt", [] { return translate_builtin("Mover a otro disco"); }, "Mover para outro disco"},
      {"fr", [] { return translate_builtin("Comprimir"); }, "Compress"},
      {"fr", [] { return translate_builtin("Desconocido"); }, "Desconocido"},
      {"es", [] { return translate_builtin("Mover a otro disco"); }, "Mover a otro disco"},
  };
  for (const auto& c : cases) {
    set_language(c.lang);
    EXPECT_EQ(c.call(), c.expected) << c.lang << " -> " << c.expected;
  }
}

TEST_F(Traduccion, PlaceholdersAreFilledOnceEach) {
  set_language("pt");
  EXPECT_EQ(fill_text_placeholders("Analizar {letra}", "Analyze {letra}", {{"letra", "D:"}}), "Analisar D:");
  set_language("es");
  EXPECT_EQ(fill_text_placeholders("Copiar {a} en {b} ({c})", "", {{"a", "{b}"}, {"b", "X"}, {"a", "no"}}),
            "Copiar {b} en X ({c})");
  EXPECT_EQ(fill_placeholders("{n}{n} {} {n-x} {n", {{"n", "7"}}), "77 {} {n-x} {n");
}

TEST_F(Traduccion, ShortSizeText) {
  struct Caso {
    std::uint64_t bytes;
    std::string_view lang, expected;
  } cases[] = {
      {0, "es", "0 MB"},
      {1048575, "en", "0 MB"},
      {1073741823, "es", "1023 MB"},
      {1073741824, "es", "1,0 GB"},
      {1073741824, "en", "1.0 GB"},
      {1610612736, "ja", "1.5 GB"},
      {1610612736, "de", "1,5 GB"},
      {1099511627776, "fr", "1024,0 GB"},  // no thousands separator
      {1127428915, "it", "1,0 GB"},        // just under 1.05
      {1127428916, "it", "1,1 GB"},
  };
  for (const auto& c : cases) {
    set_language(c.lang);
    EXPECT_EQ(format_size_gb_mb(c.bytes), c.expected) << c.bytes << " " << c.lang;
  }
}

TEST(Documentos, OnlyAnObjectOfTextsParses) {
  const std::pair<std::string_view, std::size_t> cases[] = {
      {R"({"a": "b", "c": "d"})", 2},
      {"{\r\n \"a\": \"b\"\r\n}\r\n", 1},
      {"", 0},
      {"[]", 0},
      {R"({"a": 1})", 0},
      {R"({"a": "b", "c": {"d": "e"}})", 0},
      {R"({"a": "b"} x)", 0},
      {R"({"a": "b")", 0},
  };
  for (auto [doc, size] : cases) EXPECT_EQ(parse_dictionary_document(doc).size(), size) << doc;
}

TEST(Documentos, SpanishAndUnknownCodesHaveNoDictionary) {
  EXPECT_EQ(language_dictionary("es"), nullptr);
  EXPECT_EQ(language_dictionary("ru"), nullptr);
  EXPECT_NE(language_dictionary("pt"), nullptr);
  EXPECT_EQ(dictionary_lookup("es", "Analizar"), std::nullopt);
}

}  // namespace
}  // namespace idioma
