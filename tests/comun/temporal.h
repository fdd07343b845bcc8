#pragma once
// A fresh folder of the test's own under the system's temporary folder, and
// the process's environment, on either system.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>

#include <random>
#include <string>

#ifdef _WIN32
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/interno_win32.h"
#else
#include <unistd.h>
#endif

namespace prueba {

// "<temp>/<nombre>-XXXXXX" made now; on Windows "<temp>\<nombre>-<pid>-<random>-<n>".
inline std::string carpeta_temporal(const std::string& nombre) {
#ifdef _WIN32
  static int cuenta = 0;
  // Process ids come back soon (under Wine the same few each run): a random
  // part keeps an earlier run's leftovers out of the way.
  static const std::string sal = std::to_string(std::random_device{}() % 1000000);
  for (int intento = 0; intento < 100; ++intento) {
    const std::string c = win::GetTempPathW() + nombre + "-" + std::to_string(::GetCurrentProcessId()) + "-" + sal +
                          "-" + std::to_string(++cuenta);
    // The system's own call: a host folder, whatever drive map a test set.
    if (::CreateDirectoryW(win::w32::ancho(c).c_str(), nullptr)) return c;
  }
  // No folder of its own: stop here, before a cleanup could remove the
  // temporary folder itself.
  std::fprintf(stderr, "CreateDirectoryW %s failed\n", nombre.c_str());
  std::abort();
#else
  const char* t = std::getenv("TMPDIR");
  std::string plantilla = std::string(t && *t ? t : "/tmp") + "/" + nombre + "-XXXXXX";
  if (!::mkdtemp(plantilla.data())) {
    std::fprintf(stderr, "mkdtemp %s failed\n", plantilla.c_str());
    std::abort();
  }
  return plantilla;
#endif
}

// The process's own environment variable (setenv), seen by children too.
inline void poner_variable(const std::string& nombre, const std::string& valor) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(win::w32::ancho(nombre).c_str(), win::w32::ancho(valor).c_str());
#else
  ::setenv(nombre.c_str(), valor.c_str(), 1);
#endif
}

// The variable gone from the process's environment (unsetenv).
inline void quitar_variable(const std::string& nombre) {
#ifdef _WIN32
  ::SetEnvironmentVariableW(win::w32::ancho(nombre).c_str(), nullptr);
#else
  ::unsetenv(nombre.c_str());
#endif
}

}  // namespace prueba
