#pragma once
// What the fault sweeps of archiving and putting back share: every hooked
// layer call kind, the child run killed at one call, and space enough.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "win/archivos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"

namespace barrido {

namespace fs = win::pruebas;

inline const std::pair<fs::Operacion, const char*> kOperaciones[] = {
    {fs::Operacion::abrir, "abrir"},         {fs::Operacion::escribir, "escribir"}, {fs::Operacion::vaciar, "vaciar"},
    {fs::Operacion::renombrar, "renombrar"}, {fs::Operacion::copiar, "copiar"},     {fs::Operacion::borrar, "borrar"},
    {fs::Operacion::leer, "leer"},
};

inline void plenty_of_space() {
  win::set_free_space_for_test([](const std::string&) {
    win::EspacioDisco e;
    e.total = e.libre_para_usuario = e.libre = 1ULL << 40;
    return std::optional<win::EspacioDisco>(e);
  });
}

// This test binary again, running only `filtro`, killed at hooked call `n`;
// the drive map goes along with `entorno`. Waited for.
inline void run_killed_child(const std::string& filtro, std::uint64_t n,
                             std::vector<std::pair<std::string, std::string>> entorno) {
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  win::InicioProceso inicio;
  inicio.programa = *exe;
  inicio.argumentos = {"--gtest_filter=" + filtro};
  inicio.salida = win::Manejador::nulo;
  entorno.emplace_back("QUORVANE_UNIDADES", win::GetEnvironmentVariableW("QUORVANE_UNIDADES").value_or(""));
  entorno.emplace_back("QUORVANE_PRUEBA_MATAR", std::to_string(n));
  entorno.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
  inicio.entorno = std::move(entorno);
  auto proceso = win::Proceso::CreateProcessW(inicio);
  ASSERT_TRUE(proceso);
  proceso->WaitForSingleObject();
}

}  // namespace barrido
