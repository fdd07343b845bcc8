// `medir_velocidad` and `cancelar_velocidad` through the real program's web
// shell, on a folder of this machine's ext4 disk mapped as Q:.
#include <gtest/gtest.h>

#include <map>

#include "corrida/shell_del_programa.h"

namespace corrida {
namespace {

using VelocidadReal = ShellDelPrograma;

TEST_F(VelocidadReal, ATestAnswersItsResultAfterItsPhasesAndLeavesNothing) {
  ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is built with its tests";
  start_program();
  const auto texto = call("medir_velocidad", R"({"letra": "q", "mb": 10})");
  const auto r = nlohmann::ordered_json::parse(texto, nullptr, false);
  ASSERT_TRUE(r.is_object()) << texto;
  ASSERT_EQ(r.size(), 2u);
  // The slowness report of the same drive, with the test's figures in it.
  const auto& d = r["diagnostico"];
  std::vector<std::string> de_diagnostico;
  for (const auto& [k, x] : d.items()) de_diagnostico.push_back(k);
  EXPECT_EQ(de_diagnostico,
            (std::vector<std::string>{"letra", "disco", "modelo", "con_prueba", "causa", "veredicto", "veredicto_en",
                                      "causa_probable", "causa_probable_en", "condiciones_ok", "condiciones",
                                      "procesos", "nota_procesos", "nota_procesos_en", "recomendaciones", "muestras"}));
  EXPECT_EQ(d["con_prueba"], true);
  const auto& v = r["velocidad"];
  std::vector<std::string> claves;
  for (const auto& [k, x] : v.items()) claves.push_back(k);
  EXPECT_EQ(claves, (std::vector<std::string>{"letra", "disco", "clase", "clase_en", "mb_prueba",
                                              "escritura_secuencial", "lectura_secuencial", "lectura_aleatoria_4k",
                                              "iops_4k", "tipica_secuencial", "tipica_4k", "pct_secuencial", "pct_4k",
                                              "segundos", "archivo_temporal", "nota", "nota_en"}));
  EXPECT_EQ(v["letra"], "Q:");
  EXPECT_EQ(v["mb_prueba"], 64);  // 10 is held to the least size
  for (const char* k : {"escritura_secuencial", "lectura_secuencial", "lectura_aleatoria_4k", "iops_4k", "segundos"})
    EXPECT_GT(v[k].get<double>(), 0) << k;
  // Q: is neither the system drive nor TEMP's: the hidden folder, gone again.
  EXPECT_TRUE(v["archivo_temporal"].get<std::string>().starts_with("Q:\\.quorvane-prueba\\")) << v["archivo_temporal"];
  EXPECT_FALSE(fs::exists(raiz / ".quorvane-prueba"));

  // Phases in order, at most 21 events each, then the two closing kinds. A
  // timed phase reports its first completion at once: one 1 MiB write or
  // read of 64 is 1 %; the first random read comes before the first 5 % step.
  ASSERT_TRUE(wait_for(raiz / "eventos.txt", R"({"fase":"listo"})"));
  const auto ev = events("avance-velocidad");
  ASSERT_GE(ev.size(), 6u);
  EXPECT_EQ(ev.front(), (nlohmann::ordered_json{{"fase", "preparando"}, {"pct", 0}}));
  EXPECT_EQ(ev[ev.size() - 2], (nlohmann::ordered_json{{"fase", "limpiando"}}));
  EXPECT_EQ(ev.back(), (nlohmann::ordered_json{{"fase", "listo"}}));
  const std::vector<std::string> orden{"preparando", "escritura_secuencial", "lectura_secuencial", "lectura_aleatoria"};
  const std::map<std::string, int> primero{{"escritura_secuencial", 1}, {"lectura_secuencial", 1}};
  std::map<std::string, int> cuantos;
  std::size_t fase = 0;
  int ultimo = -1;
  for (std::size_t i = 0; i + 2 < ev.size(); ++i) {
    const std::string f = ev[i]["fase"];
    if (f != orden[fase]) {
      ++fase;
      ASSERT_LT(fase, orden.size());
      ASSERT_EQ(f, orden[fase]);
      if (primero.count(f)) {
        EXPECT_EQ(ev[i]["pct"], primero.at(f)) << f;
      } else {
        EXPECT_LT(ev[i]["pct"].get<int>(), 5) << f;
      }
      ultimo = -1;
    }
    EXPECT_GE(ev[i]["pct"].get<int>(), ultimo) << f;
    ultimo = ev[i]["pct"];
    ++cuantos[f];
  }
  EXPECT_EQ(fase, orden.size() - 1);
  for (const auto& [f, n] : cuantos) EXPECT_LE(n, 21) << f;
  EXPECT_EQ(ev[ev.size() - 3], (nlohmann::ordered_json{{"fase", "lectura_aleatoria"}, {"pct", 100}}));
}

TEST_F(VelocidadReal, TheCancelIsAnsweredWhileATestRunsAndTheNextTestRuns) {
  ASSERT_TRUE(fs::exists(QUORVANE_BIN_DIR "/quorvane")) << "the program is built with its tests";
  start_program();
  const auto respuesta = raiz / "respuesta.txt";
  background(call_command("medir_velocidad", R"({"letra": "Q"})", "args-lento.json") + " > " + respuesta.string());
  // The test answers its progress once its 2.1 s pre-roll has passed; cancel then.
  ASSERT_TRUE(wait_for(raiz / "eventos.txt", "avance-velocidad"));
  EXPECT_EQ(call("cancelar_velocidad", "{}"), "null");
  ASSERT_TRUE(wait_for(respuesta, "cancel"));
  EXPECT_FALSE(fs::exists(raiz / ".quorvane-prueba"));
  const auto r = nlohmann::json::parse(call("medir_velocidad", R"({"letra": "Q", "mb": 64})"), nullptr, false);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["velocidad"]["mb_prueba"], 64);
}

}  // namespace
}  // namespace corrida
