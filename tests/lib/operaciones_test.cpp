#include "lib/operaciones.h"

#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "comun/encuentro.h"
#include "idioma/idioma.h"
#include "win/entorno.h"
#include "win/pruebas.h"

namespace {

class OperacionesTest : public ::testing::Test {
 protected:
  void SetUp() override { idioma::set_language("es"); }
  // Each variable as it was before the test: the run may set QUORVANE_ELEVADO
  // itself, and on Windows an unset one leaves the process token to answer.
  void TearDown() override {
    win::forget_environment_changes_for_test();
    idioma::set_language("es");
  }
};

TEST_F(OperacionesTest, SixteenThreadsRaceAndExactlyOneRuns) {
  constexpr int N = 16;
  sincronia::Encuentro salida(N), fin(N);
  std::vector<std::optional<lib::PermisoOperacion>> permisos(N);
  std::vector<std::thread> hilos;
  for (int i = 0; i < N; ++i) {
    hilos.emplace_back([&, i] {
      salida.arrive_and_wait();
      permisos[i] = lib::begin_exclusive_operation("Operación " + std::to_string(i));
      fin.arrive_and_wait();  // the winner keeps its guard until everyone has asked
    });
  }
  for (auto& h : hilos) h.join();

  int ganador = -1, ganadores = 0;
  for (int i = 0; i < N; ++i)
    if (*permisos[i]) ganador = i, ++ganadores;
  ASSERT_EQ(ganadores, 1);
  const std::string titulo = "Operación " + std::to_string(ganador);
  EXPECT_EQ(lib::running_operations(), std::vector<std::string>{titulo});
  for (int i = 0; i < N; ++i) {
    if (i == ganador) continue;
    EXPECT_EQ(permisos[i]->rechazo, "Espera a que termine lo que se está haciendo (\"" + titulo + "\").");
  }
  permisos.clear();
  EXPECT_TRUE(lib::running_operations().empty());
}

TEST_F(OperacionesTest, EveryExitReleasesTheGuard) {
  auto cuerpo = [](bool lanzar) {
    auto permiso = lib::begin_exclusive_operation("Aplicar una sugerencia");
    if (!permiso) throw std::logic_error("refused: " + permiso.rechazo);
    EXPECT_TRUE(lib::operation_running());
    if (lanzar) throw std::runtime_error("se esfumó el hallazgo");
  };
  EXPECT_THROW(cuerpo(true), std::runtime_error);
  EXPECT_FALSE(lib::operation_running());
  EXPECT_NO_THROW(cuerpo(false));
  EXPECT_FALSE(lib::operation_running());

  // Moving a guard hands over the one release.
  auto p = lib::begin_exclusive_operation("Copia de seguridad");
  ASSERT_TRUE(p);
  lib::OperationGuard movida = std::move(*p.guardia);
  p.guardia.reset();
  EXPECT_TRUE(lib::operation_running());
  lib::release_operation_guard(std::move(movida));
  EXPECT_FALSE(lib::operation_running());
}

TEST_F(OperacionesTest, EndRemovesOnlyTheFirstEqualTitle) {
  auto p = lib::begin_exclusive_operation("Deshacer un cambio");
  ASSERT_TRUE(p);
  lib::end_exclusive_operation("Deshacer");
  lib::end_exclusive_operation("deshacer un cambio");
  EXPECT_EQ(lib::running_operations(), std::vector<std::string>{"Deshacer un cambio"});
  // The same title cannot be listed twice.
  EXPECT_FALSE(lib::begin_exclusive_operation("Deshacer un cambio"));
  // An early end by title, then the guard's own release, removes nothing else.
  lib::end_exclusive_operation("Deshacer un cambio");
  EXPECT_TRUE(lib::running_operations().empty());
  auto otra = lib::begin_exclusive_operation("Otra");
  ASSERT_TRUE(otra);
  p.guardia.reset();
  EXPECT_EQ(lib::running_operations(), std::vector<std::string>{"Otra"});
}

TEST_F(OperacionesTest, RefusalsInEnglishKeepTheListedTitle) {
  auto p = lib::begin_exclusive_operation("Aplicar una sugerencia");
  ASSERT_TRUE(p);
  idioma::set_language("en");
  auto r = lib::begin_exclusive_operation("Undoing a change");
  EXPECT_EQ(r.rechazo, "Wait for the current task to finish (\"Aplicar una sugerencia\").");
  auto s = lib::begin_surface_test_operation("Surface test");
  EXPECT_EQ(s.rechazo, "Wait for the current task to finish (\"Aplicar una sugerencia\").");
}

TEST_F(OperacionesTest, AnElevatedProcessChangesNothing) {
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  auto r = lib::begin_exclusive_operation("Aplicar una sugerencia");
  EXPECT_FALSE(r);
  EXPECT_EQ(r.rechazo,
            "Quorvane está abierta como administrador: por seguridad, así no borra ni mueve nada. "
            "Ciérrala y ábrela de la forma normal.");
  EXPECT_TRUE(lib::running_operations().empty());
  // The surface test needs the rights, so its own check lets it through.
  auto s = lib::begin_surface_test_operation("Prueba de superficie");
  EXPECT_TRUE(s);
  s.guardia.reset();
  // A token that cannot be read counts as not elevated.
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "tal vez");
  EXPECT_TRUE(lib::begin_exclusive_operation("Aplicar una sugerencia"));
}

}  // namespace
