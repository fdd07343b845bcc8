// The process's priority class as the system itself reads it back.
#include <gtest/gtest.h>

#include "win/interno_win32.h"
#include "win/prioridad.h"

namespace {

::DWORD clase_actual() { return ::GetPriorityClass(::GetCurrentProcess()); }

TEST(PrioridadWin32, LaClaseEsLaQueElSistemaLee) {
  for (const win::DWORD clase : {win::kBelowNormalPriorityClass, win::kIdlePriorityClass, win::kNormalPriorityClass}) {
    ASSERT_EQ(win::SetPriorityClass(clase), win::kErrorSuccess) << clase;
    EXPECT_EQ(clase_actual(), clase);
  }
  // By the process's id: OpenProcess, then the class on that handle.
  ASSERT_EQ(win::SetPriorityClass(::GetCurrentProcessId(), win::kBelowNormalPriorityClass), win::kErrorSuccess);
  EXPECT_EQ(clase_actual(), ::DWORD(BELOW_NORMAL_PRIORITY_CLASS));
  // A class the program never asks for, and no process, change nothing.
  EXPECT_EQ(win::SetPriorityClass(HIGH_PRIORITY_CLASS), win::kErrorInvalidParameter);
  EXPECT_EQ(win::SetPriorityClass(0, win::kIdlePriorityClass), win::kErrorInvalidParameter);
  EXPECT_EQ(clase_actual(), ::DWORD(BELOW_NORMAL_PRIORITY_CLASS));
  ASSERT_EQ(win::SetPriorityClass(win::kNormalPriorityClass), win::kErrorSuccess);
}

}  // namespace
