#include <gtest/gtest.h>
#include <sys/stat.h>

#include "win/rutas.h"
#include "win/unidad_de_prueba.h"

namespace {

TEST(NombresSinMayusculas, ComoLosComparaNtfs) {
  struct Caso {
    const char* a;
    const char* b;
    bool iguales;
  } casos[] = {
      {"User Data", "user data", true},
      {"CACHE", "cache", true},
      {"cache", "caches", false},
      {"ÁRBOL", "árbol", true},
      {"Ωμέγα", "ΩΜΈΓΑ", true},
      {"straße", "STRASSE", false},  // one unit against one unit
      {"Ä", "a", false},
      {"", "", true},
      {"a\xff", "A\xff", true},  // invalid bytes compare as themselves
      {"a\xff", "a\xfe", false},
  };
  for (const auto& c : casos) EXPECT_EQ(win::names_equal_ignore_case(c.a, c.b), c.iguales) << c.a << " / " << c.b;
}

TEST(RutaDelSistema, BuscaSinMayusculasComoUnaReglaDeCache) {
  prueba::UnidadDePrueba t;
  ASSERT_EQ(win::create_directory_all(t.w("perfil\\user data\\x\\cache")), 0u);
  ::mkdir(t.h("Árbol").c_str(), 0777);
  struct Caso {
    std::string windows;
    std::string host;
  } casos[] = {
      {t.w("PERFIL\\USER DATA\\x\\CACHE"), t.h("perfil/user data/x/cache")},
      {t.w("perfil/User Data/X/Cache/nuevo.txt"), t.h("perfil/user data/x/cache/nuevo.txt")},  // missing tail kept
      {t.w("perfil\\NO EXISTE\\Cache"), t.h("perfil/NO EXISTE/Cache")},
      {t.w("árbol\\hoja"), t.h("Árbol/hoja")},
      {t.w("perfil\\.\\x\\..\\USER DATA"), t.h("perfil/user data")},
      {t.w("perfil."), t.h("perfil")},  // Windows drops trailing dots and blanks
      {"\\\\?\\" + t.w("perfil"), t.h("perfil")},
      {t.raiz().substr(0, 2), t.h()},
  };
  for (const auto& c : casos) {
    auto h = win::host_path(c.windows);
    ASSERT_TRUE(h) << c.windows;
    EXPECT_EQ(*h, c.host) << c.windows;
  }
  for (std::string malo : {"perfil\\x", "\\\\server\\share\\x", "Q:\\nada", "T:relativa", "\\\\?\\UNC\\srv\\s\\x", ""})
    EXPECT_FALSE(win::host_path(malo)) << malo;
}

std::string con_barras_invertidas(std::string s) {
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

TEST(RutaDeWindows, LaCarpetaMasLargaGanaYVuelveIgual) {
  prueba::UnidadDePrueba t;
  struct Caso {
    std::string host;
    std::string windows;
    std::string vuelta;  // host_path of the answer
  } casos[] = {
      {t.h(), t.raiz(), t.h()},
      {t.h("a/b.txt"), t.w("a\\b.txt"), t.h("a/b.txt")},
      {t.h("a//./c/../b.txt"), t.w("a\\b.txt"), t.h("a/b.txt")},
      {"/", "C:\\", "/"},
      {"/usr/lib", "C:\\usr\\lib", "/usr/lib"},
      // a sibling whose name only begins like the drive's folder is not on it
      {t.h() + "-otro/x", "C:" + con_barras_invertidas(t.h() + "-otro/x"), t.h() + "-otro/x"},
  };
  for (const auto& c : casos) {
    auto w = win::windows_path(c.host);
    ASSERT_TRUE(w) << c.host;
    EXPECT_EQ(*w, c.windows);
    EXPECT_EQ(win::host_path(*w).value_or("?"), c.vuelta);
  }
  EXPECT_FALSE(win::windows_path("relativa/x"));
  EXPECT_FALSE(win::windows_path(t.h("con\\barra")));  // no Windows spelling
}

}  // namespace
