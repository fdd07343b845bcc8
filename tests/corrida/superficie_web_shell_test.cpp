// The surface commands through the real program's web shell: the program is
// not elevated, so the disk is read by its elevated copy (the same program
// with --superficie, started through the stand-in PowerShell) over the pipe.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "corrida/shell_del_programa.h"

namespace corrida {
namespace {

constexpr std::uint64_t B = 4u << 20;

class SuperficieReal : public ShellDelPrograma {
 protected:
  void SetUp() override {
    ShellDelPrograma::SetUp();
    // 12 blocks and a 100-byte tail (no whole sector): 13 cells, the last never read.
    archivo(raiz / "discos/hdd.img", 12 * B + 100);
    archivo(raiz / "discos/ssd.img", 1 << 20);
    nlohmann::json lista =
        nlohmann::json::array({{{"numero", 0}, {"respaldo", (raiz / "discos/ssd.img").string()}, {"medio", "SSD"}},
                               {{"numero", 1},
                                {"respaldo", (raiz / "discos/hdd.img").string()},
                                {"modelo", "Disco web"},
                                {"serie", " WEB-1 "},
                                {"bus", "SATA"},
                                {"medio", "HDD"}}});
    std::ofstream(raiz / "discos.json") << lista.dump();
    ::setenv("QUORVANE_DISCOS", (raiz / "discos.json").c_str(), 1);
    ::unsetenv("QUORVANE_ELEVADO");
  }
  void TearDown() override {
    ShellDelPrograma::TearDown();
    ::unsetenv("QUORVANE_DISCOS");
    ::unsetenv("LC_ALL");
  }
};

TEST_F(SuperficieReal, AWholeTestThroughTheElevatedCopyAnswersAndSendsItsViews) {
  ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is built with its tests";
  start_program();
  EXPECT_EQ(call("superficie_estado", R"({"numero": 1})"), "null");  // nothing saved yet
  EXPECT_EQ(call("superficie_pausar", "{}"), "null");                // no test: nothing happens

  const auto texto = call("superficie_iniciar", R"({"numero": 1, "deNuevo": false})");
  const auto v = nlohmann::ordered_json::parse(texto, nullptr, false);
  ASSERT_TRUE(v.is_object()) << texto;
  std::vector<std::string> claves;
  for (const auto& [k, x] : v.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"numero",          "modelo",
                                              "serie",           "tamano",
                                              "leidos",          "mapa",
                                              "velocidad",       "mb_s",
                                              "falta",           "segundos",
                                              "zonas_lentas",    "zonas_ilegibles",
                                              "sectores_lentos", "sectores_ilegibles",
                                              "lentos",          "ilegibles",
                                              "inicio",          "terminada",
                                              "en_curso",        "estado",
                                              "anterior"}));
  EXPECT_EQ(v["numero"], 1);
  EXPECT_EQ(v["serie"], "WEB-1");
  EXPECT_EQ(v["tamano"], 12 * B + 100);
  EXPECT_EQ(v["leidos"], 12 * B + 100);
  EXPECT_EQ(v["mapa"], std::string(12, 'v') + ".");
  EXPECT_EQ(v["velocidad"].size(), 13u);
  EXPECT_EQ(v["mb_s"], 0);
  EXPECT_TRUE(v["falta"].is_null());
  EXPECT_NE(v["terminada"], 0);
  EXPECT_FALSE(v["en_curso"]);
  EXPECT_EQ(v["estado"], "bien");
  EXPECT_TRUE(v["anterior"].is_null());
  // The live views came first, the final view last and equal to the answer.
  ASSERT_TRUE(wait_for(raiz / "eventos.txt", R"("en_curso":false)"));
  const auto ev = events("avance-superficie");
  ASSERT_GE(ev.size(), 2u);
  EXPECT_TRUE(ev.front()["en_curso"]);
  EXPECT_EQ(ev.back(), v);
  // Afterwards the view comes from the saved file.
  EXPECT_EQ(nlohmann::ordered_json::parse(call("superficie_estado", R"({"numero": 1})")), v);
  EXPECT_TRUE(fs::exists(raiz / "home/.config/com.quorvane.app/superficie/WEB-1.json"));
}

TEST_F(SuperficieReal, RefusalsAndArgumentsAsTheInterfaceSendsThem) {
  ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is built with its tests";
  ::setenv("LC_ALL", "es_ES.UTF-8", 1);  // the program's first language is the system's
  start_program();
  struct Caso {
    const char* cuerpo;
    std::string contiene;
  } casos[] = {
      {R"({"numero": 0, "deNuevo": false})", "La prueba de superficie es sólo para discos mecánicos (HDD)."},
      {R"({"numero": 7, "deNuevo": true})", "Ese disco ya no está."},
      {R"({"numero": 1})", "deNuevo"},                    // the key is required
      {R"({"numero": 1, "denuevo": false})", "deNuevo"},  // and spelled exactly so
      {R"({"numero": 1, "deNuevo": "no"})", "deNuevo"},
      {R"({"numero": -1, "deNuevo": false})", "numero"},
  };
  for (const auto& c : casos) {
    const auto r = call("superficie_iniciar", c.cuerpo);
    EXPECT_NE(r.find(c.contiene), std::string::npos) << c.cuerpo << " -> " << r;
  }
  EXPECT_EQ(call("superficie_estado", R"({"numero": 7})"), "null");
  EXPECT_FALSE(fs::exists(raiz / "home/.config/com.quorvane.app/superficie"));
}

// The refusals in a third language come from the dictionaries.
TEST_F(SuperficieReal, RefusalsInFrench) {
  ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is built with its tests";
  ::setenv("LC_ALL", "fr_FR.UTF-8", 1);
  start_program();
  EXPECT_EQ(call("superficie_iniciar", R"({"numero": 0, "deNuevo": false})"),
            "Le test de surface ne concerne que les disques mécaniques (HDD). Un SSD n'en a pas besoin.");
  EXPECT_EQ(call("superficie_iniciar", R"({"numero": 7, "deNuevo": false})"), "Ce disque n'est plus là.");
}

}  // namespace
}  // namespace corrida
