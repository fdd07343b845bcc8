#include <gtest/gtest.h>
#include <unistd.h>

#include "captura.h"
#include "idioma/idioma.h"
#include "win/archivos.h"
#include "win/unidad_de_prueba.h"
#include "comun/archivos_host.h"

namespace {

// An analysis that writes a given result document; remembers what it got.
struct Analisis {
  std::string documento;  // "" writes nothing
  bool escribe = true;    // false: the analysis itself could not write
  std::vector<std::string> carpetas;
  std::string archivo;
  int llamadas = 0;
};

class Analizar : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    c.entorno.analisis = [this](const std::vector<std::string>& carpetas, const std::string& archivo) {
      ++a.llamadas;
      a.carpetas = carpetas;
      a.archivo = archivo;
      if (!a.documento.empty()) win::write_file_bytes(archivo, a.documento);
      return a.escribe;
    };
  }
  void TearDown() override { idioma::set_language("es"); }

  int correr(std::vector<std::string> args) {
    args.insert(args.begin(), "analizar");
    int r = c.correr(args);
    if (a.llamadas) {
      EXPECT_FALSE(win::path_exists(a.archivo)) << "the temporary result is always removed";
    }
    return r;
  }
  static std::string resultado(const nlohmann::json& hallazgos, nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json r = {{"archivos", 1234567},
                        {"carpetas", 89},
                        {"bytes", 3221225472ULL},
                        {"segundos", 2.25},
                        {"hallazgos", hallazgos}};
    r.update(extra);
    return nlohmann::json{{"resumen", r}, {"arbol", nlohmann::json::object()}}.dump();
  }
  static nlohmann::json hallazgo(std::uint64_t local, std::string riesgo, std::string titulo, int items) {
    return {{"local", local},
            {"riesgo", riesgo},
            {"titulo", titulo},
            {"bytes", local},
            {"items", std::vector<int>(items, 0)}};
  }

  prueba::UnidadDePrueba t;
  prueba::Captura c;
  Analisis a;
};

TEST_F(Analizar, ArgumentErrorsComeBeforeAnyAnalysis) {
  ::prueba::crear_carpeta(t.h("dir").c_str());
  t.escribir("archivo.txt", "x");
  struct Caso {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string falta_json = "quorvane: falta el archivo después de --json (o \"-\" para la salida estándar).\n";
  const std::string falta_carpeta = "quorvane: falta qué analizar: una carpeta o un disco. Mira \"quorvane ayuda\".\n";
  const std::vector<Caso> casos = {
      {{}, falta_carpeta},
      {{"--safe-only"}, falta_carpeta},
      {{"--json"}, falta_json},
      {{t.w("dir"), "--json", "--safe-only"}, falta_json},
      {{t.w("dir"), "--json", "--"}, falta_json},
      {{t.w("dir"), "--nada"}, "quorvane: opción desconocida: --nada. Mira \"quorvane ayuda\".\n"},
      {{"--x", "--json"}, "quorvane: opción desconocida: --x. Mira \"quorvane ayuda\".\n"},
      {{t.w("archivo.txt")}, "quorvane: no existe esa carpeta o disco: " + t.w("archivo.txt") + "\n"},
      {{t.w("no\\hay"), t.w("dir")}, "quorvane: no existe esa carpeta o disco: " + t.w("no\\hay") + "\n"},
      {{"Q:"}, "quorvane: no existe esa carpeta o disco: Q:\\\n"},
  };
  for (const auto& k : casos) {
    prueba::Captura v;
    v.entorno.analisis = c.entorno.analisis;
    std::vector<std::string> args = k.args;
    args.insert(args.begin(), "analizar");
    EXPECT_EQ(v.correr(args), 2) << (k.args.empty() ? "" : k.args[0]);
    EXPECT_EQ(v.errores, k.error);
    EXPECT_EQ(v.salida, "");
  }
  EXPECT_EQ(a.llamadas, 0);
}

TEST_F(Analizar, FoldersAreTidiedMadeAbsoluteAndKeptInOrder) {
  ::prueba::crear_carpeta(t.h("sub").c_str());
  a.documento = resultado(nlohmann::json::array());
  char antes[4096];
  ASSERT_TRUE(::getcwd(antes, sizeof antes));
  ASSERT_EQ(::chdir(t.h("sub").c_str()), 0);
  // -x is a folder name, not an option, and it does not exist.
  int r = correr({"-x"});
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c.errores, "quorvane: no existe esa carpeta o disco: " + t.w("sub\\-x") + "\n");
  c.errores.clear();
  EXPECT_EQ(correr({"  T:  ", ".", "..\\sub\\", "T:\\sub"}), 0);
  ASSERT_EQ(::chdir(antes), 0);
  const std::vector<std::string> esperadas = {"T:\\", t.w("sub"), t.w("sub\\"), t.w("sub")};
  EXPECT_EQ(a.carpetas, esperadas);
  std::string lista = "T:\\, " + t.w("sub") + ", " + t.w("sub\\") + ", " + t.w("sub");
  EXPECT_EQ(c.errores, "Analizando " + lista + "… (sólo se mira: no se toca nada)\n");
  EXPECT_NE(c.salida.find("Analizado: " + lista + "\n"), std::string::npos);
}

