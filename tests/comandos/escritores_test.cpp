// `quien_escribe` through the dispatcher: two calls at once are serialised
// on the one kept sample.
#include <gtest/gtest.h>

#include <future>

#include <nlohmann/json.hpp>

#include "comandos/cuerpos.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "lib/comandos.h"
#include "win/unidad_de_prueba.h"
#include "comandos/sin_escritorio.h"

namespace {

using nlohmann::json;

using prueba::SinEscritorio;

}  // namespace

TEST(QuienEscribePorElDespachador, TwoCallsAtOnceShareTheKeptSample) {
  prueba::UnidadDePrueba u;
  comandos::Estado estado{u.w("datos")};
  SinEscritorio esc;
  comandos::Despachador desp{2};
  comandos::plug_command_bodies(desp, estado, esc);
  std::vector<std::future<comandos::Respuesta>> f;
  for (int i = 0; i < 2; ++i) {
    auto p = std::make_shared<std::promise<comandos::Respuesta>>();
    f.push_back(p->get_future());
    comandos::Llamada ll{"quien_escribe", json::object(),
                         comandos::Respondedor([p](comandos::Respuesta r) { p->set_value(std::move(r)); })};
    ASSERT_TRUE(desp.dispatch_command(ll));
  }
  std::vector<double> segundos;
  for (auto& x : f) {
    const auto r = x.get();
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> claves;
    for (auto it = r.valor.begin(); it != r.valor.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"escritores", "discos", "segundos"}));
    bool con_t = false;
    for (const auto& d : r.valor["discos"]) con_t |= d["letra"] == "T:";
    EXPECT_TRUE(con_t) << r.valor.dump();
    segundos.push_back(r.valor["segundos"].get<double>());
  }
  std::sort(segundos.begin(), segundos.end());
  // One was the first call of the program; the other measured against it,
  // over at least the 0.2 s floor.
  EXPECT_EQ(segundos[0], 0.0);
  EXPECT_GE(segundos[1], 0.2);
}
