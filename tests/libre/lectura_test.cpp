// libre.json as the forecast reads it: both forms of a sample, and every
// damaged or oversized file taken as no samples at all.
#include <gtest/gtest.h>

#include <filesystem>

#include "corrida/archivos_lista.h"
#include "corrida/libre.h"
#include "libre/pronostico.h"
#include "win/unidad_de_prueba.h"

namespace libre {
namespace {

TEST(LecturaLibre, FormasYDanos) {
  prueba::UnidadDePrueba t;
  std::filesystem::create_directories(t.h("datos"));
  struct {
    const char* nombre;
    std::string texto;
    std::size_t muestras;
  } casos[] = {
      {"objeto con una clave de mas", R"([{"fecha":5,"discos":[["C:",10,4]],"version":2}])", 1},
      {"par fecha y discos", R"([[5,[["C:",10,4],["D:",9,1]]],{"fecha":6,"discos":[]}])", 2},
      {"marca de orden", "\xEF\xBB\xBF[]", 0},
      {"texto detras", R"([{"fecha":5,"discos":[]}] x)", 0},
      {"UTF-8 invalido", "[{\"fecha\":5,\"discos\":[[\"C\xC3\",10,4]]}]", 0},
      {"fecha negativa", R"([{"fecha":-5,"discos":[]}])", 0},
      {"par de tres", R"([[5,[],1]])", 0},
      {"disco sin libre", R"([{"fecha":5,"discos":[["C:",10]]}])", 0},
  };
  for (const auto& c : casos) {
    t.escribir("datos/libre.json", c.texto);
    EXPECT_EQ(corrida::read_free_space_history(t.w("datos")).size(), c.muestras) << c.nombre;
  }
  // A valid list padded with blanks one byte past 64 MiB is not read at all.
  std::string texto = R"([{"fecha":5,"discos":[]}])";
  texto.resize(corrida::LECTURA_MAXIMA_LIBRE + 1, ' ');
  t.escribir("datos/libre.json", texto);
  EXPECT_TRUE(corrida::read_free_space_history(t.w("datos")).empty());
  // The bound itself: a file of exactly the limit reads, one byte more does not.
  t.escribir("datos/diez.json", "0123456789");
  EXPECT_EQ(corrida::read_list_file_bounded(t.w("datos\\diez.json"), 10), "0123456789");
  EXPECT_FALSE(corrida::read_list_file_bounded(t.w("datos\\diez.json"), 9).has_value());
  EXPECT_FALSE(corrida::read_list_file_bounded(t.w("datos\\falta.json"), 9).has_value());
}

TEST(LecturaLibre, MuestrasRarasNoRompenElPronostico) {
  // 3,001 samples, a total of 0, a letter in lower case and dates ahead of now.
  constexpr std::uint64_t N = 1'800'000'000, T = 500'000'000'000;
  std::vector<corrida::Muestra> m;
  for (std::uint64_t i = 0; i < 3'001; ++i)
    m.push_back({N - (3'001 - i) * 2'000, {{"c:", T, 300'000'000'000 + (3'001 - i) * 1'000'000}, {"C:", 0, 0}}});
  m.push_back({N + 86'400, {{"C:", T, 1}}});
  plataforma::Disco d;
  d.letra = "C:";
  d.clase = "fijo";
  d.total = T;
  d.libre = 300'000'000'000;
  const auto r = forecast_free_space(m, {}, {d}, N);
  ASSERT_EQ(r.size(), 1u);
  // 3,002 points over 69 days, every one kept but the zero-sized and the future ones.
  EXPECT_EQ(r[0].puntos.size(), 3'002u);
  EXPECT_EQ(r[0].puntos.back(), (std::pair<std::uint64_t, std::uint64_t>{N, 300'000'000'000}));
  // 1,000,000 bytes every 2,000 s is 43,200,000 a day: below the 52,428,800 threshold.
  EXPECT_NEAR(r[0].por_dia, -43'200'000.0, 1e-3);
  EXPECT_EQ(r[0].estado, "estable");
}

}  // namespace
}  // namespace libre
