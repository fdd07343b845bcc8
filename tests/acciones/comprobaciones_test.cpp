// The last checks before an item is changed, on real files of a test drive.
#include "acciones/comprobaciones.h"

#include <gtest/gtest.h>

#include "comun/archivos_host.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

constexpr std::size_t MiB = 1 << 20;

class Comprobaciones : public ::testing::Test {
 protected:
  void SetUp() override {
    u.escribir("vacio1", "");
    u.escribir("vacio2", "");
    std::string grande(3 * MiB, 'x');
    u.escribir("grande", grande);
    u.escribir("igual", grande);
    grande.back() = 'y';
    u.escribir("ultimo_distinto", grande);
    u.escribir("corto", std::string(3 * MiB - 1, 'x'));
    ASSERT_TRUE(prueba::enlace_duro(u.h("grande"), u.h("enlace_duro")));
    ASSERT_TRUE(prueba::enlace_simbolico(u.h("grande"), u.h("simbolico")));
    ASSERT_TRUE(prueba::enlace_simbolico(u.h("no_esta"), u.h("roto")));
    ASSERT_TRUE(prueba::crear_carpeta(u.h("carpeta")));
    ASSERT_TRUE(prueba::crear_carpeta(u.h("carpeta2")));
  }
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  prueba::UnidadDePrueba u;
};

TEST_F(Comprobaciones, FilesIdenticalTable) {
  struct Caso {
    const char *a, *b;
    bool esperado;
  };
  const Caso casos[] = {
      {"vacio1", "vacio2", true},           {"grande", "igual", true},
      {"grande", "grande", false},       // one path twice
      {"grande", "enlace_duro", false},  // two names of one file
      {"grande", "simbolico", false},    // a link to it
      {"simbolico", "igual", true},      // links are followed to a plain file
      {"grande", "ultimo_distinto", false}, {"grande", "corto", false},
      {"carpeta", "carpeta2", false},       {"grande", "carpeta", false},
      {"grande", "no_esta", false},         {"roto", "igual", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(acciones::files_identical(u.w(c.a), u.w(c.b)), c.esperado) << c.a << " / " << c.b;
  }
}

TEST_F(Comprobaciones, FilesIdenticalStopsAtTheFirstDifferingBlockAndFailsOnAReadError) {
  win::pruebas::limpiar_fallos();
  EXPECT_FALSE(acciones::files_identical(u.w("grande"), u.w("ultimo_distinto")));
  EXPECT_EQ(win::pruebas::llamadas(win::pruebas::Operacion::leer), 6u);  // three blocks of each

  // Sizes or identity decide before any data is read.
  win::pruebas::limpiar_fallos();
  EXPECT_FALSE(acciones::files_identical(u.w("grande"), u.w("corto")));
  EXPECT_FALSE(acciones::files_identical(u.w("grande"), u.w("enlace_duro")));
  EXPECT_EQ(win::pruebas::llamadas(win::pruebas::Operacion::leer), 0u);

  for (std::uint64_t n = 1; n <= 7; ++n) {
    win::pruebas::limpiar_fallos();
    win::pruebas::fallar_en(win::pruebas::Operacion::leer, n, win::kErrorReadFault);
    EXPECT_FALSE(acciones::files_identical(u.w("grande"), u.w("igual"))) << n;
  }
  win::pruebas::limpiar_fallos();
  EXPECT_TRUE(acciones::files_identical(u.w("grande"), u.w("igual")));
}

TEST_F(Comprobaciones, ItemStillAsScannedTable) {
  u.escribir("crecido", std::string(11, 'a'));
  struct Caso {
    const char* nombre;
    corrida::Item item;
    bool esperado;
  };
  auto item = [&](const char* ruta, std::uint64_t bytes, const char* original = nullptr) {
    corrida::Item i;
    i.ruta = u.w(ruta);
    i.bytes = bytes;
    if (original) i.original = u.w(original);
    return i;
  };
  const Caso casos[] = {
      {"same size", item("crecido", 11), true},
      {"grew by one byte", item("crecido", 10), false},
      {"no size recorded", item("crecido", 0), true},
      {"folder, any size", item("carpeta", 12345), true},
      {"symbolic link", item("simbolico", 3 * MiB), false},
      {"broken link", item("roto", 0), false},
      {"gone", item("no_esta", 0), false},
      {"duplicate still equal", item("igual", 3 * MiB, "grande"), true},
      {"duplicate now differs", item("ultimo_distinto", 3 * MiB, "grande"), false},
      {"original deleted", item("igual", 3 * MiB, "no_esta"), false},
      {"original is the same file", item("enlace_duro", 3 * MiB, "grande"), false},
  };
  for (const auto& c : casos) EXPECT_EQ(acciones::item_still_as_scanned(c.item), c.esperado) << c.nombre;
}

}  // namespace
