// The speed-test commands through the dispatcher with the real bodies: the
// argument layer refuses a malformed size, and the cancel is answered at once
// while a test holds its worker.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "comandos/eventos_prueba.h"
#include "idioma/idioma.h"
#include "win/rutas.h"
#include "win/unidad_de_prueba.h"
#include "comun/temporal.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

struct EscritorioQuieto : comandos::Escritorio {
  void cerrar_igual() override {}
  bool anclada_en_barra() override { return false; }
  void apply_tray_setting(bool) override {}
  std::optional<std::string> set_scheduled_task(const lib::Ajustes&) override { return std::nullopt; }
  std::optional<std::string> set_context_menu(bool) override { return std::nullopt; }
};

std::future<comandos::Respuesta> llamar(comandos::Despachador& d, std::string nombre, json args) {
  auto p = std::make_shared<std::promise<comandos::Respuesta>>();
  auto f = p->get_future();
  comandos::Llamada ll{std::move(nombre), std::move(args),
                       comandos::Respondedor([p](comandos::Respuesta r) { p->set_value(std::move(r)); })};
  EXPECT_TRUE(d.dispatch_command(ll));
  return f;
}

class OrdenesVelocidad : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    host_ = ::prueba::carpeta_temporal("quorvane-velocidad-cmd");
    estado_ = std::make_unique<comandos::Estado>(*win::windows_path(host_));
    comandos::plug_command_bodies(d_, *estado_, esc_);
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    std::filesystem::remove_all(host_);
  }

  std::string host_;
  std::unique_ptr<comandos::Estado> estado_;
  EscritorioQuieto esc_;
  comandos::Despachador d_{2};
};

TEST_F(OrdenesVelocidad, AMalformedSizeIsRefusedBeforeTheBody) {
  const std::pair<json, std::string> casos[] = {
      {-1, "invalid type: integer `-1`, expected u32"},
      {1.5, "invalid type: floating point `1.5`, expected u32"},
      {"512", "invalid type: string \"512\", expected u32"},
  };
  for (const auto& [mb, razon] : casos) {
    const auto r = llamar(d_, "medir_velocidad", {{"letra", "Q"}, {"mb", mb}}).get();
    EXPECT_FALSE(r.ok) << mb;
    EXPECT_EQ(r.error, "invalid args `mb` for command `medir_velocidad`: " + razon);
  }
  const auto sin_letra = llamar(d_, "medir_velocidad", {{"mb", 64}}).get();
  EXPECT_EQ(sin_letra.error,
            "invalid args `letra` for command `medir_velocidad`: command medir_velocidad missing required key letra");
  EXPECT_FALSE(estado_->speed_test_running.load()) << "no test was started";
}

TEST_F(OrdenesVelocidad, TheCancelIsAnsweredWhileATestRunsAndEndsIt) {
  // A real drive, so the test goes on past its pre-roll whenever the cancel
  // comes. Its first progress event goes out after the pre-roll, once the
  // test has taken the running flag and cleared the stop flag for itself: a
  // cancel sent on the running flag alone could land before that clearing.
  prueba::UnidadDePrueba q('Q');
  auto eventos = std::make_shared<prueba::Eventos>();
  std::promise<void> empezada;
  std::once_flag una;
  eventos->al_emitir([&](std::string_view nombre, const prueba::Eventos::J&) {
    if (nombre == "avance-velocidad") std::call_once(una, [&] { empezada.set_value(); });
  });
  lib::set_event_emitter(eventos);
  auto prueba = llamar(d_, "medir_velocidad", {{"letra", "Q"}, {"mb", nullptr}});
  ASSERT_EQ(empezada.get_future().wait_for(300s), std::future_status::ready);
  ASSERT_TRUE(estado_->speed_test_running.load());
  auto cancelado = llamar(d_, "cancelar_velocidad", json::object());
  ASSERT_EQ(cancelado.wait_for(0s), std::future_status::ready) << "the cancel runs at once, not on the pool";
  const auto c = cancelado.get();
  EXPECT_TRUE(c.ok);
  EXPECT_TRUE(c.valor.is_null());
  const auto r = prueba.get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cancelado");
  EXPECT_FALSE(estado_->speed_test_running.load());
  EXPECT_TRUE(estado_->parar_velocidad.load()) << "the flag stays set until the next test clears it";
}

TEST_F(OrdenesVelocidad, AWholeTestAnswersTheDiagnosisReportBesideItsFigures) {
  prueba::UnidadDePrueba t('T');
  const auto r = llamar(d_, "medir_velocidad", {{"letra", "t:\\"}, {"mb", 64}}).get();
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_TRUE(r.valor.at("velocidad").is_object());
  const json& d = r.valor.at("diagnostico");
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d.size(), 16u);
  EXPECT_EQ(d.at("letra"), "T:");
  EXPECT_TRUE(d.at("con_prueba").get<bool>());
  EXPECT_NE(d.at("causa"), "sin_prueba");
  bool con_resultado = false;
  for (const auto& c : d.at("condiciones")) con_resultado = con_resultado || c.at("codigo") == "resultado";
  EXPECT_TRUE(con_resultado);
  std::vector<std::string> fases;
  for (const auto& m : d.at("muestras"))
    if (fases.empty() || fases.back() != m.at("fase")) fases.push_back(m.at("fase"));
  ASSERT_FALSE(fases.empty());
  EXPECT_EQ(fases.front(), "antes");
  EXPECT_EQ(fases.back(), "despues");
}

}  // namespace
