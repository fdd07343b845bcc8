// Reaching an item beneath its drive without links, and acting on it by its
// parent's handle: swaps of a parent, of the root, of the item, planted links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "win/bajo_raiz.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;

// Each case runs with openat2 and with the one-component-at-a-time walk.
class BajoRaiz : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { win::use_openat2_for_test(GetParam()); }
  void TearDown() override { win::use_openat2_for_test(true); }
};

win::Identidad identidad_de(const std::string& host) {
  struct stat st {};
  EXPECT_EQ(::lstat(host.c_str(), &st), 0) << host;
  return {static_cast<std::uint64_t>(st.st_dev), st.st_ino};
}

TEST_P(BajoRaiz, OpenRefusesLinksAnywhereAndOtherKindsOrIdentities) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("raiz/sub"));
  fs::create_directories(u.h("fuera/sub"));
  u.escribir("raiz/sub/f.bin", "dentro");
  u.escribir("fuera/sub/f.bin", "fuera");
  fs::create_directories(u.h("raiz/carpeta"));
  fs::create_directory_symlink(u.h("fuera/sub"), u.h("raiz/enlace"));
  fs::create_symlink(u.h("fuera/sub/f.bin"), u.h("raiz/enlace.bin"));
  fs::create_directory_symlink(u.h("fuera"), u.h("raiz2"));
  const auto id = identidad_de(u.h("raiz/sub/f.bin"));
  const auto otra = identidad_de(u.h("fuera/sub/f.bin"));

  struct Caso {
    std::string ruta;
    win::Visto visto;
    win::DWORD error;  // 0: reached
  };
  const Caso casos[] = {
      {u.w("raiz\\sub\\f.bin"), {win::Clase::archivo, id}, 0},
      {u.w("RAIZ\\Sub\\F.BIN"), {}, win::kErrorPathNotFound},  // never matched by case
      {u.w("raiz\\sub\\F.BIN"), {}, win::kErrorFileNotFound},
      {u.w("raiz\\sub\\f.bin\\"), {}, 0},
      {u.w("raiz\\carpeta"), {win::Clase::carpeta, {}}, 0},
      {u.w("raiz\\enlace\\f.bin"), {}, win::kErrorStoppedOnSymlink},  // a parent is a link
      {u.w("raiz2\\sub\\f.bin"), {}, win::kErrorStoppedOnSymlink},    // the root is a link
      {u.w("raiz\\enlace.bin"), {}, win::kErrorStoppedOnSymlink},     // the item is a link
      {u.w("raiz\\enlace"), {}, win::kErrorStoppedOnSymlink},
      {u.w("raiz\\carpeta"), {win::Clase::archivo, {}}, win::kErrorFileInvalid},
      {u.w("raiz\\sub\\f.bin"), {win::Clase::carpeta, {}}, win::kErrorFileInvalid},
      {u.w("raiz\\sub\\f.bin"), {win::Clase::archivo, otra}, win::kErrorFileInvalid},
      {u.w("raiz\\no\\f.bin"), {}, win::kErrorPathNotFound},
      {u.w("raiz\\sub\\no.bin"), {}, win::kErrorFileNotFound},
      {u.w("raiz\\sub\\f.bin\\x"), {}, win::kErrorPathNotFound},
      {u.w(""), {}, win::kErrorAccessDenied},  // a drive's root is never an item
      {"Q:\\x", {}, win::kErrorPathNotFound},
  };
  for (const auto& c : casos) {
    auto r = win::open_item_beneath("", c.ruta, c.visto);
    if (c.error == 0) {
      ASSERT_TRUE(r) << c.ruta << " " << r.error();
    } else {
      ASSERT_FALSE(r) << c.ruta;
      EXPECT_EQ(r.error(), c.error) << c.ruta;
    }
  }
  // Beneath an analysed root, byte for byte: not its sibling, not the root itself.
  fs::create_directories(u.h("RAIZ/sub"));
  u.escribir("RAIZ/sub/f.bin", "hermana");
  EXPECT_TRUE(win::open_item_beneath(u.w("raiz"), u.w("raiz\\sub\\f.bin")));
  EXPECT_EQ(win::open_item_beneath(u.w("raiz"), u.w("raizx\\f.bin")).error(), win::kErrorAccessDenied);
  EXPECT_EQ(win::open_item_beneath(u.w("raiz"), u.w("raiz")).error(), win::kErrorAccessDenied);
}

