// Evolución's two commands through the built program's web shell, on a data
// folder written by hand: 89 days of libre.json for F:, three saved analyses
// and their snapshots. The trend equals the slope script's, the growth rows
// the snapshot script's, and libre.json gains a sample only when its last one
// is six hours old. Then, in this process, every write, flush and rename of
// the sample failing in turn leaves libre.json the old or the new file whole.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <sstream>

#include "comandos/cuerpos.h"
#include "comandos/estado.h"
#include "comandos/sin_escritorio.h"
#include "corrida/historia.h"
#include "mundo.h"
#include "ventana_web.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t HORA = 3'600, DIA = 86'400;
constexpr std::uint64_t MIB = 1'048'576, GIB = 1'073'741'824;
const std::string ORACULOS = QUORVANE_SOURCE_DIR "/tests/libre/";

std::uint64_t ahora() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

struct Evolucion : prueba::Mundo {
  fs::path f;
  std::uint64_t t0 = 0, total = 0, libre = 0, perdida = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> escritos;  // what libre.json and the analyses hold for F:
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    f = raiz / "f";
    fs::create_directories(f);
    // statvfs's blocks and those free to a user, times the fragment size.
    const fs::space_info s = fs::space(f);
    total = s.capacity;
    libre = s.available;
    // Losing space every day, never past the drive's size.
    perdida = std::min(libre / 60, (total - libre) / 100);
    t0 = ahora();
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << json{{"C", {{"carpeta", "/"}}},
                                    {"F", {{"carpeta", f.string()}, {"etiqueta", "Prueba"}, {"tipo", "fijo"}}}}
                                   .dump();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()}, {"QUORVANE_LOCALE", "es-AR"}, {"LANGUAGE", "es"}};
  }
  std::uint64_t libre_hace(std::uint64_t segundos) const { return libre + segundos * perdida / DIA; }

  // libre.json: one sample a day, the newest `ultima` seconds old. The
  // analyses sit 12 h from every sample, so every pair is 6 h apart or more.
  void escribir_datos(std::uint64_t ultima) {
    json muestras = json::array();
    for (std::uint64_t k = 88; k != std::uint64_t(-1); --k) {
      const std::uint64_t t = t0 - ultima - k * DIA;
      muestras.push_back({{"fecha", t}, {"discos", json::array({json::array({"F:", total, libre_hace(t0 - t)})})}});
      escritos.emplace_back(t, libre_hace(t0 - t));
    }
    escribir(datos_host() / "libre.json", muestras.dump(1));
    // The newest is cancelled (and so has no snapshot); 2 compares with 1.
    json analisis = json::array();
    struct Analisis {
      int id;
      std::uint64_t dias;
      bool cancelado;
    };
    for (const auto& [id, dias, cancelado] : {Analisis{3, 0, true}, Analisis{2, 2, false}, Analisis{1, 30, false}}) {
      const std::uint64_t t = t0 - ultima - 12 * HORA - dias * DIA;
      analisis.push_back(
          {{"id", id},
           {"fecha", t},
           {"segundos", 12.5},
           {"raices", json::array({{{"ruta", "F:\\"}, {"bytes", 40 * GIB}, {"archivos", 5000}}})},
           {"excluidas", 0},
           {"archivos", 5000},
           {"bytes", 40 * GIB},
           {"carpetas", 300},
           {"errores", 0},
           {"cancelado", cancelado},
           {"seguro", GIB},
           {"revisar", GIB},
           {"categorias", json::array()},
           {"discos",
            json::array(
                {{{"letra", "F:"}, {"etiqueta", "Prueba"}, {"total", total}, {"libre", libre_hace(t0 - t)}}})}});
      escritos.emplace_back(t, libre_hace(t0 - t));
    }
    escribir(datos_host() / "analisis.json", analisis.dump(1));
    escribir(datos_host() / "fotos/1.json", json::array({{{"ruta", "F:\\"}, {"bytes", 30 * GIB}},
                                                         {{"ruta", "F:\\Juegos"}, {"bytes", 10 * GIB}},
                                                         {{"ruta", "F:\\Viejo"}, {"bytes", 300 * MIB}},
                                                         {{"ruta", "F:\\Chico"}, {"bytes", 5 * MIB}}})
                                                .dump());
    escribir(datos_host() / "fotos/2.json", json::array({{{"ruta", "F:\\"}, {"bytes", 40 * GIB}},
                                                         {{"ruta", "F:\\juegos"}, {"bytes", 12 * GIB}},
                                                         {{"ruta", "F:\\Nueva"}, {"bytes", 300 * MIB}},
                                                         {{"ruta", "F:\\Chico"}, {"bytes", 25 * MIB}}})
                                                .dump());
  }
  std::size_t muestras_guardadas() const { return json::parse(leer(datos_host() / "libre.json")).size(); }
};

