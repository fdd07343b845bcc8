#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "win/bloqueo.h"
#include "win/unidad_de_prueba.h"

namespace {

using win::BloqueoArchivo;

TEST(Bloqueo, DosHilosSeExcluyen) {
  prueba::UnidadDePrueba t;
  const std::string ruta = t.w("historial.lock");
  auto primero = BloqueoArchivo::exclusivo(ruta);
  ASSERT_TRUE(primero) << primero.error();
  std::atomic<win::DWORD> sin_esperar{0};
  std::atomic<bool> tomado{false};
  std::thread otro([&] {
    sin_esperar = BloqueoArchivo::exclusivo(ruta, false).error();
    auto b = BloqueoArchivo::exclusivo(ruta);  // waits for the release below
    tomado = b.ok();
  });
  // The other thread's non-waiting attempt has failed once it is blocked in the
  // waiting one; release only then.
  while (sin_esperar.load() == 0) std::this_thread::yield();
  EXPECT_EQ(sin_esperar.load(), win::kErrorLockViolation);
  EXPECT_FALSE(tomado.load());
  primero->unlock();
  otro.join();
  EXPECT_TRUE(tomado.load());
  // shared holders coexist and keep an exclusive one out
  auto a = BloqueoArchivo::compartido(ruta);
  auto b = BloqueoArchivo::compartido(ruta, false);
  EXPECT_TRUE(a && b);
  EXPECT_EQ(BloqueoArchivo::exclusivo(ruta, false).error(), win::kErrorLockViolation);
}

}  // namespace
