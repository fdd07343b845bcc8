// libre.json under a fake clock: the 6 h spacing, the two-year window, the
// 3,000-sample cap, and damaged files kept aside.
#include <gtest/gtest.h>

#include "corrida/libre.h"
#include "corrida/mundo.h"

namespace corrida {
namespace {

constexpr std::uint64_t T0 = 1'700'000'000;

class Libre : public prueba::Mundo {
 protected:
  std::vector<plataforma::Disco> discos(std::string clase = "fijo", std::uint64_t total = 100) {
    plataforma::Disco d;
    d.letra = "Q:";
    d.clase = std::move(clase);
    d.total = total;
    d.libre = 40;
    return {d};
  }
  std::vector<std::uint64_t> fechas() {
    std::vector<std::uint64_t> r;
    for (const auto& m : read_free_space_history(datos)) r.push_back(m.fecha);
    return r;
  }
  std::string archivo() const { return (raiz / "datos/libre.json").string(); }
  prueba::RelojFalso reloj{T0};
};

TEST_F(Libre, SixHoursApart) {
  record_free_space_history(datos, discos());
  EXPECT_EQ(
      prueba::leer(archivo()),
      "[\n  {\n    \"fecha\": 1700000000,\n    \"discos\": [\n      [\n        \"Q:\",\n        100,\n        40\n"
      "      ]\n    ]\n  }\n]");
  reloj.t = T0 + SEIS_HORAS - 60;
  record_free_space_history(datos, discos());
  EXPECT_EQ(fechas(), (std::vector<std::uint64_t>{T0}));
  reloj.t = T0 + SEIS_HORAS;
  record_free_space_history(datos, discos());
  EXPECT_EQ(fechas(), (std::vector<std::uint64_t>{T0, T0 + SEIS_HORAS}));
  // Clock set back: the future sample goes and the test is made against the one before.
  reloj.t = T0 + 3 * SEIS_HORAS;
  record_free_space_history(datos, discos());
  reloj.t = T0 + 3 * SEIS_HORAS - 1;
  record_free_space_history(datos, discos());
  EXPECT_EQ(fechas(), (std::vector<std::uint64_t>{T0, T0 + SEIS_HORAS, T0 + 3 * SEIS_HORAS - 1}));
  EXPECT_EQ(prueba::salida(
                "python3 -c \"import json,sys;sys.stdout.write(json.dumps(json.load(open(sys.argv[1])),indent=2))\" " +
                archivo()),
            prueba::leer(archivo()));
}

TEST_F(Libre, OnlyFixedDrivesWithASize) {
  for (auto [clase, total] :
       {std::pair<std::string, std::uint64_t>{"extraible", 100}, {"red", 100}, {"nube", 100}, {"fijo", 0}}) {
    record_free_space_history(datos, discos(clase, total));
    EXPECT_FALSE(fs::exists(archivo())) << clase << total;
  }
}

TEST_F(Libre, TwoYearWindowAndCap) {
  const std::uint64_t ahora = T0 + SEIS_HORAS;
  std::ofstream(archivo()) << format_free_space_history(
      {{ahora - DOS_ANOS, {{"Q:", 1, 1}}}, {ahora - DOS_ANOS + 1, {{"Q:", 1, 1}}}, {T0, {{"Q:", 1, 1}}}});
  reloj.t = ahora;
  record_free_space_history(datos, discos());
  EXPECT_EQ(fechas(), (std::vector<std::uint64_t>{ahora - DOS_ANOS + 1, T0, ahora}));

  std::vector<Muestra> llenas;
  for (std::uint64_t i = 0; i < MAX_MUESTRAS; ++i) llenas.push_back({T0 - 30'000 + i * 10, {{"Q:", 1, 1}}});
  std::ofstream(archivo()) << format_free_space_history(llenas);
  record_free_space_history(datos, discos());
  auto f = fechas();
  ASSERT_EQ(f.size(), MAX_MUESTRAS);
  EXPECT_EQ(f.front(), T0 - 30'000 + 10);
  EXPECT_EQ(f.back(), ahora);
}

TEST_F(Libre, DamagedFileIsKeptAsideWithItsSamples) {
  // One sample damaged among good ones: the file goes aside, the good samples stay.
  std::ofstream(archivo()) << "[{\"fecha\": " << T0 - 100000
                           << ", \"discos\": [[\"Q:\", 5, 1]]}, {\"fecha\": -1, \"discos\": []}]";
  record_free_space_history(datos, discos());
  EXPECT_EQ(fechas(), (std::vector<std::uint64_t>{T0 - 100000, T0}));
  int apartados = 0;
  for (const auto& e : fs::directory_iterator(raiz / "datos"))
    apartados += e.path().filename().string().starts_with("libre.bak-");
  EXPECT_EQ(apartados, 1);
  // Not JSON at all: kept aside, a new history starts.
  std::ofstream(archivo()) << "[{\"fecha\": 1,";
  reloj.t += 2 * SEIS_HORAS;
  record_free_space_history(datos, discos());
  EXPECT_EQ(fechas(), (std::vector<std::uint64_t>{reloj.t}));
}

TEST_F(Libre, UnreadableFileIsLeftAlone) {
  fs::create_directories(raiz / "datos/libre.json");  // exists, cannot be read as a file
  record_free_space_history(datos, discos());
  EXPECT_TRUE(fs::is_directory(raiz / "datos/libre.json"));
  // Damaged, and every name a copy could take is used: it stays as it is.
  fs::remove(raiz / "datos/libre.json");
  std::ofstream(archivo()) << "[{";
  std::ofstream(raiz / ("datos/libre.bak-" + std::to_string(T0))) << "x";
  for (int n = 2; n <= 50; ++n)
    std::ofstream(raiz / ("datos/libre.bak-" + std::to_string(T0) + "-" + std::to_string(n))) << "x";
  record_free_space_history(datos, discos());
  EXPECT_EQ(prueba::leer(archivo()), "[{");
}
}  // namespace
}  // namespace corrida
