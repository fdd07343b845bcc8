// The rate steps over hand-made samples and a test clock.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "escritores/actividad.h"
#include "win/pruebas.h"
#include "win/reloj.h"

using namespace escritores;

namespace {

ProcessIoSample p(std::string ruta, std::uint64_t escrito, std::uint64_t leido, std::uint32_t pid = 0) {
  return {process_name(ruta, pid), ruta, escrito, leido};
}

plataforma::Disco unidad(std::string letra, std::uint64_t libre, std::string clase = "fijo",
                         std::uint64_t total = 1ull << 40) {
  plataforma::Disco d;
  d.letra = std::move(letra);
  d.libre = libre;
  d.clase = std::move(clase);
  d.total = total;
  return d;
}

// A test clock moved by hand.
struct Reloj {
  win::Monotono::time_point t{std::chrono::seconds(1000)};
  Reloj() {
    win::set_monotonic_clock_for_test([this] { return t; });
  }
  ~Reloj() { win::set_monotonic_clock_for_test({}); }
  void avanzar(std::chrono::nanoseconds d) { t += d; }
};

}  // namespace

TEST(Escritores, NameFromPathOrPid) {
  EXPECT_EQ(process_name("C:\\Program Files\\App\\app.exe", 7), "app.exe");
  EXPECT_EQ(process_name("", 4), "PID 4");
  EXPECT_EQ(process_name("C:\\odd\\", 12), "PID 12");
  EXPECT_EQ(process_name("sin_barra", 1), "sin_barra");
}

