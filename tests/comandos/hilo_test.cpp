// The windowed analysis through the analizar body: publication, the events,
// the last-analysis save rule, failures, and a newer analysis taking over.
#include <gtest/gtest.h>

#include <future>

#include "comandos/hilo.h"
#include "corrida/mundo.h"
#include "corrida/registros_json.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"

namespace comandos {
using namespace corrida;
namespace {

struct Grabadora : lib::EmisorEventos {
  bool emit(std::string_view nombre, const nlohmann::ordered_json& p) override {
    if (al_emitir) al_emitir(nombre);
    std::lock_guard g(m);
    eventos.emplace_back(std::string(nombre), p);
    return true;
  }
  std::vector<nlohmann::ordered_json> de(std::string_view nombre) {
    std::lock_guard g(m);
    std::vector<nlohmann::ordered_json> r;
    for (const auto& [n, p] : eventos)
      if (n == nombre) r.push_back(p);
    return r;
  }
  std::function<void(std::string_view)> al_emitir;
  std::mutex m;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> eventos;
};

class Hilo : public corrida::prueba::Mundo {
 protected:
  void SetUp() override {
    corrida::prueba::Mundo::SetUp();
    idioma::set_language("es");
    archivo(raiz / "arbol/a/x.bin", 2'000'000);
    archivo(raiz / "arbol/b.txt", 10);
    grabadora = std::make_shared<Grabadora>();
    lib::set_event_emitter(grabadora);
    estado = std::make_unique<comandos::Estado>(datos);
    estado->progreso_actual.set(escaneo::new_progress_record(0, 0, 0));
    plataforma::Disco q;
    q.letra = "Q:";
    q.raiz = "Q:\\";
    q.clase = "fijo";
    q.total = 100;
    seams.corrida.list_drives = [q] { return std::vector<plataforma::Disco>{q}; };
    seams.corrida.cloud_roots = [] { return std::vector<escaneo::RaizNube>{}; };
    seams.corrida.walk.procesadores = 4;
    seams.corrida.walk.penalizacion = [](std::string_view) { return 0; };
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    idioma::set_language("es");
    corrida::prueba::Mundo::TearDown();
  }
  // Starts one analysis; the future is ready when its thread has ended.
  std::future<void> start(std::vector<std::string> raices) {
    auto fin = std::make_shared<std::promise<void>>();
    auto s = seams;
    s.al_terminar = [fin] { fin->set_value(); };
    auto r = start_analysis(*estado, {std::move(raices), {}, {}, {}, false}, s);
    EXPECT_TRUE(r.ok) << r.error;
    return fin->get_future();
  }
  std::string arbol() { return ventana(raiz / "arbol"); }

