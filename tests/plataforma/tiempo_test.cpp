/*
 * Draws many random ids to look for malformed or repeated ones, then feeds fixed instants to the
 * wall clock and compares the whole Unix seconds read back. The replaced clock outlives each loop
 * pass, so the second test must remove it.
 */
#include <gtest/gtest.h>

#include <set>

#include "plataforma/tiempo.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace {

TEST(NuevoId, TreintaYDosHexMinusculasYDistintos) {
  std::set<std::string> vistos;
  for (int i = 0; i < 200; ++i) {
    std::string id = plataforma::new_random_id();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_TRUE(vistos.insert(id).second) << id;
  }
}

TEST(SegundosUnix, RedondeaHaciaAbajoYAntesDe1970EsCero) {
  using namespace std::chrono;
  struct Caso {
    win::Reloj::duration desde_1970;
    std::uint64_t segundos;
  } casos[] = {
      {duration_cast<win::Reloj::duration>(milliseconds(1700000000999)), 1700000000},
      {win::Reloj::duration(0), 0},
      {duration_cast<win::Reloj::duration>(milliseconds(-500)), 0},
      {duration_cast<win::Reloj::duration>(seconds(-86400)), 0},
  };
  for (const auto& c : casos) {
    win::set_wall_clock_for_test([&] { return win::Reloj::time_point(c.desde_1970); });
    EXPECT_EQ(plataforma::unix_now_secs(), c.segundos);
  }
  // With the last case, a day before 1970, still installed, the next check would read 0.
  win::set_wall_clock_for_test(nullptr);
  EXPECT_GT(plataforma::unix_now_secs(), 1700000000u);
}

}  // namespace
