// Reaching an item beneath the analysed root: the root held by its recorded
// identity, exact names below it, no mount crossed, the drive's own folder
// as the map found it.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "win/bajo_raiz.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;

class RaizAnalizada : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { win::use_openat2_for_test(GetParam()); }
  void TearDown() override { win::use_openat2_for_test(true); }
};

// A tree `nombre/a/dup.bin`, `nombre/a/vacia` with `contenido`.
void arbol(const prueba::UnidadDePrueba& u, const std::string& nombre, const std::string& contenido) {
  fs::create_directories(u.h(nombre + "/a/vacia"));
  u.escribir(nombre + "/a/dup.bin", contenido);
}

// The root recorded, then swapped for a sibling that differs only by case
// (or by the Kelvin sign, which folds to "k"): neither the root nor an item
// beneath its recorded path reaches the sibling.
TEST_P(RaizAnalizada, ACaseTwinOfTheRootIsNeverReached) {
  struct Caso {
    std::string raiz, gemela;
  };
  const Caso casos[] = {{"raiz", "RAIZ"}, {"kraiz", "\u212Araiz"}};
  for (const auto& c : casos) {
    prueba::UnidadDePrueba u;
    arbol(u, c.raiz, "igual");
    auto vista = win::identify_root(u.w(c.raiz));
    ASSERT_TRUE(vista) << c.raiz;
    EXPECT_EQ(vista->ruta, u.w(c.raiz));
    fs::rename(u.h(c.raiz), u.h("otra"));
    arbol(u, c.gemela, "igual");

    EXPECT_FALSE(win::open_analysed_root(vista->ruta, vista->identidad)) << c.gemela;
    EXPECT_FALSE(win::open_analysed_root(vista->ruta, {})) << c.gemela;
    auto item = win::open_item_beneath("", u.w(c.raiz + "\\a\\dup.bin"), {win::Clase::archivo, {}});
    ASSERT_FALSE(item) << c.gemela;
    EXPECT_EQ(item.error(), win::kErrorPathNotFound);
    EXPECT_FALSE(win::identity_as_named(u.w(c.raiz + "\\a\\dup.bin")));
    EXPECT_FALSE(win::open_item_beneath(u.w(c.raiz), u.w(c.raiz + "\\a\\vacia"), {win::Clase::carpeta, {}}));
    EXPECT_EQ(u.leer(c.gemela + "/a/dup.bin"), "igual");
  }
}

// The recorded name holding another folder (same name, other object) is
// refused by identity; the same folder moved back is reached again.
TEST_P(RaizAnalizada, TheRootIsComparedByIdentity) {
  prueba::UnidadDePrueba u;
  arbol(u, "raiz", "dentro");
  arbol(u, "fuera", "dentro");
  auto vista = win::identify_root(u.w("raiz"));
  ASSERT_TRUE(vista);
  fs::rename(u.h("raiz"), u.h("raiz.real"));
  fs::rename(u.h("fuera"), u.h("raiz"));
  auto r = win::open_analysed_root(vista->ruta, vista->identidad);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), win::kErrorFileInvalid);
  fs::rename(u.h("raiz"), u.h("fuera"));
  fs::rename(u.h("raiz.real"), u.h("raiz"));
  auto otra_vez = win::open_analysed_root(vista->ruta, vista->identidad);
  ASSERT_TRUE(otra_vez);
  auto item = win::open_item_below(*otra_vez, u.w("raiz\\a\\dup.bin"), {win::Clase::archivo, {}});
  ASSERT_TRUE(item);
  // The root's own names only choose the root; below it names are exact.
  EXPECT_TRUE(win::open_item_below(*otra_vez, u.w("RAIZ\\a\\dup.bin"), {win::Clase::archivo, {}}));
  EXPECT_FALSE(win::open_item_below(*otra_vez, u.w("raiz\\A\\dup.bin"), {win::Clase::archivo, {}}));
  EXPECT_FALSE(win::open_item_below(*otra_vez, u.w("raiz\\a\\..\\a\\dup.bin"), {win::Clase::archivo, {}}));
  auto fuera = win::open_item_below(*otra_vez, u.w("fuera\\a\\dup.bin"), {win::Clase::archivo, {}});
  ASSERT_FALSE(fuera);
  EXPECT_EQ(fuera.error(), win::kErrorAccessDenied);
}

