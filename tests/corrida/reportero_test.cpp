// The progreso payload and the reporter's two end conditions.
#include <gtest/gtest.h>

#include "fixtures/textos_regla.h"
#include "corrida/reportero.h"
#include "idioma/idioma.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace corrida {
namespace {

using namespace std::chrono_literals;

// These tests drive the progress report by hand: they fill a progress record, move a fake
// monotonic clock, and compare the JSON that progress_payload builds from record, rules and start
// time. The clock is installed before the record is made or a phase set, so durations come out
// exact. The last test runs the reporter loop with its own event and pause functions, so nothing
// really sleeps.
struct RelojMonotono {
  RelojMonotono() {
    win::set_monotonic_clock_for_test([this] { return t; });
  }
  ~RelojMonotono() { win::set_monotonic_clock_for_test({}); }
  win::Monotono::time_point t{std::chrono::seconds(1000)};
};

escaneo::Reglas catalogue() {
  escaneo::Reglas r;
  // Order matters: matches are recorded by position, folder rules first (0 and 1), then the file
  // rule (2), then the built-in "versiones" (3). Places are matched by id instead.
  r.carpetas = {{"c0", {}, {}, {}, 0, 0, ::prueba::textos_regla("Carpeta 0", "seguro")},
                {"c1", {}, {}, {}, 0, 0, ::prueba::textos_regla("Carpeta 1", "revisar")}};
  r.archivos.resize(1);
  r.archivos[0].id = "a0";
  r.archivos[0].textos.titulo = "Archivo 0";
  r.archivos[0].textos.riesgo = "cuidado";
  r.ubicaciones = {{"u0", {}, "total", 0, 0, {}, ::prueba::textos_regla("Temporales", "seguro")},
                   {"u1", {}, "total", 0, 0, {}, ::prueba::textos_regla("Cachés", "seguro")}};
  return r;
}

TEST(ProgressPayload, BeforeTheFirstPhase) {
  RelojMonotono reloj;
  auto p = escaneo::new_progress_record(1, 2, 1);
  const auto inicio = reloj.t;
  reloj.t += 1500ms;
  auto j = progress_payload(*p, {"Q:\\"}, {std::nullopt}, catalogue(), inicio);
  // Comparing the whole text also fixes the order of the keys. A root without an estimate is
  // written as null, not as 0.
  EXPECT_EQ(
      j.dump(),
      "{\"archivos\":0,\"bytes\":0,\"carpetas\":0,\"actual\":\"\",\"segundos\":1.5,\"raices\":[{\"ruta\":\"Q:\\\\\","
      "\"bytes\":0,\"archivos\":0,\"estimado\":null,\"terminada\":false}],\"encontrado\":[],\"fase\":\"\","
      "\"fase_hechos\":0,\"fase_total\":0,\"fase_detalle\":\"\",\"fases\":[],\"cambios_desde\":0}");
}

TEST(ProgressPayload, FoundListPhasesAndPlaces) {
  idioma::set_language("es");
  RelojMonotono reloj;
  const auto reglas = catalogue();
  auto p = escaneo::new_progress_record(2, 2, 1);
  p->add_rule_match(0, 500, 0);  // no count: not listed
  p->add_rule_match(1, 0, 2);    // a count without bytes: listed
  p->add_rule_match(2, 70, 1);
  p->add_rule_match(3, 70, 3);  // versiones, same bytes as the file rule: after it
  p->place_findings.con([](auto& v) {
    // The largest entry of all, but no rule has this id, so it must not appear in the list.
    v.push_back({"nadie", 900, 1});
    v.push_back({"u1", 80, 2});
  });
  p->root_progress[1].bytes = 5;
  p->root_progress[1].terminada = true;
  escaneo::set_scan_phase(*p, "cambios", 0);
  reloj.t += 2s;
  escaneo::set_scan_phase(*p, "tabla", 9);
  p->fase_hechos = 4;
  reloj.t += 250ms;
  auto j = progress_payload(*p, {"Q:\\", "Q:\\x"}, {7, std::nullopt}, reglas, reloj.t);
  std::vector<std::string> ids;
  for (const auto& e : j["encontrado"]) ids.push_back(e["id"]);
  // Largest bytes first: 80, 70, 70, 0. "c0" has 500 bytes but a count of zero and is left out.
  EXPECT_EQ(ids, (std::vector<std::string>{"u1", "a0", "versiones", "c1"}));
  EXPECT_EQ(j["encontrado"][2]["titulo"], "Copias viejas con fecha en el nombre");
  EXPECT_EQ(j["encontrado"][2]["riesgo"], "revisar");
  EXPECT_EQ(j["encontrado"][0]["titulo"], "Cachés");
  EXPECT_EQ(j["raices"][0]["estimado"], 7);
  EXPECT_EQ(j["raices"][1]["terminada"], true);
  // A closed phase lasts until the next one starts (2 s); the one still running is measured up to
  // the time passed in (0.25 s).
  EXPECT_EQ(j["fases"].dump(), "[{\"codigo\":\"cambios\",\"segundos\":2.0},{\"codigo\":\"tabla\",\"segundos\":0.25}]");
  EXPECT_EQ(j["fase_hechos"], 4);
  EXPECT_EQ(j["fase_total"], 9);
  EXPECT_EQ(j["fase_detalle"], "");

  escaneo::set_scan_phase(*p, "lugares", 2);
  p->places_done = 1;
  j = progress_payload(*p, {}, {}, reglas, reloj.t);
  // In the "lugares" phase the progress comes from places_done, and the detail from the titles of
  // the places being measured, empty while there are none.
  EXPECT_EQ(j["fase_hechos"], 1);
  EXPECT_EQ(j["fase_detalle"], "");
  p->places_running.set({"Temporales", "Cachés"});
  j = progress_payload(*p, {}, {}, reglas, reloj.t);
  EXPECT_EQ(j["fase_detalle"], "Temporales · Cachés");
  EXPECT_EQ(j["fases"].size(), 3u);
}

TEST(ProgressReporter, EndsOnFinishOrNewerGeneration) {
  auto p = escaneo::new_progress_record(0, 0, 0);
  auto reglas = std::make_shared<const escaneo::Reglas>();
  for (int caso = 0; caso < 2; ++caso) {
    auto terminado = std::make_shared<std::atomic<bool>>(false);
    // Read again on each pass, since the second case raises this shared counter; a value kept from
    // before would already be outdated.
    const auto g = analysis_generation().load();
    int eventos = 0, pausas = 0;
    ReporterStart s{p,
                    {},
                    {},
                    reglas,
                    win::monotono(),
                    terminado,
                    g,
                    [&](const nlohmann::ordered_json&) {
                      ++eventos;
                      return true;
                    },
                    [&](std::chrono::milliseconds ms) {
                      EXPECT_EQ(ms, 250ms);
                      // The end is signalled during the third pause. Case 0 sets the flag; case 1
                      // leaves it false, so only the newer generation can stop the loop.
                      if (++pausas == 3) {
                        if (caso == 0) terminado->store(true);
                        else analysis_generation().fetch_add(1);
                      }
                    }};
    run_progress_reporter(s);
    // Event, pause, three times over: the third pause ends the run before a fourth event is sent.
    EXPECT_EQ(eventos, 3) << caso;  // the first at once, none after the end is seen
  }
}

}  // namespace
}  // namespace corrida
