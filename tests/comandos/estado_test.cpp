#include "comandos/estado.h"

#include <gtest/gtest.h>

namespace {

TEST(Estado, RequestsAreTakenOnceAndTheNextIdOnlyGrows) {
  comandos::Estado e("C:\\datos");
  e.carpeta_solicitada.set("D:\\Fotos");
  EXPECT_EQ(e.carpeta_solicitada.take(), "D:\\Fotos");
  EXPECT_EQ(e.carpeta_solicitada.take(), std::nullopt);

  EXPECT_EQ(e.siguiente_accion.load(), 1u);
  lib::Accion a, b;
  a.id = 3;
  b.id = 7;
  e.set_journal({b, a});
  EXPECT_EQ(e.siguiente_accion.load(), 8u);
  e.raise_next_action_id(5);
  EXPECT_EQ(e.take_action_id(), 8u);
  EXPECT_EQ(e.siguiente_accion.load(), 9u);
}

}  // namespace