// What the slope script makes of F:'s points in the last 90 days.
double pendiente_del_guion(const json& puntos, std::uint64_t ahora, const fs::path& archivo) {
  json t = json::array(), y = json::array();
  for (const auto& p : puntos)
    if (ahora - p[0].get<std::uint64_t>() <= 90 * DIA) t.push_back(p[0]), y.push_back(p[1]);
  std::ofstream(archivo) << json::array({{{"t", t}, {"libre", y}}}).dump();
  const auto s =
      externo::salida_si_sale_bien("/usr/bin/python3 " + ORACULOS + "oraculo_pendiente.py " + archivo.string());
  EXPECT_TRUE(s) << "python3-scipy";
  return s ? std::stod(*s) : 0;
}

}  // namespace

TEST_F(Evolucion, LasDosOrdenesPorLaVentanaDanLoQueDicenLosGuiones) {
  escribir_datos(7 * HORA);
  prueba::Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());

  const auto [estado, cuerpo] = v.orden("cuando_se_llena", json::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  const std::uint64_t despues = ahora();
  // The last sample was 7 h old: one more, for F: and C:.
  EXPECT_EQ(muestras_guardadas(), escritos.size() - 3 + 1);
  json pronostico;
  for (const auto& p : json::parse(cuerpo))
    if (p["letra"] == "F:") pronostico = p;
  ASSERT_TRUE(pronostico.is_object()) << cuerpo;
  // Every point written by hand, and the present (the new sample and the
  // drive as it is now: one point, or two when a second ticked between them).
  std::set<std::pair<std::uint64_t, std::uint64_t>> puntos, esperados(escritos.begin(), escritos.end());
  std::size_t recientes = 0;
  for (const auto& p : pronostico["puntos"]) {
    const std::pair<std::uint64_t, std::uint64_t> x{p[0], p[1]};
    if (x.first >= t0) ++recientes;
    else puntos.insert(x);
  }
  EXPECT_EQ(puntos, esperados);
  EXPECT_TRUE(recientes == 1 || recientes == 2) << recientes;
  const double por_dia = pendiente_del_guion(pronostico["puntos"], despues, raiz / "puntos.json");
  EXPECT_NEAR(pronostico["por_dia"].get<double>(), por_dia, std::fabs(por_dia) * 1e-9);
  EXPECT_LT(por_dia, -0.9 * static_cast<double>(perdida));
  EXPECT_EQ(pronostico["estado"], "se_llena");
  EXPECT_NEAR(pronostico["se_llena_en"].get<double>(), pronostico["libre"].get<double>() / -por_dia, 1e-6);

  // A sample just written: the next call adds none.
  ASSERT_EQ(v.orden("cuando_se_llena", json::object()).first, 200);
  EXPECT_EQ(muestras_guardadas(), escritos.size() - 3 + 1);

  // Growth of analysis 2 since 1, as the snapshot script reads the two files.
  const auto [e2, crecimiento] = v.orden("crecimiento", {{"id", 2}});
  ASSERT_EQ(e2, 200) << crecimiento;
  const auto g = json::parse(crecimiento);
  EXPECT_EQ(g["desde"], json::parse(leer(datos_host() / "analisis.json"))[2]["fecha"]);
  std::string filas;
  for (const auto& c : g["cambios"])
    filas += json::array({c["ruta"], c["antes"], c["ahora"], c["diferencia"]}).dump() + "\n";
  const auto suyas = externo::salida_si_sale_bien("/usr/bin/python3 " + ORACULOS + "oraculo_crecimiento.py " +
                                                  (datos_host() / "fotos/1.json").string() + " " +
                                                  (datos_host() / "fotos/2.json").string());
  ASSERT_TRUE(suyas);
  EXPECT_EQ(filas, *suyas);
  EXPECT_NE(filas.find(R"(["F:\\Nueva",0,314572800,314572800])"), std::string::npos) << filas;

  // The cancelled, the first and an unknown analysis have nothing to compare.
  for (int id : {3, 1, 77}) {
    const auto [e, c] = v.orden("crecimiento", {{"id", id}});
    EXPECT_EQ(e, 200);
    EXPECT_EQ(c, R"({"desde":null,"cambios":[]})") << id;
  }
  // Ids that are not a count: the layer's argument error.
  for (const json& args : {json{{"id", -1}}, json{{"id", 1.5}}, json{{"id", "7"}}, json::object()}) {
    const auto [e, c] = v.orden("crecimiento", args);
    EXPECT_EQ(e, 422) << args.dump();
    EXPECT_NE(c.find("id"), std::string::npos) << c;
  }
}