TEST(Escritores, RateConversionsTruncateAndClamp) {
  const double nan = std::nan("");
  EXPECT_EQ(rate_to_u64(0.5), 0u);
  EXPECT_EQ(rate_to_u64(1.9), 1u);
  EXPECT_EQ(rate_to_u64(-3.0), 0u);
  EXPECT_EQ(rate_to_u64(nan), 0u);
  EXPECT_EQ(rate_to_u64(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(rate_to_i64(-2.7), -2);
  EXPECT_EQ(rate_to_i64(nan), 0);
  EXPECT_EQ(rate_to_i64(1e30), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(rate_to_i64(-1e30), std::numeric_limits<std::int64_t>::min());
}

TEST(Escritores, ElapsedHasAFloor) {
  const win::Monotono::time_point t0{std::chrono::seconds(50)};
  EXPECT_DOUBLE_EQ(elapsed_seconds(t0, t0 + std::chrono::milliseconds(50)), 0.2);
  EXPECT_DOUBLE_EQ(elapsed_seconds(t0, t0 - std::chrono::seconds(3)), 0.2);
  EXPECT_DOUBLE_EQ(elapsed_seconds(t0, t0 + std::chrono::milliseconds(2500)), 2.5);
}

TEST(Escritores, ProcessRatesSkipWhatIsNotAWriterOfBothSamples) {
  const MuestraProcesos antes{
      {10, p("C:\\a\\escribe.exe", 1000, 0)},
      {11, p("C:\\a\\lector.exe", 0, 0)},
      {12, p("C:\\a\\viejo.exe", 0, 0)},                     // id reused below
      {13, p("C:\\a\\reinicio.exe", 9'000'000, 9'000'000)},  // new instance, smaller counters
      {14, p("C:\\a\\gota.exe", 0, 0)},
      {15, p("C:\\a\\solo_lee_sube.exe", 0, 5'000'000)},
      {16, p("C:\\a\\se_fue.exe", 0, 0)},
  };
  const MuestraProcesos ahora{
      {10, p("C:\\a\\escribe.exe", 1000 + 4'000'000, 2'000'000)},
      {11, p("C:\\a\\lector.exe", 0, 10'000'000)},  // read only
      {12, p("C:\\b\\otro.exe", 50'000'000, 0)},
      {13, p("C:\\a\\reinicio.exe", 100, 200)},
      {14, p("C:\\a\\gota.exe", 1, 0)},                   // 0.5 B/s truncates to 0
      {15, p("C:\\a\\solo_lee_sube.exe", 2, 1'000'000)},  // read counter went down
      {17, p("C:\\a\\nuevo.exe", 80'000'000, 0)},         // not in the previous sample
  };
  const auto filas = collect_process_rates(antes, ahora, 2.0);
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(filas[0].pid, 10u);
  EXPECT_EQ(filas[0].nombre, "escribe.exe");
  EXPECT_EQ(filas[0].ruta, "C:\\a\\escribe.exe");
  EXPECT_EQ(filas[0].escribe, 2'000'000u);
  EXPECT_EQ(filas[0].lee, 1'000'000u);
  EXPECT_EQ(filas[1].pid, 15u);
  EXPECT_EQ(filas[1].escribe, 1u);
  EXPECT_EQ(filas[1].lee, 0u);
}

TEST(Escritores, SameProgramInAnyCaseIsOneRowOfSums) {
  const std::vector<ProcessWriter> filas{
      {1, "chrome.exe", "C:\\Apps\\Chrome.exe", 100, 10},
      {2, "CHROME.EXE", "c:\\apps\\CHROME.EXE", 200, 20},
      {3, "chrome.exe", "C:\\APPS\\chrome.exe", 300, 30},
      {4, "PID 4", "", 5, 0},
      {5, "pid 4", "", 6, 1},  // no path: grouped by name in lower case
      {6, "Ñandú.exe", "C:\\Ñandú.exe", 7, 0},
      {7, "ñANDÚ.exe", "c:\\ñandú.EXE", 8, 0},  // Unicode lower-casing, not ASCII only
  };
  const auto g = group_writers_by_program(filas);
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].pid, 1u);
  EXPECT_EQ(g[0].ruta, "C:\\Apps\\Chrome.exe");
  EXPECT_EQ(g[0].escribe, 600u);
  EXPECT_EQ(g[0].lee, 60u);
  EXPECT_EQ(g[1].escribe, 11u);
  EXPECT_EQ(g[2].escribe, 15u);
}

TEST(Escritores, TwentyWritersGiveTheTwelveFastest) {
  std::vector<ProcessWriter> filas;
  // Rates 1..20 in a shuffled order: the answer is 20 down to 9.
  for (std::uint32_t i : {7u, 19u, 3u, 12u, 1u, 20u, 15u, 9u, 4u, 18u, 11u, 2u, 16u, 6u, 13u, 8u, 17u, 5u, 14u, 10u})
    filas.push_back({i, "p" + std::to_string(i), "", i, 0});
  sort_writers_by_write_rate(filas);
  ASSERT_EQ(filas.size(), 12u);
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(filas[k].escribe, 20u - k);
}

TEST(Escritores, DriveLettersSortByBytes) {
  std::vector<DriveFreeChange> d{{"D:", 0, 0}, {"C:", 0, 0}, {"C", 0, 0}, {"\xC3\x91:", 0, 0}, {"Z:", 0, 0}};
  sort_drive_changes_by_letter(d);
  std::vector<std::string> letras;
  for (auto& x : d) letras.push_back(x.letra);
  EXPECT_EQ(letras, (std::vector<std::string>{"C", "C:", "D:", "Z:", "\xC3\x91:"}));
}

TEST(Escritores, OnlyFixedDrivesWithASizeAreSampled) {
  const auto m = sample_fixed_drive_space({unidad("C:", 5), unidad("D:", 6, "extraible"), unidad("E:", 7, "red"),
                                           unidad("F:", 8, "fijo", 0), unidad("G:", 9, "nube")});
  EXPECT_EQ(m, (MuestraUnidades{{"C:", 5}}));
}

TEST(Escritores, FirstCallThenRatesAgainstTheKeptSample) {
  Reloj reloj;
  RanuraActividad ranura;
  MuestraProcesos procesos{{40, p("C:\\x\\w.exe", 0, 0)}};
  std::vector<plataforma::Disco> unidades{unidad("D:", 900'000'000), unidad("C:", 100'000'000)};
  FuentesActividad f{[&] { return procesos; }, [&] { return unidades; }};

  // First call: no writers, no time, every fixed drive with cambio 0.
  procesos[40].escrito = 123'456'789;
  auto r = quien_escribe(ranura, f);
  EXPECT_TRUE(r.escritores.empty());
  EXPECT_EQ(r.segundos, 0.0);
  ASSERT_EQ(r.discos.size(), 2u);
  EXPECT_EQ(r.discos[0].letra, "C:");
  EXPECT_EQ(r.discos[0].cambio, 0);
  EXPECT_EQ(r.discos[1].letra, "D:");
  EXPECT_EQ(r.discos[1].libre, 900'000'000u);

  // 2 s later: 50,000,000 bytes less free space on C:, a drive new to the
  // sample (cambio 0), D: gone.
  reloj.avanzar(std::chrono::seconds(2));
  procesos[40].escrito += 20'000'000;
  unidades = {unidad("C:", 50'000'000), unidad("E:", 1)};
  r = quien_escribe(ranura, f);
  EXPECT_DOUBLE_EQ(r.segundos, 2.0);
  ASSERT_EQ(r.escritores.size(), 1u);
  EXPECT_EQ(r.escritores[0].escribe, 10'000'000u);
  ASSERT_EQ(r.discos.size(), 2u);
  EXPECT_EQ(r.discos[0].letra, "C:");
  EXPECT_EQ(r.discos[0].cambio, -25'000'000);
  EXPECT_EQ(r.discos[1].letra, "E:");
  EXPECT_EQ(r.discos[1].cambio, 0);

  // 50 ms later: divided by the 0.2 s floor; free space grew.
  reloj.avanzar(std::chrono::milliseconds(50));
  procesos[40].escrito += 1'000'000;
  unidades = {unidad("C:", 50'200'000)};
  r = quien_escribe(ranura, f);
  EXPECT_DOUBLE_EQ(r.segundos, 0.2);
  ASSERT_EQ(r.escritores.size(), 1u);
  EXPECT_EQ(r.escritores[0].escribe, 5'000'000u);
  EXPECT_EQ(r.discos[0].cambio, 1'000'000);

  const auto j = to_json(r);
  EXPECT_EQ(j.dump(), R"({"escritores":[{"pid":40,"nombre":"w.exe","ruta":"C:\\x\\w.exe","escribe":5000000,"lee":0}],)"
                      R"("discos":[{"letra":"C:","libre":50200000,"cambio":1000000}],"segundos":0.2})");
}

TEST(Escritores, AFailedSampleKeepsTheBaseline) {
  Reloj reloj;
  RanuraActividad ranura;
  bool fallar = false;
  std::uint64_t escrito = 0;
  FuentesActividad f{[&] {
                       if (fallar) throw std::bad_alloc();
                       return MuestraProcesos{{9, p("C:\\w.exe", escrito, 0)}};
                     },
                     [] { return std::vector<plataforma::Disco>{}; }};
  quien_escribe(ranura, f);
  reloj.avanzar(std::chrono::seconds(1));
  fallar = true;
  EXPECT_THROW(quien_escribe(ranura, f), std::bad_alloc);
  fallar = false;
  reloj.avanzar(std::chrono::seconds(1));
  escrito = 4000;
  const auto r = quien_escribe(ranura, f);
  EXPECT_DOUBLE_EQ(r.segundos, 2.0);
  ASSERT_EQ(r.escritores.size(), 1u);
  EXPECT_EQ(r.escritores[0].escribe, 2000u);
}
