#include "lib/tarea_aparte.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The result comes back; a function that throws gives nothing rather than
// ending the caller.
TEST(TareaAparte, GivesTheResultOrNothingWhenItThrew) {
  lib::TareaAparte<std::vector<int>> bien([] { return std::vector<int>{1, 2, 3}; });
  EXPECT_EQ(bien.esperar(), (std::vector<int>{1, 2, 3}));
  lib::TareaAparte<int> mal([]() -> int { throw std::runtime_error("falla"); });
  EXPECT_EQ(mal.esperar(), std::nullopt);
  // It ran on another thread.
  std::thread::id otro;
  lib::TareaAparte<int> hilo([&otro] {
    otro = std::this_thread::get_id();
    return 0;
  });
  ASSERT_EQ(hilo.esperar(), 0);
  EXPECT_NE(otro, std::this_thread::get_id());
}

}  // namespace
