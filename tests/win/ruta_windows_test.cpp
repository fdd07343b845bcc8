#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "win/ruta_windows.h"

namespace {

TEST(RutaWindows, QuitarSeparadoresFinales) {
  struct Caso {
    std::string_view ruta, todos, todos_invertida, con_raiz, con_raiz_invertida;
  };
  const Caso casos[] = {
      {"C:\\a\\b", "C:\\a\\b", "C:\\a\\b", "C:\\a\\b", "C:\\a\\b"},
      {"C:\\a\\\\", "C:\\a", "C:\\a", "C:\\a", "C:\\a"},
      {"C:\\a/", "C:\\a", "C:\\a/", "C:\\a", "C:\\a/"},
      {"C:\\a\\/\\", "C:\\a", "C:\\a\\/", "C:\\a", "C:\\a\\/"},
      {"C:\\", "C:", "C:", "C:\\", "C:\\"},
      {"C:\\\\", "C:", "C:", "C:\\", "C:\\"},
      {"C:", "C:", "C:", "C:", "C:"},
      {"\\\\servidor\\recurso\\", "\\\\servidor\\recurso", "\\\\servidor\\recurso", "\\\\servidor\\recurso",
       "\\\\servidor\\recurso"},
      {"\\\\", "", "", "\\\\", "\\\\"},
      {"", "", "", "", ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(win::trim_trailing_separators(c.ruta), c.todos) << c.ruta;
    EXPECT_EQ(win::trim_trailing_backslashes(c.ruta), c.todos_invertida) << c.ruta;
    EXPECT_EQ(win::trim_trailing_separators_keep_root(c.ruta), c.con_raiz) << c.ruta;
    EXPECT_EQ(win::trim_trailing_backslashes_keep_root(c.ruta), c.con_raiz_invertida) << c.ruta;
  }
}

TEST(RutaWindows, UnirPonUnSoloSeparador) {
  struct Caso {
    std::string_view carpeta, nombre, unida;
  };
  const Caso casos[] = {
      {"C:\\Users", "ana", "C:\\Users\\ana"},
      {"C:\\", "Windows", "C:\\Windows"},
      {"C:\\Users/", "ana", "C:\\Users/ana"},
      {"C:", "a", "C:\\a"},
      {"\\\\servidor\\recurso", "a\\b", "\\\\servidor\\recurso\\a\\b"},
      {"", "a", "a"},
      {"C:\\a", "", "C:\\a\\"},
  };
  for (const auto& c : casos) EXPECT_EQ(win::join_path(c.carpeta, c.nombre), c.unida) << c.carpeta << " + " << c.nombre;
}

TEST(RutaWindows, RutasQueEmpiezanEnUnaUnidad) {
  struct Caso {
    std::string_view ruta;
    bool con_unidad, absoluta;
  };
  const Caso casos[] = {
      {"C:\\Windows", true, true}, {"z:/datos", true, true},
      {"C:", true, false},         {"C:datos", true, false},
      {"1:\\", false, false},      {"@:\\", false, false},
      {"[:\\", false, false},      {"\\\\servidor\\recurso", false, false},
      {"C", false, false},         {"", false, false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(win::starts_with_drive(c.ruta), c.con_unidad) << c.ruta;
    EXPECT_EQ(win::is_drive_absolute(c.ruta), c.absoluta) << c.ruta;
  }
}

TEST(RutaWindows, CarpetaQueContieneYUltimoNombre) {
  struct Caso {
    std::string_view ruta;
    std::optional<std::string> padre;
    std::string_view ultimo;
  };
  const Caso casos[] = {
      {"C:\\a\\b.txt", "C:\\a", "b.txt"},
      {"C:\\a\\b\\", "C:\\a", ""},
      {"C:\\a/b", "C:\\a", "b"},
      {"C:\\a", "C:\\", "a"},
      {"C:\\", std::nullopt, ""},
      {"C:", std::nullopt, "C:"},
      {"\\\\servidor\\recurso\\a", "\\\\servidor\\recurso", "a"},
      {"\\\\servidor\\recurso", std::nullopt, "recurso"},
      {"\\\\servidor", std::nullopt, "servidor"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\", "a"},
      {"\\\\?\\C:\\", std::nullopt, ""},
      {"\\a", std::nullopt, "a"},
      {"nombre", std::nullopt, "nombre"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(win::parent_of(c.ruta), c.padre) << c.ruta;
    EXPECT_EQ(win::last_name(c.ruta), c.ultimo) << c.ruta;
  }
}

}  // namespace
