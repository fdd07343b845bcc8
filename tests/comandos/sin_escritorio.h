#pragma once
// What command tests share: a desktop that does nothing, and one call
// through the dispatcher waited for.
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "comandos/escritorio.h"
#include "lib/ajustes.h"
#include "lib/comandos.h"

namespace prueba {

class SinEscritorio : public comandos::Escritorio {
 public:
  void cerrar_igual() override {}
  bool anclada_en_barra() override { return false; }
  void apply_tray_setting(bool) override {}
  std::optional<std::string> set_scheduled_task(const lib::Ajustes&) override { return std::nullopt; }
  std::optional<std::string> set_context_menu(bool) override { return std::nullopt; }
};

inline comandos::Respuesta llamar(comandos::Despachador& d, std::string nombre, nlohmann::json args) {
  auto p = std::make_shared<std::promise<comandos::Respuesta>>();
  auto f = p->get_future();
  comandos::Llamada ll{std::move(nombre), std::move(args),
                       comandos::Respondedor([p](comandos::Respuesta r) { p->set_value(std::move(r)); })};
  EXPECT_TRUE(d.dispatch_command(ll));
  return f.get();
}

}  // namespace prueba
