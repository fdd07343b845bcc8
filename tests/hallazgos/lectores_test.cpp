#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "hallazgos/lectores.h"

namespace {

// Every index exactly once whatever the thread count; a call that throws
// stops the handing out and its exception reaches the caller, not terminate.
TEST(Lectores, EveryIndexOnceAndAThrowReachesTheCaller) {
  for (const std::size_t hilos : {1u, 3u, 16u}) {
    SCOPED_TRACE(hilos);
    std::vector<std::atomic<int>> veces(1000);
    hallazgos::read_each(veces.size(), hilos, [&](std::size_t k) { ++veces[k]; });
    for (const auto& v : veces) ASSERT_EQ(v.load(), 1);
    hallazgos::read_each(0, hilos, [&](std::size_t) { FAIL(); });

    std::atomic<int> hechos{0};
    EXPECT_THROW(hallazgos::read_each(1000, hilos,
                                      [&](std::size_t k) {
                                        if (k == 10) throw std::runtime_error("leer");
                                        ++hechos;
                                      }),
                 std::runtime_error);
    if (hilos == 1) {
      EXPECT_EQ(hechos.load(), 10);  // nothing handed out after it
    }
  }
}

}  // namespace