TEST_P(BajoRaiz, ActsOnTheHeldParentAfterTheChainIsSwapped) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("raiz/viejo"));
  fs::create_directories(u.h("fuera/viejo"));
  fs::create_directories(u.h("destino"));
  u.escribir("raiz/viejo/f.bin", "dentro");
  u.escribir("fuera/viejo/f.bin", "canario");
  auto item = win::open_item_beneath("", u.w("raiz\\viejo\\f.bin"), {win::Clase::archivo, {}});
  ASSERT_TRUE(item);
  // The analysed root swapped for a link to the outside after the check.
  fs::rename(u.h("raiz"), u.h("raiz.aparte"));
  fs::create_directory_symlink(u.h("fuera"), u.h("raiz"));
  EXPECT_EQ(item->remove(), win::kErrorSuccess);
  EXPECT_FALSE(fs::exists(u.h("raiz.aparte/viejo/f.bin")));
  EXPECT_EQ(u.leer("fuera/viejo/f.bin"), "canario");
  // A fresh reach now stops at the link.
  EXPECT_EQ(win::open_item_beneath("", u.w("raiz\\viejo\\f.bin")).error(), win::kErrorStoppedOnSymlink);

  // The item swapped for another object between the reach and the act.
  u.escribir("raiz.aparte/viejo/g.bin", "g");
  auto g = win::open_item_beneath("", u.w("raiz.aparte\\viejo\\g.bin"));
  ASSERT_TRUE(g);
  fs::remove(u.h("raiz.aparte/viejo/g.bin"));
  fs::create_directories(u.h("raiz.aparte/viejo/g.bin"));
  u.escribir("raiz.aparte/viejo/g.bin/importante.txt", "no");
  auto destino = win::open_folder_beneath(u.w("destino"));
  ASSERT_TRUE(destino);
  EXPECT_EQ(g->move_to(*destino, "g.bin"), win::kErrorFileInvalid);
  EXPECT_EQ(g->remove(), win::kErrorFileInvalid);
  EXPECT_EQ(u.leer("raiz.aparte/viejo/g.bin/importante.txt"), "no");
  EXPECT_FALSE(fs::exists(u.h("destino/g.bin")));
}

TEST_P(BajoRaiz, MovesLinksAndCreatesNeverThroughAPlantedLink) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("a"));
  fs::create_directories(u.h("fuera"));
  u.escribir("a/f.bin", "f");
  fs::create_directory_symlink(u.h("fuera"), u.h("plantado"));
  // A destination planted as a link is refused, also when asked to create it.
  EXPECT_EQ(win::open_folder_beneath(u.w("plantado\\nuevo"), true).error(), win::kErrorStoppedOnSymlink);
  EXPECT_EQ(win::open_folder_beneath(u.w("plantado"), true).error(), win::kErrorStoppedOnSymlink);
  auto raiz = win::open_folder_beneath(u.w(""));
  ASSERT_TRUE(raiz);
  EXPECT_EQ(raiz->subfolder("plantado", true).error(), win::kErrorStoppedOnSymlink);
  EXPECT_TRUE(fs::is_empty(u.h("fuera")));

  auto nueva = win::open_folder_beneath(u.w("b\\c\\d"), true, win::Seguridad::solo_propietario);
  ASSERT_TRUE(nueva);
  EXPECT_EQ(fs::status(u.h("b/c/d")).permissions() & fs::perms::all, fs::perms::owner_all);
  auto f = win::open_item_beneath("", u.w("a\\f.bin"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->link_to(*nueva, "enlace.bin"), win::kErrorSuccess);
  EXPECT_EQ(fs::hard_link_count(u.h("a/f.bin")), 2u);
  EXPECT_EQ(f->move_to(*nueva, "enlace.bin"), win::kErrorAlreadyExists);  // never replaces
  EXPECT_EQ(f->move_to(*nueva, "f.bin"), win::kErrorSuccess);
  EXPECT_EQ(u.leer("b/c/d/f.bin"), "f");
  EXPECT_FALSE(fs::exists(u.h("a/f.bin")));

  auto lista = nueva->list();
  ASSERT_TRUE(lista);
  EXPECT_EQ(lista->size(), 2u);
  auto vacia = raiz->subfolder("a", false);
  ASSERT_TRUE(vacia);
  EXPECT_TRUE(*vacia->is_empty());
}

