#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "win/bloqueo.h"
#include "win/unidad_de_prueba.h"

namespace {

using win::BloqueoArchivo;

TEST(Bloqueo, DosProcesosSeExcluyen) {
  prueba::UnidadDePrueba t;
  const std::string ruta = t.w("analisis.lock");
  int hacia_hijo[2], hacia_padre[2];
  ASSERT_EQ(::pipe(hacia_hijo), 0);
  ASSERT_EQ(::pipe(hacia_padre), 0);
  pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    int codigo = 0;
    {
      auto b = BloqueoArchivo::exclusivo(ruta);
      codigo = b ? 0 : 1;
      char c = 'l';
      (void)!::write(hacia_padre[1], &c, 1);
      (void)!::read(hacia_hijo[0], &c, 1);  // hold until told
    }
    char c = 'u';
    (void)!::write(hacia_padre[1], &c, 1);
    ::_exit(codigo);
  }
  char c = 0;
  ASSERT_EQ(::read(hacia_padre[0], &c, 1), 1);
  EXPECT_EQ(BloqueoArchivo::exclusivo(ruta, false).error(), win::kErrorLockViolation);
  EXPECT_EQ(BloqueoArchivo::compartido(ruta, false).error(), win::kErrorLockViolation);
  (void)!::write(hacia_hijo[1], &c, 1);
  ASSERT_EQ(::read(hacia_padre[0], &c, 1), 1);
  auto ahora = BloqueoArchivo::exclusivo(ruta);
  EXPECT_TRUE(ahora);
  int estado = 0;
  ::waitpid(hijo, &estado, 0);
  EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0);
  for (int fd : {hacia_hijo[0], hacia_hijo[1], hacia_padre[0], hacia_padre[1]}) ::close(fd);
}

}  // namespace
