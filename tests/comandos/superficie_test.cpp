// The surface-test commands through the dispatcher, as the page calls them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <optional>
#include <mutex>

#include <nlohmann/json.hpp>

#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "lib/comandos.h"
#include "lib/eventos.h"
#include "salud/discos_de_prueba.h"
#include "win/unidad_de_prueba.h"
#include "comandos/sin_escritorio.h"
#include "comun/temporal.h"
#include "win/entorno.h"

namespace {

using nlohmann::json;

using prueba::SinEscritorio;

class Eventos : public lib::EmisorEventos {
 public:
  bool emit(std::string_view nombre, const nlohmann::ordered_json& payload) override {
    std::lock_guard<std::mutex> g(m);
    if (nombre == "avance-superficie") vistas.push_back(payload);
    return true;
  }
  std::mutex m;
  std::vector<nlohmann::ordered_json> vistas;
};

class SuperficiePorElDespachador : public ::testing::Test {
 protected:
  prueba::UnidadDePrueba u;
  prueba::Discos d;
  comandos::Estado estado{u.w("datos")};
  SinEscritorio esc;
  comandos::Despachador desp{2};
  std::shared_ptr<Eventos> eventos = std::make_shared<Eventos>();
  std::optional<std::string> elevado_antes;

  void SetUp() override {
    // Disk 0 is taken by an image too: no number of this machine's own disks is left.
    d.discos(json::array({{{"numero", 0}, {"respaldo", d.imagen("cero.img", 1 << 20)}, {"medio", "SSD"}},
                          {{"numero", 1},
                           {"respaldo", d.imagen("disco.img", 2 * 4194304 + 512)},
                           {"modelo", "Disco de prueba"},
                           {"serie", "SERIE-1"},
                           {"bus", "SATA"},
                           {"medio", "HDD"}}}));
    elevado_antes = win::GetEnvironmentVariableW("QUORVANE_ELEVADO");
    ::prueba::poner_variable("QUORVANE_ELEVADO", "1");
    lib::set_event_emitter(eventos);
    comandos::plug_command_bodies(desp, estado, esc);
  }
  void TearDown() override {
    lib::set_event_emitter(nullptr);
    // As it was: unset, a process Windows runs elevated would read as such.
    if (elevado_antes) ::prueba::poner_variable("QUORVANE_ELEVADO", *elevado_antes);
    else ::prueba::quitar_variable("QUORVANE_ELEVADO");
  }
  // The answer, and whether it came before dispatch_command returned.
  std::pair<comandos::Respuesta, bool> llamar(const std::string& nombre, json args) {
    auto p = std::make_shared<std::promise<comandos::Respuesta>>();
    auto f = p->get_future();
    comandos::Llamada ll{nombre, std::move(args),
                         comandos::Respondedor([p](comandos::Respuesta r) { p->set_value(std::move(r)); })};
    EXPECT_TRUE(desp.dispatch_command(ll));
    const bool ya = f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    return {f.get(), ya};
  }
};

TEST_F(SuperficiePorElDespachador, StartStatusAndPause) {
  auto [sin, _] = llamar("superficie_iniciar", {{"numero", 1}});  // the key is deNuevo, exactly
  EXPECT_FALSE(sin.ok);
  EXPECT_NE(sin.error.find("deNuevo"), std::string::npos) << sin.error;
  auto [mal, __] = llamar("superficie_iniciar", {{"numero", 1}, {"de_nuevo", false}});
  EXPECT_FALSE(mal.ok);

  EXPECT_EQ(llamar("superficie_estado", {{"numero", 1}}).first.valor, nullptr);
  auto [r, inline_] = llamar("superficie_iniciar", {{"numero", 1}, {"deNuevo", false}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(inline_);
  EXPECT_EQ(r.valor["mapa"], "vvv");
  EXPECT_EQ(r.valor["leidos"], 2 * 4194304 + 512);
  EXPECT_EQ(r.valor["estado"], "bien");
  EXPECT_EQ(r.valor["en_curso"], false);
  EXPECT_NE(r.valor["terminada"], 0);
  {
    std::lock_guard<std::mutex> g(eventos->m);
    ASSERT_FALSE(eventos->vistas.empty());
    EXPECT_EQ(eventos->vistas.back(), r.valor);
  }
  EXPECT_EQ(llamar("superficie_estado", {{"numero", 1}}).first.valor, r.valor);
  EXPECT_EQ(llamar("superficie_estado", {{"numero", 0}}).first.valor, nullptr);

  auto [ssd, ___] = llamar("superficie_iniciar", {{"numero", 0}, {"deNuevo", true}});
  EXPECT_EQ(ssd.error, "La prueba de superficie es sólo para discos mecánicos (HDD). En un SSD no hace falta.");
  auto [pausa, en_linea] = llamar("superficie_pausar", json::object());
  EXPECT_TRUE(pausa.ok);
  EXPECT_TRUE(en_linea);  // answered inline
  EXPECT_EQ(pausa.valor, nullptr);
}

}  // namespace
