// The process's nice value as the kernel reports it in /proc/self/stat.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "win/entorno.h"
#include "win/prioridad.h"

namespace {

// Field 19 of /proc/self/stat; the command name (field 2) may hold blanks.
int nice_actual() {
  std::ifstream f("/proc/self/stat");
  std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::istringstream resto(t.substr(t.rfind(')') + 2));
  std::string campo;
  for (int i = 3; i <= 19; ++i) resto >> campo;
  return std::stoi(campo);
}

TEST(Prioridad, LaClaseEsElNiceQueDiceElNucleo) {
  const int antes = nice_actual();
  ASSERT_EQ(win::SetPriorityClass(win::kBelowNormalPriorityClass), win::kErrorSuccess);
  EXPECT_EQ(nice_actual(), 10);
  EXPECT_EQ(win::SetPriorityClass(0x80 /* high */), win::kErrorInvalidParameter);
  EXPECT_EQ(win::SetPriorityClass(0, win::kIdlePriorityClass), win::kErrorInvalidParameter);
  EXPECT_EQ(nice_actual(), 10);
  ASSERT_EQ(win::SetPriorityClass(win::GetCurrentProcessId(), win::kIdlePriorityClass), win::kErrorSuccess);
  EXPECT_EQ(nice_actual(), 19);
  // Going back up needs the right to; without it the value stays lowered.
  if (antes == 0) (void)win::SetPriorityClass(win::kNormalPriorityClass);
}

}  // namespace