// Bind mounts made after the analysis, over a folder below the root, over a
// file, and over the root itself (in a mount namespace of this process).
TEST_P(RaizAnalizada, BindMountsAreNotCrossed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0);
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
  prueba::UnidadDePrueba u;
  arbol(u, "raiz", "dentro");
  arbol(u, "fuera", "dentro");
  auto vista = win::identify_root(u.w("raiz"));
  ASSERT_TRUE(vista);
  const win::Visto archivo{win::Clase::archivo, {}};

  ASSERT_EQ(::mount(u.h("fuera/a").c_str(), u.h("raiz/a").c_str(), nullptr, MS_BIND, nullptr), 0);
  {
    auto raiz = win::open_analysed_root(vista->ruta, vista->identidad);
    ASSERT_TRUE(raiz);
    auto a = win::open_item_below(*raiz, u.w("raiz\\a\\dup.bin"), archivo);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), win::kErrorFileInvalid);
    auto carpeta = win::open_item_below(*raiz, u.w("raiz\\a"), {win::Clase::carpeta, {}});
    ASSERT_FALSE(carpeta);
    EXPECT_EQ(carpeta.error(), win::kErrorFileInvalid);
  }
  ASSERT_EQ(::umount(u.h("raiz/a").c_str()), 0);

  ASSERT_EQ(::mount(u.h("fuera/a/dup.bin").c_str(), u.h("raiz/a/dup.bin").c_str(), nullptr, MS_BIND, nullptr), 0);
  {
    auto raiz = win::open_analysed_root(vista->ruta, vista->identidad);
    ASSERT_TRUE(raiz);
    auto a = win::open_item_below(*raiz, u.w("raiz\\a\\dup.bin"), archivo);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error(), win::kErrorFileInvalid);
  }
  ASSERT_EQ(::umount(u.h("raiz/a/dup.bin").c_str()), 0);

  ASSERT_EQ(::mount(u.h("fuera").c_str(), u.h("raiz").c_str(), nullptr, MS_BIND, nullptr), 0);
  auto raiz = win::open_analysed_root(vista->ruta, vista->identidad);
  ASSERT_FALSE(raiz);
  EXPECT_EQ(raiz.error(), win::kErrorFileInvalid);
  ASSERT_EQ(::umount(u.h("raiz").c_str()), 0);

  // Unmounted again, the analysed objects are reached.
  auto de_nuevo = win::open_analysed_root(vista->ruta, vista->identidad);
  ASSERT_TRUE(de_nuevo);
  EXPECT_TRUE(win::open_item_below(*de_nuevo, u.w("raiz\\a\\dup.bin"), archivo));
}

// A drive mapped over a folder that is later swapped for a link: nothing on
// that drive is reached, neither through the link nor through a new folder.
TEST_P(RaizAnalizada, AMappedDrivesFolderIsTheObjectTheMapFound) {
  prueba::UnidadDePrueba u('T');
  arbol(u, "raiz", "dentro");
  arbol(u, "fuera", "fuera");
  const std::string mapa = u.h("g.json");
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << u.h()
                      << "\"}, \"G\": {\"carpeta\": \"" << u.h("raiz") << "\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  const win::Visto archivo{win::Clase::archivo, {}};
  ASSERT_TRUE(win::open_item_beneath("", "G:\\a\\dup.bin", archivo));

  fs::rename(u.h("raiz"), u.h("raiz.real"));
  fs::create_directory_symlink(u.h("fuera"), u.h("raiz"));
  auto enlace = win::open_item_beneath("", "G:\\a\\dup.bin", archivo);
  ASSERT_FALSE(enlace);
  EXPECT_EQ(enlace.error(), win::kErrorStoppedOnSymlink);
  EXPECT_FALSE(win::open_analysed_root("G:\\", {}));

  fs::remove(u.h("raiz"));
  fs::rename(u.h("fuera"), u.h("raiz"));
  auto otra = win::open_item_beneath("", "G:\\a\\dup.bin", archivo);
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error(), win::kErrorFileInvalid);
  EXPECT_FALSE(win::open_folder_beneath("G:\\a"));
  EXPECT_EQ(u.leer("raiz/a/dup.bin"), "fuera");
}

INSTANTIATE_TEST_SUITE_P(Caminos, RaizAnalizada, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "openat2" : "uno_a_uno"; });

}  // namespace