  std::shared_ptr<Grabadora> grabadora;
  std::unique_ptr<comandos::Estado> estado;
  StartSeams seams;
};

TEST_F(Hilo, PublishesTheSummaryAndSavesTheLastAnalysis) {
  // What the folder holds at the moment terminado goes out.
  std::string al_terminar;
  grabadora->al_emitir = [&](std::string_view n) {
    if (n == "terminado") al_terminar = corrida::prueba::leer(raiz / "datos/ultimo/resumen.json");
  };
  start({arbol()}).wait();
  grabadora->al_emitir = nullptr;
  auto terminado = grabadora->de("terminado");
  ASSERT_EQ(terminado.size(), 1u);
  auto resumen = estado->resumen_actual.copy();
  ASSERT_TRUE(resumen);
  EXPECT_EQ(terminado[0], serialize_analysis_result(*resumen));
  // Saved before the event, with the tree file's BLAKE3 as a last member.
  const auto b3 =
      corrida::prueba::salida("b3sum --no-names '" + (raiz / "datos/ultimo/arbol.bin").string() + "' | tr -d '\\n'");
  ASSERT_EQ(b3.size(), 64u);
  const auto compacto = compact_text(terminado[0]);
  const auto esperado = compacto.substr(0, compacto.size() - 1) + ",\"arbol_blake3\":\"" + b3 + "\"}";
  EXPECT_EQ(al_terminar, esperado);
  EXPECT_EQ(corrida::prueba::leer(raiz / "datos/ultimo/resumen.json"), esperado);
  EXPECT_TRUE(fs::exists(raiz / "datos/ultimo/arbol.bin"));
  EXPECT_TRUE(estado->resultado.lock()->has_value());
  EXPECT_FALSE(estado->analisis_anterior.lock()->has_value());
  EXPECT_FALSE(grabadora->de("progreso").empty());
  EXPECT_EQ(resumen->registro_id, estado->analisis_guardados.copy().front().id);

  // A folder alone never replaces a saved last analysis; the result is still held.
  std::ofstream(raiz / "datos/ultimo/resumen.json") << "viejo";
  start({arbol()}).wait();
  EXPECT_EQ(grabadora->de("terminado").size(), 2u);
  EXPECT_EQ(corrida::prueba::leer(raiz / "datos/ultimo/resumen.json"), "viejo");
  EXPECT_TRUE(estado->analisis_anterior.lock()->has_value());
  EXPECT_EQ(estado->resumen_actual.copy()->registro_id, 2u);
}

// The last analysis cannot be written (here `ultimo` is a file): the window is
// told so instead of a terminado that says nothing of it.
TEST_F(Hilo, AFailedSaveIsTheRunsError) {
  fs::create_directories(raiz / "datos");
  std::ofstream(raiz / "datos/ultimo") << "x";
  start({arbol()}).wait();
  EXPECT_TRUE(grabadora->de("terminado").empty());
  auto errores = grabadora->de("error-analisis");
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_TRUE(errores[0].get<std::string>().starts_with("El análisis terminó, pero no se pudo guardar: "))
      << errores[0];
}

TEST_F(Hilo, WholeDriveRootsAndEmptyRoots) {
  const std::vector<plataforma::Disco> d{{"Q:", "Q:\\", "", "", 1, 1, false, "fijo", "", "", ""}};
  EXPECT_TRUE(names_whole_drive({"C:\\", "Q:\\x"}, d));
  EXPECT_TRUE(names_whole_drive({"z:/"}, d));
  EXPECT_TRUE(names_whole_drive({"Q:\\\\"}, d));
  EXPECT_TRUE(names_whole_drive({""}, d));
  EXPECT_FALSE(names_whole_drive({"Q:\\x", "Q:x\\"}, d));
  auto r = start_analysis(*estado, {}, seams);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Elige al menos un disco o carpeta.");
}

TEST_F(Hilo, FailureSendsTheErrorSentence) {
  const std::vector<std::tuple<std::string, bool, std::string>> casos{
      {"es", true, "El análisis se interrumpió por un error: disco desconectado"},
      {"en", true, "The analysis stopped because of an error: disco desconectado"},
      {"es", false, "El análisis se interrumpió por un error: error interno"}};
  for (const auto& [lengua, con_texto, frase] : casos) {
    idioma::set_language(lengua);
    seams.corrida.hallazgos = [con = con_texto](const FindingsInput&) -> std::vector<corrida::Hallazgo> {
      if (con) throw std::runtime_error("disco desconectado");
      throw 42;
    };
    grabadora->eventos.clear();
    start({arbol()}).wait();
    auto e = grabadora->de("error-analisis");
    ASSERT_EQ(e.size(), 1u) << lengua;
    EXPECT_EQ(e[0], frase);
    EXPECT_TRUE(grabadora->de("terminado").empty());
  }
  EXPECT_FALSE(estado->resultado.lock()->has_value());
  EXPECT_TRUE(estado->analisis_guardados.copy().empty());
}

TEST_F(Hilo, ANewerAnalysisSilencesTheOlderOne) {
  std::promise<void> dentro, soltar;
  auto soltado = soltar.get_future().share();
  std::atomic<int> llamadas{0};
  seams.corrida.hallazgos = [&](const FindingsInput&) {
    if (llamadas++ == 0) {
      dentro.set_value();
      soltado.wait();
    }
    return std::vector<corrida::Hallazgo>{};
  };
  auto primero = start({arbol()});
  dentro.get_future().wait();
  auto segundo = start({"Q:\\"});
  segundo.wait();
  soltar.set_value();
  primero.wait();
  EXPECT_EQ(grabadora->de("terminado").size(), 1u);
  EXPECT_TRUE(grabadora->de("error-analisis").empty());
  EXPECT_EQ(estado->resumen_actual.copy()->raices.at(0).ruta, "Q:\\");
  auto historia = estado->analisis_guardados.copy();
  ASSERT_EQ(historia.size(), 2u);
  // The older run still records itself, as cancelled.
  EXPECT_TRUE(historia.front().cancelado);
  EXPECT_FALSE(historia.back().cancelado);
}

TEST_F(Hilo, CancelAndResultsNowMarkTheCurrentRecord) {
  auto p = escaneo::new_progress_record(0, 0, 0);
  estado->progreso_actual.set(p);
  EXPECT_TRUE(cancel_analysis(*estado).ok);
  EXPECT_TRUE(see_results_now(*estado).ok);
  EXPECT_TRUE(p->cancel_requested && p->results_now);
}

TEST(RootEstimates, DrivesAndHistory) {
  const std::vector<plataforma::Disco> d{{"C:", "C:\\", "", "", 100, 30, false, "fijo", "", "", ""}};
  auto registro = [](std::uint64_t fecha, bool cancelado, std::uint64_t excl, std::uint64_t bytes) {
    corrida::Registro r;
    r.fecha = fecha;
    r.cancelado = cancelado;
    r.excluidas = excl;
    r.raices = {{"D:\\Fotos", bytes, 0}};
    return r;
  };
  const std::vector<corrida::Registro> h{registro(5, false, 0, 11), registro(9, true, 0, 22), registro(8, false, 1, 33),
                                         registro(7, false, 0, 44)};
  using E = std::vector<std::optional<std::uint64_t>>;
  EXPECT_EQ(root_estimates({"C:\\", "D:\\Fotos", "E:", "D:\\Otra"}, false, d, h),
            (E{70, 11, std::nullopt, std::nullopt}));
  EXPECT_EQ(root_estimates({"C:\\", "D:\\Fotos"}, true, d, h), (E{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace comandos