TEST_F(Analizar, ReportOfAResultWithoutSummary) {
  a.documento = R"({"arbol": {}})";
  EXPECT_EQ(correr({t.w()}), 0);
  EXPECT_EQ(c.salida,
            "Quorvane 1.0.0\n"
            "Analizado: T:\\\n"
            "0 archivos y 0 carpetas, 0 bytes en total, en 0,0 s\n"
            "\n"
            "Se puede liberar: 0 bytes\n"
            "No hay nada para sugerir.\n"
            "\n"
            "Para liberar espacio, abre Quorvane: la terminal sólo mira.\n");
}

TEST_F(Analizar, ReportLevelsTopTenAndUnmeasured) {
  nlohmann::json h = nlohmann::json::array();
  h.push_back(hallazgo(1ULL << 30, "seguro", "Temporales", 1));
  h.push_back(hallazgo(5ULL << 20, "revisar", "Descargas viejas", 0));
  h.push_back(hallazgo(5ULL << 20, "seguro", "Caché", 3));  // ties keep the summary's order
  h.push_back(hallazgo(2048, "otro", "Raro", 2));           // Cuidado in the list, no level line
  h.push_back("no es un objeto");                           // counts as an empty finding
  a.documento = resultado(h, {{"sin_medir", {"D:\\lento", 5, "E:\\"}}});
  EXPECT_EQ(correr({t.w()}), 0);
  EXPECT_EQ(c.salida,
            "Quorvane 1.0.0\n"
            "Analizado: T:\\\n"
            "1.234.567 archivos y 89 carpetas, 3,0 GB en total, en 2,2 s\n"
            "\n"
            "Se puede liberar: 1,0 GB\n"
            "  Sin riesgo         1,0 GB  (2 sugerencias)\n"
            "  Revisa antes         5 MB  (1 sugerencias)\n"
            "\n"
            "Las 10 sugerencias más grandes:\n"
            "   1.     1,0 GB  Sin riesgo     Temporales · 1 elemento\n"
            "   2.       5 MB  Revisa antes   Descargas viejas · 0 elementos\n"
            "   3.       5 MB  Sin riesgo     Caché · 3 elementos\n"
            "   4.       2 KB  Cuidado        Raro · 2 elementos\n"
            "   5.    0 bytes  Cuidado         · 0 elementos\n"
            "\n"
            "El disco respondía muy lento y quedó sin medir entero: D:\\lento, E:\\\n"
            "\n"
            "Para liberar espacio, abre Quorvane: la terminal sólo mira.\n");
}

TEST_F(Analizar, TwentyFiveFindingsShowTheTenLargestStably) {
  nlohmann::json h = nlohmann::json::array();
  for (int i = 0; i < 25; ++i)
    h.push_back(hallazgo(static_cast<std::uint64_t>(i % 5) << 20, "cuidado", "h" + std::to_string(i), 1));
  a.documento = resultado(h);
  idioma::set_language("en");
  EXPECT_EQ(correr({t.w()}), 0);
  auto desde = c.salida.find("The 10 largest suggestions:\n");
  ASSERT_NE(desde, std::string::npos);
  std::string lista = c.salida.substr(desde);
  const char* orden[] = {"h4", "h9", "h14", "h19", "h24", "h3", "h8", "h13", "h18", "h23"};
  std::size_t pos = 0;
  for (int i = 0; i < 10; ++i) {
    std::string linea = (i == 9 ? std::string("  10. ") : "   " + std::to_string(i + 1) + ". ");
    pos = lista.find(linea, pos);
    ASSERT_NE(pos, std::string::npos) << i;
    EXPECT_EQ(lista.substr(pos, lista.find('\n', pos) - pos).substr(lista.substr(pos).find("Careful") + 15),
              std::string(orden[i]) + " · 1 item");
  }
  EXPECT_EQ(lista.find("  11. "), std::string::npos);
  EXPECT_NE(c.salida.find("  Careful        "), std::string::npos);
  EXPECT_NE(c.salida.find("(25 suggestions)"), std::string::npos);
}

TEST_F(Analizar, SafeOnlyFiltersTheReportAndTheDocument) {
  nlohmann::json h = nlohmann::json::array();
  h.push_back(hallazgo(3 << 20, "revisar", "R", 1));
  h.push_back(hallazgo(2 << 20, "seguro", "S1", 1));
  h.push_back({{"local", 9 << 20}, {"titulo", "sin riesgo dicho"}});
  h.push_back(7);
  h.push_back(hallazgo(1 << 20, "seguro", "S2", 2));
  a.documento = resultado(h);
  EXPECT_EQ(correr({t.w(), "--safe-only", "--json", "-"}), 0);
  auto doc = nlohmann::json::parse(c.salida);
  EXPECT_EQ(doc["solo_sin_riesgo"], true);
  ASSERT_EQ(doc["resumen"]["hallazgos"].size(), 2u);
  EXPECT_EQ(doc["resumen"]["hallazgos"][0]["titulo"], "S1");
  EXPECT_EQ(doc["resumen"]["hallazgos"][1]["titulo"], "S2");

  prueba::Captura v;
  v.entorno.analisis = c.entorno.analisis;
  EXPECT_EQ(v.correr({"analizar", t.w(), "--solo-sin-riesgo"}), 0);
  EXPECT_NE(v.salida.find("Se puede liberar: 3 MB\n  Sin riesgo           3 MB  (2 sugerencias)\n\n"),
            std::string::npos)
      << v.salida;
  EXPECT_EQ(v.salida.find("Revisa antes"), std::string::npos);
}

