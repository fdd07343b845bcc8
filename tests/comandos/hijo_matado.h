#pragma once
// The crash sweeps' child: a step run in a forked copy of the test that is
// ended by SIGKILL at one hooked layer call, as after a power cut.
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "win/pruebas.h"

namespace prueba {

// Runs `hacer` in a child killed at hooked call `n` and waits for it: true
// when the kill came before `hacer` ended.
inline bool killed_at(std::uint64_t n, const std::function<void()>& hacer) {
#ifdef _WIN32
  // Windows has no forked copy of a process: the sweeps run on Linux only.
  (void)n;
  (void)hacer;
  ADD_FAILURE() << "a crash sweep needs fork(), which Windows does not have";
  return false;
#else
  const pid_t hijo = ::fork();
  EXPECT_GE(hijo, 0);
  if (hijo < 0) return false;
  if (hijo == 0) {
    win::pruebas::limpiar_fallos();
    win::pruebas::matar_en(n);
    hacer();
    ::_exit(0);
  }
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  return WIFSIGNALED(estado) && WTERMSIG(estado) == SIGKILL;
#endif
}

}  // namespace prueba
