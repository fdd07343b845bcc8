// The surface test's trace lines: only with QUORVANE_TRAZA (empty counts),
// one at the start and one at the end of a run, one for each quiet early end
// of the elevated copy.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "comun/temporal.h"
#include "comun.h"
#include "superficie/comandos.h"
#include "superficie/corrida.h"
#include "superficie/lectura.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace superficie;
using namespace std::chrono_literals;

std::string una_corrida(bool traza) {
  prueba::UnDisco d(3 * prueba::B);
  prueba::UnidadDePrueba u;
  salud::PhysicalDisk h;
  h.numero = 1;
  h.modelo = "Disco de prueba";
  h.serie = "WD-ABC 123";
  h.medio = "HDD";
  h.tamano = 3 * prueba::B;
  SurfaceCommandInputs in;
  in.carpeta_datos = u.w("datos");
  in.inventario = [&] { return std::vector<salud::PhysicalDisk>{h}; };
  in.emitir = [](const SurfaceView&) {};
  ::prueba::poner_variable("QUORVANE_ELEVADO", "1");
  if (traza) ::prueba::poner_variable("QUORVANE_TRAZA", "");
  testing::internal::CaptureStderr();
  auto r = superficie_iniciar(in, 1, false);
  for (int i = 0; i < 3000 && surface_test_running().load(); ++i) std::this_thread::sleep_for(10ms);
  const std::string err = testing::internal::GetCapturedStderr();
  ::prueba::quitar_variable("QUORVANE_TRAZA");
  ::prueba::poner_variable("QUORVANE_ELEVADO", "0");
  EXPECT_EQ(r.error, "");
  return err;
}

TEST(Traza, ARunTracesItsStartAndItsEndOnlyWhenAsked) {
  const auto con = una_corrida(true);
  EXPECT_NE(con.find("[quorvane] superficie: disco 1 desde el bloque 0 de 3, en este proceso\n"), std::string::npos)
      << con;
  EXPECT_NE(con.find("[quorvane] superficie: fin: terminada, siguiente bloque 3\n"), std::string::npos) << con;
  EXPECT_EQ(una_corrida(false).find("superficie:"), std::string::npos);
}

TEST(Traza, TheElevatedCopySaysWhyItEndedQuietly) {
  struct Caso {
    std::vector<std::string> args;
    std::string linea;
  } casos[] = {
      {{"q", "--superficie", "1"}, "[quorvane] superficie: copia elevada: faltan argumentos\n"},
      {{"q", "--superficie", "1", "\\\\.\\pipe\\x", "1a", "5"},
       "[quorvane] superficie: copia elevada: bloque inicial o tamaño no válidos\n"},
      {{"q", "--superficie", "1", "\\\\.\\pipe\\otra-cosa", "0", "5"},
       "[quorvane] superficie: copia elevada: no se pudo abrir la tubería (código "},
  };
  ::prueba::poner_variable("QUORVANE_TRAZA", "1");
  for (const auto& c : casos) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_surface_mode(c.args), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with(c.linea)) << err;
  }
  ::prueba::quitar_variable("QUORVANE_TRAZA");
}

}  // namespace
