// A symbolic link's target, and names the host cannot hold.
#include <unistd.h>

#include <gtest/gtest.h>

#include "win/archivos.h"
#include "win/unidad_de_prueba.h"

namespace {

TEST(Enlaces, ReadLinkTargetTable) {
  prueba::UnidadDePrueba u;
  u.escribir("a.txt", "x");
  ASSERT_EQ(::symlink(u.h("a.txt").c_str(), u.h("absoluto").c_str()), 0);
  ASSERT_EQ(::symlink("sub/a.txt", u.h("relativo").c_str()), 0);
  ASSERT_EQ(::symlink("/no-es-de-ninguna-unidad-xyz", u.h("fuera").c_str()), 0);
  ASSERT_EQ(::symlink("/", u.h("raiz_c").c_str()), 0);
  struct Caso {
    const char* nombre;
    std::optional<std::string> destino;
    win::DWORD error;
  };
  const Caso casos[] = {
      {"absoluto", u.w("a.txt"), 0},
      {"relativo", "sub\\a.txt", 0},
      {"raiz_c", "C:\\", 0},
      {"a.txt", std::nullopt, win::kErrorNotAReparsePoint},
      {"no-esta", std::nullopt, win::kErrorFileNotFound},
  };
  for (const auto& c : casos) {
    auto r = win::read_link_target(u.w(c.nombre));
    if (c.destino) {
      ASSERT_TRUE(r) << c.nombre << " " << r.error();
      EXPECT_EQ(*r, *c.destino) << c.nombre;
    } else {
      ASSERT_FALSE(r) << c.nombre;
      EXPECT_EQ(r.error(), c.error) << c.nombre;
    }
  }
}

TEST(Enlaces, APathWithNulMapsNowhere) {
  prueba::UnidadDePrueba u;
  u.escribir("a", "x");
  const std::string con_nul = u.w(std::string("a\0b", 3));
  EXPECT_FALSE(win::GetFileInformation(con_nul));
  EXPECT_NE(win::DeleteFileW(con_nul), win::kErrorSuccess);
  EXPECT_NE(win::CopyFileW(u.w("a"), u.w(std::string("c\0d", 3)), true), win::kErrorSuccess);
  EXPECT_EQ(u.leer("a"), "x");
}

}  // namespace
