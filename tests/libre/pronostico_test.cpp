// The free-space forecast on hand-made observations, with the values worked
// out by hand next to each case.
#include <gtest/gtest.h>

#include <cmath>

#include "comun/orden.h"
#include "idioma/idioma.h"
#include "libre/pronostico.h"

namespace libre {
namespace {

// A fixed present makes the ages exact and the results independent of the clock. The drive's
// current free space becomes the point at this second.
constexpr std::uint64_t N = 1'800'000'000;  // now
constexpr std::uint64_t DIA = 86'400;
constexpr std::uint64_t GIB = 1ull << 30;

// clase defaults to "fijo", the class the forecast accepts, so a test names it just to have a
// drive left out. total goes before libre, and swapping them would still compile.
plataforma::Disco disco(std::string letra, std::uint64_t total, std::uint64_t libre, std::string clase = "fijo") {
  plataforma::Disco d;
  d.letra = std::move(letra);
  d.total = total;
  d.libre = libre;
  d.clase = std::move(clase);
  return d;
}

// A sample can hold several drives at one date; this makes one with a single drive. The ordering
// test, which needs two, writes the braces out.
corrida::Muestra muestra(std::uint64_t t, std::string letra, std::uint64_t total, std::uint64_t libre) {
  return {t, {{std::move(letra), total, libre}}};
}

struct Serie {
  std::uint64_t t, libre;
};

// The fields before estado are what the forecast is given; those from estado on are what it must
// answer for drive C:.
struct Caso {
  const char* nombre;
  // libre_hoy is not in muestras. It reaches the forecast as the drive's present state and becomes
  // the point at N, so a history of two samples makes three points.
  std::uint64_t total, libre_hoy;
  std::vector<corrida::Muestra> muestras;
  std::vector<corrida::Registro> analisis;
  // One of four outcomes: faltan_datos when the points are too few or span under 5 days, se_llena
  // when there is a fill date, se_vacia when free space grows, and estable when the pace is under
  // the threshold or the date lies too far off.
  const char* estado;
  // Bytes a day, negative while free space shrinks. It is the median of the slopes between pairs
  // of points far enough apart, and 0 when data is lacking.
  double por_dia;
  // Days until nothing is free: libre_hoy divided by the daily loss. In these cases it is set for
  // se_llena alone; a drive that loses space too slowly, or would fill too late, has none.
  std::optional<double> se_llena_en;
  // Date of the oldest point the trend uses, which can be later than the first in puntos: in the
  // case of the 90 and 180 day windows the trend starts at N - 90 days and puntos at N - 180 days.
  std::uint64_t desde;
  // (N - desde) / 86,400 with the fraction kept: 423,360 s are 4.9 days, just under the 5 that a
  // trend needs.
  double dias_datos;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> puntos;  // empty: not checked
};

// Without this operator GoogleTest would print a failing case as raw bytes; the name says which
// one it was.
std::ostream& operator<<(std::ostream& o, const Caso& c) { return o << c.nombre; }

// Samples of drive C: at the given times and free bytes.
std::vector<corrida::Muestra> serie(std::uint64_t total, std::vector<Serie> s, std::string letra = "C:") {
  std::vector<corrida::Muestra> out;
  for (auto [t, l] : s) out.push_back(muestra(t, letra, total, l));
  return out;
}

// Daily samples from `dias` days ago to yesterday, losing `perdida` a day
// down to `libre_hoy` today.
std::vector<corrida::Muestra> diaria(std::uint64_t total, std::uint64_t libre_hoy, std::uint64_t perdida, int dias) {
  std::vector<corrida::Muestra> out;
  // The loop stops at yesterday because today's value comes in through libre_hoy. perdida is
  // unsigned, so a drive that gains space passes a negative number cast to 64 bits and the sum
  // wraps to the right value: six days back, 200e9 + 6 * (2^64 - 1e9) is 194e9 modulo 2^64.
  for (int k = dias; k >= 1; --k) out.push_back(muestra(N - k * DIA, "C:", total, libre_hoy + k * perdida));
  return out;
}

// An analysis is a second source of points besides the samples: its date places the point and its
// drive entry gives the sizes.
corrida::Registro analisis(std::uint64_t fecha, std::string letra, std::uint64_t total, std::uint64_t libre) {
  corrida::Registro r;
  r.fecha = fecha;
  r.discos.push_back({std::move(letra), "", total, libre});
  return r;
}

class Pronostico : public ::testing::TestWithParam<Caso> {};

TEST_P(Pronostico, UnDisco) {
  const auto& c = GetParam();
  // Samples and analyses go in as separate lists, because at the same second the sample is the one
  // that counts.
  const auto r = forecast_free_space(c.muestras, c.analisis, {disco("C:", c.total, c.libre_hoy)}, N);
  ASSERT_EQ(r.size(), 1u);
  const auto& p = r[0];
  EXPECT_EQ(p.estado, c.estado);
  // The tolerance is relative, one part in 1e12, since the slopes are floating-point results. For
  // an expected 0 it shrinks to 0 and the match must be exact.
  EXPECT_NEAR(p.por_dia, c.por_dia, std::fabs(c.por_dia) * 1e-12);
  // An ASSERT, so the test stops before reading a value that one of the two sides does not have.
  ASSERT_EQ(p.se_llena_en.has_value(), c.se_llena_en.has_value());
  if (c.se_llena_en) {
    EXPECT_NEAR(*p.se_llena_en, *c.se_llena_en, *c.se_llena_en * 1e-12);
  }
  EXPECT_EQ(p.desde, c.desde);
  EXPECT_DOUBLE_EQ(p.dias_datos, c.dias_datos);
  if (!c.puntos.empty()) {
    EXPECT_EQ(p.puntos, c.puntos);
  }
}

// 100 GiB makes the limits whole numbers: the 1 % within which a size still means the same disk is
// 1 GiB, and the 10 % rise that cuts the trend is 10 GiB.
const std::uint64_t T100 = 100 * GIB;
// Decimal 500 GB: 0.0001 of it is 50,000,000 bytes a day, less than the floor of 52,428,800 (50
// MiB), so the floor is the threshold. On the 2e12 drive the share, 2e8, is the larger and applies
// instead.
const std::uint64_t T500 = 500'000'000'000;

// Several limits have a case on either side: 4.9 and 5 days of data, a size 1 GiB and 1 GiB + 1
// byte off, pairs 21,599 and 21,600 s apart, points 90 and 91 days old, and 180 and 181. As a
// worked example, "5 dias" has 25, 22.5 and 20 GiB free at 5, 2.5 and 0 days ago. Its three slopes
// are all -1 GiB a day, so the median is -1 and 20 GiB last 20 / 1 = 20 days.
INSTANTIATE_TEST_SUITE_P(
    Casos, Pronostico,
    ::testing::Values(Caso{"solo el presente", T100, 40 * GIB, {}, {}, "faltan_datos", 0, {}, N, 0, {{N, 40 * GIB}}},
                      // Three points losing 1 GiB a day over 4.9 days: too few days.
                      Caso{"4.9 dias",
                           T100,
                           20 * GIB,
                           serie(T100, {{N - 423'360, 20 * GIB + 5 * GIB}, {N - 200'000, 21 * GIB}}),
                           {},
                           "faltan_datos",
                           0,
                           {},
                           N - 423'360,
                           4.9,
                           {}},
                      // Over 5 days, 1 GiB a day on every pair: 20 GiB free last 20 days.
                      Caso{"5 dias",
                           T100,
                           20 * GIB,
                           serie(T100, {{N - 5 * DIA, 25 * GIB}, {N - 5 * DIA / 2, 20 * GIB + 5 * GIB / 2}}),
                           {},
                           "se_llena",
                           -1.0 * GIB,
                           20.0,
                           N - 5 * DIA,
                           5.0,
                           {}},
                      // A sample 1 % + 1 byte off the present size is another disk; exactly 1 % is the same.
                      Caso{"otro disco bajo la letra",
                           T100,
                           20 * GIB,
                           {muestra(N - 10 * DIA, "C:", T100 + GIB + 1, 1),
                            muestra(N - 9 * DIA, "C:", T100 - GIB, 29 * GIB),
                            muestra(N - 4 * DIA, "C:", T100, 24 * GIB)},
                           {},
                           "se_llena",
                           -1.0 * GIB,
                           20.0,
                           N - 9 * DIA,
                           9.0,
                           {{N - 9 * DIA, 29 * GIB}, {N - 4 * DIA, 24 * GIB}, {N, 20 * GIB}}},
                      Caso{"muestra del futuro",
                           T100,
                           20 * GIB,
                           serie(T100, {{N - 6 * DIA, 26 * GIB}, {N + 1, 1}}),
                           {},
                           "faltan_datos",
                           0,
                           {},
                           N - 6 * DIA,
                           6.0,
                           {{N - 6 * DIA, 26 * GIB}, {N, 20 * GIB}}},
                      // The sample wins over the analysis of the same second; c: is C:.
                      Caso{"misma fecha y letra en minuscula",
                           T100,
                           20 * GIB,
                           serie(T100, {{N - 6 * DIA, 26 * GIB}}, "c:"),
                           {analisis(N - 6 * DIA, "C:", T100, 1), analisis(N - 3 * DIA, "c:", T100, 23 * GIB)},
                           "se_llena",
                           -1.0 * GIB,
                           20.0,
                           N - 6 * DIA,
                           6.0,
                           {{N - 6 * DIA, 26 * GIB}, {N - 3 * DIA, 23 * GIB}, {N, 20 * GIB}}},
                      // 11 GiB back two weeks ago on 100 GiB (cut: max(5 GiB, 10 GiB)): the trend starts at the rise.
                      Caso{"subida de 11 GiB",
                           T100,
                           30 * GIB,
                           serie(T100, {{N - 20 * DIA, 30 * GIB},
                                        {N - 15 * DIA, 33 * GIB},
                                        {N - 14 * DIA, 44 * GIB},
                                        {N - 7 * DIA, 37 * GIB}}),
                           {},
                           "se_llena",
                           -1.0 * GIB,
                           30.0,
                           N - 14 * DIA,
                           14.0,
                           {}},
                      // 4 GiB back cuts nothing. The ten slopes in GiB a day, sorted: -7/5,
                      // -6/7, -3/6, -10/20, -7/14, -4/13, -3/15, -1/7, 3/8, 4: the median is
                      // (-1/2 - 4/13) / 2.
                      Caso{"subida de 4 GiB",
                           T100,
                           30 * GIB,
                           serie(T100, {{N - 20 * DIA, 40 * GIB},
                                        {N - 15 * DIA, 33 * GIB},
                                        {N - 14 * DIA, 37 * GIB},
                                        {N - 7 * DIA, 36 * GIB}}),
                           {},
                           "se_llena",
                           -(0.5 + 4.0 / 13) / 2 * GIB,
                           30.0 / ((0.5 + 4.0 / 13) / 2),
                           N - 20 * DIA,
                           20.0,
                           {}},
                      // Pairs 21,599 s apart say nothing: slopes -1e9 and -2e10/842401*86400.
                      Caso{"21599 s",
                           T500,
                           290'000'000'000,
                           serie(T500, {{N - 10 * DIA, 300'000'000'000}, {N - 10 * DIA + 21'599, 310'000'000'000}}),
                           {},
                           "se_llena",
                           (-1e9 - 2e10 / 842'401.0 * 86'400.0) / 2,
                           290e9 / ((1e9 + 2e10 / 842'401.0 * 86'400.0) / 2),
                           N - 10 * DIA,
                           10.0,
                           {}},
                      // 21,600 s apart: a third slope 1e10/21600*86400 = 4e10; the median is -1e9.
                      Caso{"21600 s",
                           T500,
                           290'000'000'000,
                           serie(T500, {{N - 10 * DIA, 300'000'000'000}, {N - 10 * DIA + 21'600, 310'000'000'000}}),
                           {},
                           "se_llena",
                           -1e9,
                           290.0,
                           N - 10 * DIA,
                           10.0,
                           {}},
                      // Four slopes: -1e9, -9e9/860400*86400, -8e9/860400*86400, -7e9/856800*86400;
                      // the median is the mean of the middle two.
                      Caso{"mediana de cuatro",
                           T500,
                           90'000'000'000,
                           serie(T500, {{N - 10 * DIA, 100'000'000'000},
                                        {N - 10 * DIA + 3'600, 99'000'000'000},
                                        {N - 3'600, 92'000'000'000}}),
                           {},
                           "se_llena",
                           (-9e9 / 860'400.0 * 86'400.0 - 8e9 / 860'400.0 * 86'400.0) / 2,
                           90e9 / ((9e9 / 860'400.0 * 86'400.0 + 8e9 / 860'400.0 * 86'400.0) / 2),
                           N - 10 * DIA,
                           10.0,
                           {}},
                      // 2e12 B losing 1e8 a day: below its threshold 2e12 * 0.0001 = 2e8.
                      Caso{"2 TB pierde 1e8 al dia",
                           2'000'000'000'000,
                           1'000'000'000'000,
                           diaria(2'000'000'000'000, 1'000'000'000'000, 100'000'000, 10),
                           {},
                           "estable",
                           -1e8,
                           {},
                           N - 10 * DIA,
                           10.0,
                           {}},
                      // 5e11 B: threshold 52,428,800; 1e11 free lasts 1e11 / 1e8 = 1000 days.
                      Caso{"500 GB pierde 1e8 al dia",
                           T500,
                           100'000'000'000,
                           diaria(T500, 100'000'000'000, 100'000'000, 10),
                           {},
                           "se_llena",
                           -1e8,
                           1000.0,
                           N - 10 * DIA,
                           10.0,
                           {}},
                      // 2e11 free lasts 2000 days: past five years, stable without a date.
                      Caso{"500 GB con 2000 dias",
                           T500,
                           200'000'000'000,
                           diaria(T500, 200'000'000'000, 100'000'000, 10),
                           {},
                           "estable",
                           -1e8,
                           {},
                           N - 10 * DIA,
                           10.0,
                           {}},
                      Caso{"se vacia",
                           T500,
                           200'000'000'000,
                           diaria(T500, 200'000'000'000, static_cast<std::uint64_t>(-1'000'000'000ll), 6),
                           {},
                           "se_vacia",
                           1e9,
                           {},
                           N - 6 * DIA,
                           6.0,
                           {}},
                      // Older than 90 days: in puntos (180 days) but not in the trend, whose
                      // slopes are -29/45, -59/90 and -30/45 GiB a day.
                      Caso{"ventanas de 90 y 180 dias",
                           T100,
                           20 * GIB,
                           serie(T100, {{N - 181 * DIA, 1},
                                        {N - 180 * DIA, 90 * GIB},
                                        {N - 91 * DIA, 80 * GIB},
                                        {N - 90 * DIA, 79 * GIB},
                                        {N - 45 * DIA, 50 * GIB}}),
                           {},
                           "se_llena",
                           -59.0 / 90 * GIB,
                           20.0 * 90 / 59,
                           N - 90 * DIA,
                           90.0,
                           {{N - 180 * DIA, 90 * GIB},
                            {N - 91 * DIA, 80 * GIB},
                            {N - 90 * DIA, 79 * GIB},
                            {N - 45 * DIA, 50 * GIB},
                            {N, 20 * GIB}}}),
    [](const auto& info) {
      std::string s;
      // GoogleTest takes letters, digits and underscores in a case name, so "4.9 dias" becomes
      // 4_9_dias. Names must stay distinct after this change. The cast keeps negative char values
      // away from isalnum, which is not defined for them.
      for (char ch : std::string(info.param.nombre)) s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return s;
    });

TEST(Pronostico, SoloDiscosFijosConTamanoYOrdenPorFechaYLetra) {
  // D: and C: have no date (letter order); F: fills in 10 days, E: in 400.
  std::vector<corrida::Muestra> m = {
      {N - 10 * DIA, {{"F:", T500, 10'000'000'000 + 10'000'000'000}, {"E:", T500, 40'000'000'000 + 1'000'000'000}}}};
  // Listed in another order than the expected one, so the sorting shows. G:, H: and I: fall out by
  // their class and J: for its total of 0. C: and D: stay in the answer even though they have no
  // history.
  const std::vector<plataforma::Disco> discos = {disco("D:", T500, 1),
                                                 disco("C:", T500, 1),
                                                 disco("E:", T500, 40'000'000'000),
                                                 disco("F:", T500, 10'000'000'000),
                                                 disco("G:", T500, 1, "extraible"),
                                                 disco("H:", T500, 1, "red"),
                                                 disco("I:", T500, 1, "nube"),
                                                 disco("J:", 0, 0)};
  // The middle point, without which F: and E: would have two and no trend. F: goes 20e9, 15e9,
  // 10e9 in ten days, which is 1e9 a day and 10 days left. E: goes 41e9, 40.5e9, 40e9, which is
  // 1e8 a day and 400 days left.
  m.push_back({N - 5 * DIA, {{"F:", T500, 15'000'000'000}, {"E:", T500, 40'500'000'000}}});
  std::vector<std::string> orden;
  std::vector<std::optional<double>> dias;
  for (const auto& p : forecast_free_space(m, {}, discos, N)) {
    orden.push_back(p.letra);
    dias.push_back(p.se_llena_en);
  }
  // Drives with a fill date come first, the soonest ahead, and those without one follow by letter.
  EXPECT_EQ(orden, (std::vector<std::string>{"F:", "E:", "C:", "D:"}));
  ASSERT_EQ(dias.size(), 4u);
  // value_or(0) turns a missing date into an ordinary failure instead of reading an empty
  // optional.
  EXPECT_NEAR(dias[0].value_or(0), 10.0, 1e-9);
  EXPECT_NEAR(dias[1].value_or(0), 400.0, 1e-9);
}

TEST(Pronostico, RelojAntesDe1970) {
  // now = 0: every sample lies in the future; only the present point is left.
  const auto r = forecast_free_space(serie(T100, {{5, 1}}), {}, {disco("C:", T100, 7)}, 0);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].estado, "faltan_datos");
  EXPECT_EQ(r[0].puntos, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 7}}));
}

TEST(Pronostico, TextoDeAviso) {
  idioma::set_language("es");
  // Sets just the letter, the state and the days; the other fields keep their defaults.
  auto con = [](double d) {
    FillForecast p;
    p.letra = "C:";
    p.estado = "se_llena";
    p.se_llena_en = d;
    return p;
  };
  // 30 days still warns and 30.01 no longer does. The text shows whole days: 2.5 reads as 3, and
  // 0.3 as 1 so that it does not announce 0 days.
  struct {
    double dias;
    // Null marks a case in which no warning may come out.
    const char* texto;
  } casos[] = {{30.0, "C: se está llenando: al ritmo actual se queda sin espacio en unos 30 días."},
               {30.01, nullptr},
               {0.3, "C: se está llenando: al ritmo actual se queda sin espacio en unos 1 días."},
               {2.5, "C: se está llenando: al ritmo actual se queda sin espacio en unos 3 días."}};
  for (const auto& c : casos) {
    const auto t = filling_up_alert_text({con(c.dias)});
    if (c.texto) EXPECT_EQ(t, std::vector<std::string>{c.texto}) << c.dias;
    else EXPECT_TRUE(t.empty()) << c.dias;
  }
  // A stable drive without a fill date adds no text, not even an empty string, to the list.
  FillForecast sin;
  sin.estado = "estable";
  EXPECT_TRUE(filling_up_alert_text({sin}).empty());
  idioma::set_language("en");
  EXPECT_EQ(filling_up_alert_text({con(2.5)}),
            std::vector<std::string>{"C: is filling up: at the current pace it runs out of space in about 3 days."});
  // This test has no fixture to reset the language, so it puts Spanish back for the tests that run
  // later in the same process.
  idioma::set_language("es");
}

TEST(Pronostico, FormaDeLaRespuesta) {
  FillForecast p;
  p.letra = "C:";
  p.etiqueta = "Sistema";
  p.total = 10;
  p.libre = 4;
  // A point is written as a two-element array, date first and free bytes second.
  p.puntos = {{N - 1, 5}, {N, 4}};
  p.dias_datos = 0.5;
  p.desde = N - 1;
  p.por_dia = -2.5;
  p.estado = "estable";
  // The key order is part of the check and is not alphabetical, so the object has to keep the
  // order of insertion. 0.5 and -2.5 are exact in binary and print without stray digits.
  EXPECT_EQ(forecast_json(p).dump(),
            R"({"letra":"C:","etiqueta":"Sistema","total":10,"libre":4,"puntos":[[1799999999,5],[1800000000,4]],)"
            R"("dias_datos":0.5,"desde":1799999999,"por_dia":-2.5,"se_llena_en":null,"estado":"estable"})");
  // jq reads the bytes back in the same order, with the null kept.
  EXPECT_EQ(externo::salida("echo '" + forecast_json(p).dump() + "' | jq -c ."),
            R"({"letra":"C:","etiqueta":"Sistema","total":10,"libre":4,"puntos":[[1799999999,5],[1800000000,4]],)"
            R"("dias_datos":0.5,"desde":1799999999,"por_dia":-2.5,"se_llena_en":null,"estado":"estable"})");
  // JSON has no infinity. The null is looked for in the object, before any dump, so forecast_json
  // itself has to replace the value rather than leave that to the serialiser.
  p.se_llena_en = INFINITY;
  EXPECT_TRUE(forecast_json(p)["se_llena_en"].is_null());
  p.se_llena_en = 1.25;
  // 1.25 is exact in binary, so plain equality is enough here.
  EXPECT_EQ(forecast_json(p)["se_llena_en"], 1.25);
}

}  // namespace
}  // namespace libre
