/*
 * Checks that events reach the installed emitter with a fixed name and key order, and that a
 * failed delivery comes back to the caller as false. The emitter is global to the library, so the
 * test installs its own and removes it at the end.
 */
#include "lib/eventos.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace {

// Records each event as text, which keeps the key order visible, and can be told to refuse an
// event or to throw.
struct EmisorFalso : lib::EmisorEventos {
  std::vector<std::pair<std::string, std::string>> enviados;
  bool responder = true;
  bool lanzar = false;
  bool emit(std::string_view nombre, const nlohmann::ordered_json& payload) override {
    if (lanzar) throw std::runtime_error("ventana cerrada");
    enviados.emplace_back(nombre, payload.dump());
    return responder;
  }
};

TEST(Eventos, PayloadsKeepTheirKeyOrderAndFailuresReachTheCaller) {
  // With no emitter installed, an event is reported as not delivered.
  lib::set_event_emitter(nullptr);
  EXPECT_FALSE(lib::emit_action_progress({}));

  auto emisor = std::make_shared<EmisorFalso>();
  lib::set_event_emitter(emisor);
  EXPECT_TRUE(lib::emit_action_progress({3, 10, 4096, 1u << 20, "C:\\a\\b.txt", 550, "SSD"}));
  EXPECT_TRUE(lib::emit_move_detail({"C:\\Juegos", "D:\\Juegos", "copiando", 12, 1}));
  ASSERT_EQ(emisor->enviados.size(), 2u);
  EXPECT_EQ(emisor->enviados[0].first, "avance-accion");
  EXPECT_EQ(
      emisor->enviados[0].second,
      R"({"hechos":3,"total":10,"bytes":4096,"bytes_total":1048576,"actual":"C:\\a\\b.txt","tipica":550,"disco":"SSD"})");
  EXPECT_EQ(emisor->enviados[1].first, "detalle-mover");
  EXPECT_EQ(
      emisor->enviados[1].second,
      R"({"origen":"C:\\Juegos","destino":"D:\\Juegos","fase":"copiando","bytes_retomados":12,"archivos_retomados":1})");

  emisor->responder = false;
  EXPECT_FALSE(lib::emit_move_detail({}));
  // The exception must not escape to the code doing the work; it becomes false like a refusal.
  emisor->lanzar = true;
  EXPECT_FALSE(lib::emit_action_progress({}));
  lib::set_event_emitter(nullptr);
}

}  // namespace