TEST_F(Evolucion, UnaMuestraRecienteNoSeRepite) {
  escribir_datos(HORA);
  const std::string antes = leer(datos_host() / "libre.json");
  prueba::Ventana v(entorno);
  const auto [estado, cuerpo] = v.orden("cuando_se_llena", json::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(leer(datos_host() / "libre.json"), antes);
}

// Each write, flush and rename of the new sample failing in turn: libre.json
// is the old file or the new one, whole, and nothing else is left beside it.
TEST_F(Evolucion, ConEscriturasQueFallanLibreJsonQuedaEnteroViejoONuevo) {
  escribir_datos(7 * HORA);
  poner("QUORVANE_UNIDADES", entorno[0].second);
  win::reload_drive_map();
  const std::string viejo = leer(datos_host() / "libre.json");
  const auto archivos = [&] {
    std::set<std::string> r;
    for (const auto& e : fs::directory_iterator(datos_host())) r.insert(e.path().filename().string());
    return r;
  };
  const auto antes = archivos();
  using win::pruebas::Operacion;
  for (Operacion op : {Operacion::escribir, Operacion::vaciar, Operacion::renombrar}) {
    for (std::uint64_t n = 1;; ++n) {
      escribir(datos_host() / "libre.json", viejo);
      comandos::Estado e(datos());
      e.analisis_guardados.set(corrida::read_analysis_history(datos() + "\\analisis.json"));
      comandos::Despachador d{2};
      prueba::SinEscritorio esc;
      comandos::plug_command_bodies(d, e, esc);
      win::pruebas::limpiar_fallos();
      win::pruebas::fallar_en(op, n, win::kErrorDiskFull);
      const auto r = prueba::llamar(d, "cuando_se_llena", json::object());
      const bool fallo_alguno = win::pruebas::llamadas(op) >= n;
      win::pruebas::limpiar_fallos();
      EXPECT_TRUE(r.ok) << r.error;
      const std::string ahora_hay = leer(datos_host() / "libre.json");
      if (ahora_hay != viejo) {
        const auto j = json::parse(ahora_hay);
        EXPECT_EQ(j.size(), escritos.size() - 3 + 1) << n;
        EXPECT_EQ(j.back()["discos"].at(j.back()["discos"].size() - 1)[0], "F:") << n;
      }
      EXPECT_EQ(archivos(), antes) << n;
      if (!fallo_alguno) {
        // Past the last call of `op`: the sample went in whole, after at least one failed save.
        EXPECT_NE(ahora_hay, viejo);
        EXPECT_GT(n, 1u) << "no " << static_cast<int>(op) << " went through the layer";
        break;
      }
      ASSERT_LT(n, 50u);
    }
  }
}
