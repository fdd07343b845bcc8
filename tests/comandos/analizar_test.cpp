// `analizar` as the page calls it: roots normalized before anything else,
// the empty selection refused without side effects, and many bodies at once
// leaving the current run's record in the slot, never cancelled.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "comandos/hilo.h"
#include "comun/encuentro.h"
#include "corrida/mundo.h"
#include "corrida/reportero.h"
#include "idioma/idioma.h"
#include "lib/eventos.h"

namespace comandos {
using namespace corrida;
namespace {

class Analizar : public corrida::prueba::Mundo {
 protected:
  void SetUp() override {
    corrida::prueba::Mundo::SetUp();
    idioma::set_language("es");
    archivo(raiz / "arbol/a/x.bin", 2'000'000);
    archivo(raiz / "arbol/b.txt", 10);
    archivo(raiz / "suelto.txt", 1);
    estado = std::make_unique<comandos::Estado>(datos);
    idle = escaneo::new_progress_record(0, 0, 0);
    estado->progreso_actual.set(idle);
    seams.corrida.list_drives = [] { return std::vector<plataforma::Disco>{}; };
    seams.corrida.cloud_roots = [] { return std::vector<escaneo::RaizNube>{}; };
    seams.corrida.walk.procesadores = 2;
    seams.corrida.walk.penalizacion = [](std::string_view) { return 0; };
  }
  void TearDown() override {
    idioma::set_language("es");
    corrida::prueba::Mundo::TearDown();
  }
  // Starts through `analizar`; the future is ready when the run's thread ends.
  comandos::Respuesta start(const std::vector<std::string>& raices, std::future<void>* fin = nullptr) {
    auto p = std::make_shared<std::promise<void>>();
    if (fin) *fin = p->get_future();
    auto s = seams;
    s.al_terminar = [p] { p->set_value(); };
    return analizar(
        *estado, raices, {}, {"fotos_parecidas"}, false,
        [this](const std::vector<std::string>& apagados, std::uint32_t mb) {
          ++cargas;
          EXPECT_EQ(apagados, std::vector<std::string>{"fotos_parecidas"});
          mb_visto = mb;
          return CatalogoAnalisis{};
        },
        s);
  }
  std::string q(const std::string& resto) { return ventana(raiz / resto); }

  std::unique_ptr<comandos::Estado> estado;
  std::shared_ptr<escaneo::ProgressRecord> idle;
  StartSeams seams;
  std::atomic<int> cargas{0};
  std::uint32_t mb_visto = 0;
};

TEST_F(Analizar, SeleccionVaciaSinEfectos) {
  const auto antes = analysis_generation().load();
  for (const auto& [lengua, texto] : std::vector<std::pair<std::string, std::string>>{
           {"es", "Elige al menos un disco o carpeta."}, {"en", "Choose at least one drive or folder."}}) {
    idioma::set_language(lengua);
    for (const auto& raices :
         std::vector<std::vector<std::string>>{{}, {q("suelto.txt")}, {q("no-existe"), q("suelto.txt")}}) {
      auto r = start(raices);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, texto);
    }
  }
  EXPECT_EQ(cargas, 0) << "no rules are loaded";
  EXPECT_EQ(analysis_generation().load(), antes);
  EXPECT_EQ(estado->progreso_actual.copy(), idle);
  EXPECT_FALSE(idle->cancel_requested);
}

TEST_F(Analizar, RaicesNormalizadasAntesDeEmpezar) {
  estado->ajustes.lock()->repetidos_mb = 7;
  std::future<void> fin;
  std::string otra = q("arbol") + "\\";
  otra[0] = 'q';
  auto r = start({q("arbol"), otra, q("arbol\\a"), q("no-existe")}, &fin);
  ASSERT_TRUE(r.ok) << r.error;
  fin.wait();
  EXPECT_EQ(cargas, 1);
  EXPECT_EQ(mb_visto, 7u);
  EXPECT_TRUE(idle->cancel_requested) << "the idle record is told to stop";
  auto actual = estado->progreso_actual.copy();
  ASSERT_NE(actual, idle);
  EXPECT_EQ(actual->root_progress.size(), 1u);
  auto resumen = estado->resumen_actual.copy();
  ASSERT_TRUE(resumen);
  ASSERT_EQ(resumen->raices.size(), 1u);
  EXPECT_EQ(resumen->raices[0].ruta, q("arbol"));
}

TEST_F(Analizar, MuchosALaVezDejanElRegistroVigente) {
  constexpr int HILOS = 12, VUELTAS = 12;
  for (int v = 0; v < VUELTAS; ++v) {
    std::vector<std::future<void>> fines(HILOS);
    sincronia::Encuentro salida(HILOS);
    std::vector<std::thread> hilos;
    for (int h = 0; h < HILOS; ++h)
      hilos.emplace_back([&, h] {
        salida.arrive_and_wait();
        EXPECT_TRUE(start({q("arbol")}, &fines[static_cast<std::size_t>(h)]).ok);
      });
    for (auto& t : hilos) t.join();
    EXPECT_FALSE(estado->progreso_actual.copy()->cancel_requested) << "round " << v;
    for (auto& f : fines) f.wait();
    // Only the current generation publishes; had a later-numbered body put
    // its record in first, the current run would be the cancelled one.
    auto resumen = estado->resumen_actual.copy();
    ASSERT_TRUE(resumen);
    EXPECT_FALSE(resumen->cancelado) << "round " << v;
  }
}

TEST(Estimaciones, Tabla) {
  const std::vector<plataforma::Disco> discos{{"C:", "C:\\", "", "", 100, 30, false, "fijo", "", "", ""},
                                              {"D:", "D:\\", "", "", 10, 50, false, "fijo", "", "", ""}};
  auto registro = [](bool cancelado, std::uint64_t excluidas, std::vector<corrida::RaizRegistro> raices) {
    corrida::Registro r;
    r.cancelado = cancelado;
    r.excluidas = excluidas;
    r.raices = std::move(raices);
    return r;
  };
  // Newest first: a cancelled one and one with exclusions are passed over;
  // the newest usable one lacks D:\Fotos, an older one has it.
  const std::vector<corrida::Registro> historia{registro(true, 0, {{"T:\\Obra", 1, 0}}),
                                                registro(false, 2, {{"T:\\Obra", 2, 0}}),
                                                registro(false, 0, {{"T:\\Obra\\", 3, 0}, {"E:\\", 9, 0}}),
                                                registro(false, 0, {{"t:\\fotos", 4, 0}, {"T:\\Obra", 5, 0}})};
  using E = std::vector<std::optional<std::uint64_t>>;
  EXPECT_EQ(
      root_estimates({"c:\\", "D:", "T:\\obra", "T:\\Fotos\\", "E:\\", "T:\\Otra"}, false, discos, historia),
      (E{70, 0, 3, 4, std::nullopt, std::nullopt}));  // more free than total saturates at 0; E: is not a listed drive
  EXPECT_EQ(root_estimates({"C:\\", "T:\\Obra"}, true, discos, historia), (E{std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace comandos
