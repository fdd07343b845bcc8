#include "comandos/salud_disco.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "salud/constructor.h"
#include "win/unidad_de_prueba.h"

namespace {

// A disk number with no disk: the builder's own text, and the history is not
// touched; the warning count of such a disk is 0 whatever `desde` is.
TEST(SaludDiscoCuerpos, NoDiskFailsWithTheBuildersTextAndWarningsNeverFail) {
  prueba::UnidadDePrueba u;
  const auto esperado = salud::build_health_report(4000000000u);
  ASSERT_TRUE(std::holds_alternative<std::string>(esperado));
  const auto r = comandos::salud_disco(u.w("datos"), 4000000000u);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, std::get<std::string>(esperado));
  EXPECT_FALSE(std::filesystem::exists(u.h("datos")));

  for (std::int64_t desde :
       {std::numeric_limits<std::int64_t>::min(), std::int64_t(0), std::numeric_limits<std::int64_t>::max()}) {
    const auto a = comandos::avisos_desde(4000000000u, desde);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.valor, 0) << desde;
  }
}

}  // namespace
