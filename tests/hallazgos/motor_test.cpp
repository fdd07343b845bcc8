/*
 * Runs build_findings over whole inputs and translate_findings over a list made by hand. An empty
 * input pins the order of the trace lines on stderr and the single progress phase, and a small
 * fixture pins the serialized findings. The translation test then checks how Spanish texts are
 * recognised and rewritten in English and Portuguese. Tracing is switched by an environment
 * variable and the language by a global setting, so both must be put back after each test.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "corrida/registros_json.h"
#include <fstream>

#include "hallazgos/cargar.h"
#include "hallazgos/entrada.h"
#include "hallazgos/motor.h"
#include "hallazgos/pasos.h"
#include "idioma/idioma.h"
#include "reglas/detalles.h"
#include "win/entorno.h"

namespace {

using prueba::archivo;
using prueba::item;

// The cleanup lives in TearDown because it also runs when an ASSERT leaves a test early; otherwise
// a traced run or a foreign language would leak into the next test.
struct Motor : ::testing::Test {
  void TearDown() override {
    win::SetEnvironmentVariableW("QUORVANE_TRAZA", std::nullopt);
    idioma::set_language("es");
  }
};

TEST_F(Motor, EmptyAnalysisTracesEveryStepAndSetsOnlyArmando) {
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", "");
  prueba::Entrada e;
  testing::internal::CaptureStderr();
  const auto lista = hallazgos::build_findings(e.input());
  const std::string salida = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(lista.empty());
  // Times vary between runs, so only their shape is checked: digits, a point, two decimals and an
  // s, as in 0.03s.
  const std::string s = "\\d+\\.\\d\\ds\n";
  const RE2 esperado("\\[quorvane\\] armar: carpetas " + s + "\\[quorvane\\] armar: restos " + s +
                     "\\[quorvane\\] armar: modelos de IA " + s + "\\[quorvane\\] armar: sistema y contenedores " + s +
                     "\\[quorvane\\] armar: archivos y versiones " + s +
                     "\\[quorvane\\] repetidos\\.\\.\\. \\(0 candidatos\\)\n"
                     "\\[quorvane\\] armar: repetidos comparados \\(0 MB leídos\\) " +
                     s + "\\[quorvane\\] armar: repetidos y fotos " + s +
                     "\\[quorvane\\] armar: nube, viejos, vacías y comprimir " + s +
                     "\\[quorvane\\] papelera\\.\\.\\.\n\\[quorvane\\] papelera lista\n"
                     "\\[quorvane\\] armar: carpetas frías " +
                     s + "\\[quorvane\\] armar: papelera " + s + "\\[quorvane\\] armar: qué es cada archivo " + s +
                     "\\[quorvane\\] armar: listo " + s);
  // FullMatch anchors both ends, so an extra, missing or reordered trace line fails the test.
  EXPECT_TRUE(RE2::FullMatch(salida, esperado)) << salida;
  std::vector<std::string> fases;
  for (const auto& f : e.progreso->phase_starts.copy()) fases.push_back(f.codigo);
  EXPECT_EQ(fases, std::vector<std::string>{"armando"});

  win::SetEnvironmentVariableW("QUORVANE_TRAZA", std::nullopt);
  testing::internal::CaptureStderr();
  hallazgos::build_findings(e.input());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A small analysis end to end: written form checked against JSON written by
// hand. In the fixture, the folder of the versions' kept copies is also an old
// system file: the kept copies inside it drop that item.
TEST_F(Motor, GoldenFindingsList) {
  const prueba::Entrada e = prueba::cargar_entrada("pequeno.json");
  const auto lista = hallazgos::build_findings(e.input());
  nlohmann::ordered_json j = nlohmann::ordered_json::array();
  // The findings are appended in the order build_findings returns them, so that order is part of
  // what the golden file checks.
  for (const auto& h : lista) j.push_back(corrida::serialize_finding(h));
  // Looks up the detail text by rule id in the table the program itself uses, so rewording a
  // detail does not call for a new golden file. An unknown id gives an empty string.
  const auto detalle = [](const std::string& id) {
    for (const auto& d : reglas::finding_kind_details())
      if (d.id == id) return std::string(d.detalle);
    return std::string();
  };
  std::ifstream f(std::string(QUORVANE_FIXTURES) + "/hallazgos/pequeno_esperado.json");
  auto esperado = nlohmann::ordered_json::parse(f);
  ASSERT_EQ(esperado.size(), 2u);
  for (auto& h : esperado) h["detalle"] = detalle(h["regla"].get<std::string>());
  // ordered_json keeps the keys in insertion order, so the comparison of the dumps covers key
  // order as well as values.
  EXPECT_EQ(j.dump(1), esperado.dump(1));
}

TEST_F(Motor, TranslationInEnglishAndPortuguese) {
  // A new list is built on each call because translate_findings changes its argument in place; a
  // reused one would reach the second language already translated.
  const auto lista = [] {
    std::vector<corrida::Hallazgo> v;
    corrida::Hallazgo h;
    h.regla = "viejos_sistema";
    h.titulo = "Carpetas vacías";
    // Two known sentences joined by a space: each must be translated on its own, and the disk name
    // and the free size carried over unchanged.
    h.explicacion = "Carpetas vacías El disco con más espacio libre es D: (Datos), con 50 GB libres.";
    h.boton = "Borrar carpetas vacías";
    h.grupo = "Archivos";
    h.contexto = "En OneDrive";
    // The notes mix fixed texts with patterns whose path, name or count must survive. "1 archivos"
    // has to become the singular "1 file", and the last note matches nothing and must stay in
    // Spanish.
    const char* notas[] = {"vacía",
                           "Mismo contenido que C:\\a",
                           "Mismo nombre y tamaño que C:\\b",
                           "Parecida a C:\\c",
                           "Igual a llama3",
                           "1234 archivos",
                           "7 elementos",
                           "1 archivos",
                           "1 elementos",
                           "Hay 3 versiones de \"informe.docx\"; se conservan las 2 más nuevas",
                           "Nota sin par"};
    for (const char* n : notas) {
      auto i = item("C:\\x", 1);
      i.nota = n;
      h.items.push_back(i);
    }
    h.pospuestos.push_back(item("Papelera de reciclaje", 1));
    v.push_back(h);
    return v;
  };
  struct Caso {
    const char* idioma;
    std::vector<std::string> notas;
    const char* explicacion;
    const char* contexto;
    const char* boton;
  };
  const Caso casos[] = {
      {"en",
       {"empty", "Same content as C:\\a", "Same name and size as C:\\b", "Similar to C:\\c", "Same as llama3",
        "1234 files", "7 items", "1 file", "1 item", "3 versions of \"informe.docx\"; the 2 newest are kept",
        "Nota sin par"},
       "Empty folders The disk with the most free space is D: (Datos), with 50 GB free.",
       "In OneDrive",
       "Delete empty folders"},
      {"pt",
       {"vazia", "Mesmo conteúdo que C:\\a", "Mesmo nome e tamanho que C:\\b", "Parecida com C:\\c", "Igual a llama3",
        "1234 arquivos", "7 itens", "1 arquivo", "1 item",
        "Há 3 versões de \"informe.docx\"; as 2 mais novas são mantidas", "Nota sin par"},
       "Pastas vazias O disco com mais espaço livre é D: (Datos), com 50 GB livres.",
       "Em OneDrive",
       "Apagar pastas vazias"},
  };
  for (const auto& c : casos) {
    idioma::set_language(c.idioma);
    auto v = lista();
    hallazgos::translate_findings(v);
    std::vector<std::string> notas;
    for (const auto& i : v[0].items) notas.push_back(*i.nota);
    EXPECT_EQ(notas, c.notas) << c.idioma;
    EXPECT_EQ(v[0].explicacion, c.explicacion);
    EXPECT_EQ(v[0].contexto, c.contexto);
    EXPECT_EQ(v[0].boton, c.boton);
    // The recycle bin's item holds a display name in ruta, so it is translated, whereas the real
    // path C:\x checked next must stay as it is.
    EXPECT_NE(v[0].pospuestos[0].ruta, "Papelera de reciclaje") << c.idioma;
    EXPECT_EQ(v[0].items[0].ruta, "C:\\x");
  }
  idioma::set_language("es");
  // Spanish is the language the findings are built in, so translating into it must change nothing.
  auto v = lista();
  hallazgos::translate_findings(v);
  EXPECT_EQ(v, lista());
}

}  // namespace