TEST_F(Analizar, JsonToStandardOutputHoldsOnlyTheDocument) {
  a.documento = R"({"resumen": {"b": 1, "a": [2.5, 1e300, -3]}, "arbol": {}})";
  EXPECT_EQ(correr({t.w(), t.w(), "--json", "otro.json", "--json", "-"}), 0);
  EXPECT_EQ(c.salida, R"({
  "quorvane": "1.0.0",
  "resumen": {
    "a": [
      2.5,
      1e+300,
      -3
    ],
    "b": 1
  },
  "rutas": [
    "T:\\",
    "T:\\"
  ],
  "solo_sin_riesgo": false
}
)");
  EXPECT_EQ(c.errores, "Analizando T:\\, T:\\… (sólo se mira: no se toca nada)\n");
  EXPECT_FALSE(win::path_exists(t.w("otro.json")));
  // No summary at all: null in the document.
  prueba::Captura v;
  a.documento = "[]";
  v.entorno.analisis = c.entorno.analisis;
  EXPECT_EQ(v.correr({"analizar", t.w(), "--json", "-"}), 0);
  EXPECT_EQ(nlohmann::json::parse(v.salida)["resumen"], nullptr);
}

TEST_F(Analizar, JsonFileThenReport) {
  a.documento = resultado(nlohmann::json::array());
  char antes[4096];
  ASSERT_TRUE(::getcwd(antes, sizeof antes));
  ASSERT_EQ(::chdir(t.h().c_str()), 0);
  int r = correr({t.w(), "--json", "salida.json"});
  ASSERT_EQ(::chdir(antes), 0);
  EXPECT_EQ(r, 0);
  std::string guardado = t.leer("salida.json");
  ASSERT_FALSE(guardado.empty());
  EXPECT_EQ(guardado.back(), '}') << "no line end after the document";
  EXPECT_EQ(nlohmann::json::parse(guardado)["rutas"], nlohmann::json::array({"T:\\"}));
  EXPECT_EQ(c.errores,
            "Analizando T:\\… (sólo se mira: no se toca nada)\n"
            "Resumen completo guardado en salida.json.\n");
  EXPECT_TRUE(c.salida.starts_with("Quorvane 1.0.0\nAnalizado: T:\\\n"));
}

TEST_F(Analizar, FailuresToReadOrWriteEndWithCode1) {
  struct Caso {
    std::string documento;
    bool escribe;
    std::string json;
    std::string error;
  };
  const std::string no_leido = "quorvane: no se pudo leer el resultado del análisis.\n";
  const std::vector<Caso> casos = {
      {"", true, "", no_leido},
      {"{\"resumen\": ", true, "", no_leido},
      {"{}", false, "", ""},  // the analysis has said why itself
      {"{}", true, t.w("no\\existe\\x.json"),
       "quorvane: no se pudo guardar " + t.w("no\\existe\\x.json") +
           ". The system cannot find the path specified. (os error 3)\n"},
      {"{}", true, t.w(), "quorvane: no se pudo guardar " + t.w() + ". Access is denied. (os error 5)\n"},
  };
  for (const auto& k : casos) {
    prueba::Captura v;
    Analisis propio;
    propio.documento = k.documento;
    propio.escribe = k.escribe;
    v.entorno.analisis = [&](const std::vector<std::string>&, const std::string& archivo) {
      propio.archivo = archivo;
      if (!propio.documento.empty()) win::write_file_bytes(archivo, propio.documento);
      return propio.escribe;
    };
    std::vector<std::string> args = {"analizar", t.w()};
    if (!k.json.empty()) args.insert(args.end(), {"--json", k.json});
    EXPECT_EQ(v.correr(args), 1) << k.documento;
    EXPECT_EQ(v.errores, "Analizando T:\\… (sólo se mira: no se toca nada)\n" + k.error);
    EXPECT_EQ(v.salida, "");
    EXPECT_FALSE(win::path_exists(propio.archivo)) << "the temporary result is always removed";
  }
}

TEST(RiskLabel, EveryOtherKeyIsCareful) {
  idioma::set_language("en");
  EXPECT_EQ(terminal::risk_label_text("seguro"), "No risk");
  EXPECT_EQ(terminal::risk_label_text("revisar"), "Review first");
  for (auto k : {"cuidado", "", "Seguro", "x"}) EXPECT_EQ(terminal::risk_label_text(k), "Careful") << k;
  idioma::set_language("es");
}

}  // namespace