// A copy takes a file's name in one step; when the name holds another
// object by then, both names stay as they were.
TEST_P(BajoRaiz, ReplaceWithPutsTheOtherFileInPlaceOnlyOverTheSameObject) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("r"));
  u.escribir("r/a.txt", "viejo");
  u.escribir("r/a.nuevo", "nuevo");
  auto a = win::open_item_beneath("", u.w("r\\a.txt"), {win::Clase::archivo, {}});
  auto n = win::open_item_beneath("", u.w("r\\a.nuevo"), {win::Clase::archivo, {}});
  ASSERT_TRUE(a && n);
  // Swapped for another file after the reach.
  fs::rename(u.h("r/a.txt"), u.h("r/a.aparte"));
  u.escribir("r/a.txt", "de otro");
  EXPECT_EQ(a->replace_with(*n), win::kErrorFileInvalid);
  EXPECT_EQ(u.leer("r/a.txt"), "de otro");
  EXPECT_EQ(u.leer("r/a.nuevo"), "nuevo");

  a = win::open_item_beneath("", u.w("r\\a.txt"), {win::Clase::archivo, {}});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->replace_with(*n), win::kErrorSuccess);
  EXPECT_EQ(u.leer("r/a.txt"), "nuevo");
  EXPECT_FALSE(fs::exists(u.h("r/a.nuevo")));
  EXPECT_EQ(u.leer("r/a.aparte"), "viejo");
}

TEST_P(BajoRaiz, ReadsTheFileItChecked) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("r"));
  u.escribir("r/a.txt", "visto");
  u.escribir("canario.txt", "secreto");
  auto a = win::open_item_beneath("", u.w("r\\a.txt"));
  ASSERT_TRUE(a);
  fs::remove(u.h("r/a.txt"));
  fs::create_symlink(u.h("canario.txt"), u.h("r/a.txt"));
  EXPECT_FALSE(a->open_for_reading());
}

// A helper swaps the parent folder for a link to the outside in a loop while
// items are reached and removed: the outside is never touched.
TEST_P(BajoRaiz, RaceWithASwappedParentNeverTouchesTheOutside) {
  prueba::UnidadDePrueba u;
  fs::create_directories(u.h("raiz/p"));
  fs::create_directories(u.h("fuera"));
  for (int i = 0; i < 1000; ++i) u.escribir("fuera/" + std::to_string(i), "canario");
  // The items are made through a handle of the real folder, wherever it is
  // moved to; it is opened before the swapping starts, so it is never the link.
  const int real = ::open(u.h("raiz/p").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(real, 0);
  std::atomic<bool> parar{false};
  std::thread cambiador([&] {
    std::error_code ec;
    while (!parar) {
      fs::rename(u.h("raiz/p"), u.h("raiz/p.real"), ec);
      fs::create_directory_symlink(u.h("fuera"), u.h("raiz/p"), ec);
      fs::remove(u.h("raiz/p"), ec);
      fs::rename(u.h("raiz/p.real"), u.h("raiz/p"), ec);
    }
  });
  int hechos = 0, creados = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string n = std::to_string(i);
    const int fd = ::openat(real, n.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) continue;  // checked after the helper is stopped
    ++creados;
    ::close(fd);
    auto item = win::open_item_beneath("", u.w("raiz\\p\\" + n), {win::Clase::archivo, {}});
    if (item && item->remove() == win::kErrorSuccess) ++hechos;
  }
  parar = true;
  cambiador.join();
  ::close(real);
  EXPECT_EQ(creados, 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(u.leer("fuera/" + std::to_string(i)), "canario") << i;
  EXPECT_GT(hechos, 0);
}

INSTANTIATE_TEST_SUITE_P(Caminos, BajoRaiz, ::testing::Values(true, false),
                         [](const auto& i) { return i.param ? "openat2" : "uno_a_uno"; });

}  // namespace
