#include <gtest/gtest.h>

#include <random>
#include <set>

#include "hallazgos/vistas.h"

namespace {

// The flat table answers as a std::set on a random table with many repeats,
// from no room at all (it grows many times) and from the exact room.
TEST(RutasVistas, AgreesWithStdSet) {
  for (const std::size_t sitio : {std::size_t{0}, std::size_t{20'000}}) {
    std::mt19937 azar(7);
    hallazgos::RutasVistas vistas(sitio);
    std::set<std::string> ingenua;
    for (int i = 0; i < 20'000; ++i) {
      std::string s = "c:\\" + std::to_string(azar() % 6000);
      if (azar() % 3 == 0) s += "\\é";
      const bool nueva = ingenua.insert(s).second;
      ASSERT_EQ(vistas.agregar(s), nueva) << s << " at " << i;
    }
    EXPECT_GE(vistas.casillas(), 2 * ingenua.size());
  }
  hallazgos::RutasVistas vacia(0);
  EXPECT_TRUE(vacia.agregar(""));
  EXPECT_FALSE(vacia.agregar(""));
}

}  // namespace
