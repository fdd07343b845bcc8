// The trend against scipy's Theil-Sen slope (and, past 500 points, a numpy
// script with the same subsampling) on three generated drives.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "comun/orden.h"
#include "libre/crecimiento.h"
#include "libre/pronostico.h"
#include "win/unidad_de_prueba.h"

namespace libre {
namespace {

constexpr std::uint64_t N = 1'800'000'000;
constexpr std::uint64_t HORA = 3'600;

// C: and D: keep their samples at least 6 hours apart, so no pair falls under the forecast's
// minimum of 21,600 s. E: has 700 points, enough for the subsampling, and a negative perdida, so
// its free space grows.
struct Unidad {
  std::string letra;
  std::size_t puntos;
  std::uint64_t hueco_min, hueco_max;  // seconds between samples
  double perdida;                      // bytes a day
};

TEST(Oraculo, PendienteComoScipy) {
  const std::uint64_t total = 500'000'000'000;
  const Unidad unidades[] = {{"C:", 40, 6 * HORA, 50 * HORA, 3e8},
                             {"D:", 300, 6 * HORA, 6 * HORA + 1'800, 1.5e8},
                             {"E:", 700, 2 * HORA, 3 * HORA, -2e8}};
  std::mt19937_64 azar(57);
  std::vector<corrida::Muestra> muestras;
  std::vector<plataforma::Disco> discos;
  nlohmann::json entrada = nlohmann::json::array();
  for (const auto& u : unidades) {
    // Backwards from now; noise of ±2 GB never reaches the 25 GB cut.
    std::vector<std::uint64_t> t{N};
    while (t.size() < u.puntos)
      t.push_back(t.back() - std::uniform_int_distribution<std::uint64_t>(u.hueco_min, u.hueco_max)(azar));
    std::reverse(t.begin(), t.end());
    // 7,776,000 s are 90 days, the window of the trend; points beyond it would drop out and spoil
    // the comparison. The longest run possible, 699 gaps of 3 hours, is about 87.4 days.
    ASSERT_LE(N - t.front(), 7'776'000u) << u.letra;
    std::vector<std::uint64_t> libre;
    std::uniform_real_distribution<double> ruido(-2e9, 2e9);
    for (auto x : t)
      libre.push_back(
          static_cast<std::uint64_t>(200e9 + static_cast<double>(N - x) / 86'400.0 * u.perdida + ruido(azar)));
    // The last point, at N, is left out of the samples: it goes in as the drive's present libre
    // and the forecast adds it itself. The script is given all the points.
    for (std::size_t i = 0; i + 1 < t.size(); ++i) muestras.push_back({t[i], {{u.letra, total, libre[i]}}});
    plataforma::Disco d;
    d.letra = u.letra;
    d.clase = "fijo";
    d.total = total;
    d.libre = libre.back();
    discos.push_back(d);
    entrada.push_back({{"t", t}, {"libre", libre}});
  }
  std::stable_sort(muestras.begin(), muestras.end(), [](const auto& a, const auto& b) { return a.fecha < b.fecha; });
  const auto archivo = std::filesystem::temp_directory_path() / ("qv-oraculo-" + std::to_string(::getpid()) + ".json");
  // The temporary stream closes at the end of the statement, so the file is complete before Python
  // opens it.
  std::ofstream(archivo) << entrada.dump();
  const auto salida = externo::salida_si_sale_bien(
      "/usr/bin/python3 " QUORVANE_SOURCE_DIR "/tests/libre/oraculo_pendiente.py " + archivo.string());
  std::filesystem::remove(archivo);
  ASSERT_TRUE(salida) << "python3-scipy";
  std::istringstream lineas(*salida);

  auto r = forecast_free_space(muestras, {}, discos, N);
  // The forecast orders by fill date and the script answers in input order; sorting by letter
  // lines them up.
  std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.letra < b.letra; });
  ASSERT_EQ(r.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // A missing or unreadable line leaves 0, which fails against a real slope because the
    // tolerance is then 0 too.
    double esperado = 0;
    lineas >> esperado;
    EXPECT_EQ(r[i].puntos.size(), unidades[i].puntos) << r[i].letra;
    EXPECT_NEAR(r[i].por_dia, esperado, std::fabs(esperado) * 1e-9) << r[i].letra;
    EXPECT_NE(r[i].estado, "faltan_datos");
  }
}

}  // namespace
}  // namespace libre

namespace libre {
namespace {

// Two hand-written snapshots (objects, pairs, an extra key, letter case, a
// repeated path) against a Python script that reads them on its own.
TEST(Oraculo, CrecimientoComoElGuion) {
  prueba::UnidadDePrueba t;
  std::filesystem::create_directories(t.h("datos/fotos"));
  const std::string datos = QUORVANE_SOURCE_DIR "/tests/libre/";
  // The snapshots are stored under the ids of the two records below, which is how folder_growth
  // finds them.
  std::filesystem::copy_file(datos + "datos/foto_antes.json", t.h("datos/fotos/1.json"));
  std::filesystem::copy_file(datos + "datos/foto_ahora.json", t.h("datos/fotos/2.json"));
  corrida::Registro a, b;
  a.id = 1;
  a.fecha = 100;
  a.raices = {{"C:\\", 0, 0}};
  b = a;
  b.id = 2;
  b.fecha = 200;
  const auto g = folder_growth(t.w("datos"), {b, a}, 2);
  ASSERT_TRUE(g);
  std::string nuestras;
  // One compact JSON array to a line, since the text is compared whole with the script's: order,
  // spacing and final newline count.
  for (const auto& f : g->cambios)
    nuestras += nlohmann::json::array({f.ruta, f.antes, f.ahora, f.diferencia}).dump() + "\n";
  const auto suyas = externo::salida_si_sale_bien("/usr/bin/python3 " + datos + "oraculo_crecimiento.py " + datos +
                                                  "datos/foto_antes.json " + datos + "datos/foto_ahora.json");
  ASSERT_TRUE(suyas);
  EXPECT_EQ(nuestras, *suyas);
  // 314,572,800 bytes are 300 MiB. A folder missing from the older snapshot counts from 0, and
  // this check also keeps two empty outputs from passing as equal.
  EXPECT_NE(nuestras.find(R"(["C:\\Nueva",0,314572800,314572800])"), std::string::npos) << nuestras;
}

}  // namespace
}  // namespace libre
