/*
 * Checks what is reported about a volume's recycle bin: whether it has a size limit, how large, on
 * what kind of drive, and whether deleting skips the bin. The fixture sends registry access to a
 * file in the test folder, fakes the disk size and drops remembered facts, so the answers come
 * from values the tests write. Facts are remembered for a while, so a test that changes a value
 * must forget them or move the fake clock before asking again. One test mounts a real disk image
 * to show that a volume inside a folder is told apart from the drive around it.
 */
#include "limpieza/capacidad.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "limpieza/pruebas.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/montajes.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "win/unidad_de_prueba.h"
#include "win/volumenes.h"
#include "comun/orden.h"

namespace {

namespace fs = std::filesystem;
using externo::salida;
using limpieza::RecycleBinInfo;

// Ends in a backslash because the volume's id, braces included, is appended directly.
constexpr std::string_view kClave = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\BitBucket\\Volume\\";
// T: is the 20th letter: its volume is named after 0x14 (volumenes.h).
constexpr std::string_view kIdT = "{51755a7e-0000-0000-0000-000000000014}";

class Capacidad : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    limpieza::forget_recycle_bin_capacities();
    // Of these three numbers the second is the one the expected results carry as the total, so
    // they do not depend on the real disk.
    win::set_free_space_for_test([](const std::string&) {
      return std::optional<win::EspacioDisco>(win::EspacioDisco{1, 1'000'000'000'000, 1});
    });
  }
  void TearDown() override {
    // These hooks outlive a test, and the clock one refers to a local variable of the test that
    // set it, so they are taken out before the next test starts.
    win::set_free_space_for_test(nullptr);
    limpieza::set_capacity_clock_for_test(nullptr);
    limpieza::forget_recycle_bin_capacities();
  }
  // Returns nothing because gtest's ASSERT macros need a void function. A failure here ends this
  // helper, not the calling test.
  static void valor(std::string_view id, std::string_view nombre, win::DWORD tipo, const std::string& datos) {
    auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, std::string(kClave) + std::string(id), win::kKeyAllAccess);
    ASSERT_TRUE(k);
    ASSERT_EQ(win::RegSetValueExW(*k, nombre, tipo, datos), win::kErrorSuccess);
  }
  prueba::UnidadDePrueba t;
};

TEST_F(Capacidad, NetworkPathsHaveNoBin) {
  // A network path in any of these spellings gives the default value, and so does a drive letter
  // that is not mapped.
  for (const char* r : {"\\\\server\\share\\a.txt", "\\\\?\\UNC\\server\\share\\a.txt", "//server/share/a.txt"})
    EXPECT_EQ(limpieza::recycle_bin_capacity(r), RecycleBinInfo{}) << r;
  EXPECT_EQ(limpieza::recycle_bin_capacity("Q:\\no\\drive"), RecycleBinInfo{});
}

TEST_F(Capacidad, RegistryValuesOfTheVolume) {
  struct Caso {
    const char* nombre;
    win::DWORD tipo;
    std::string datos;
    RecycleBinInfo esperado;
  };
  const std::uint64_t total = 1'000'000'000'000;
  // The limit is stored in units of 1048576 bytes, so 2048 becomes 2147483648. A stored 0 is still
  // a limit that was set. Either value counts only as a DWORD: the text "2048" and the 64-bit 1
  // are treated as if nothing were there.
  const std::vector<Caso> casos = {
      {"", 0, "", {false, 0, total, true, false}},
      {"MaxCapacity", win::kRegDword, win::reg_dword_bytes(0), {true, 0, total, true, false}},
      {"MaxCapacity", win::kRegDword, win::reg_dword_bytes(2048), {true, 2'147'483'648, total, true, false}},
      {"MaxCapacity", win::kRegSz, win::reg_sz_bytes("2048"), {false, 0, total, true, false}},
      {"NukeOnDelete", win::kRegDword, win::reg_dword_bytes(1), {false, 0, total, true, true}},
      {"NukeOnDelete", win::kRegDword, win::reg_dword_bytes(0), {false, 0, total, true, false}},
      {"NukeOnDelete", win::kRegQword, win::reg_qword_bytes(1), {false, 0, total, true, false}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(std::string(c.nombre) + " " + std::to_string(c.tipo));
    // Without this the value of the former case would still be there and mix with the next.
    win::RegDeleteTreeW(win::kHkeyCurrentUser, std::string(kClave) + std::string(kIdT));
    if (*c.nombre) valor(kIdT, c.nombre, c.tipo, c.datos);
    limpieza::forget_recycle_bin_capacities();
    EXPECT_EQ(limpieza::recycle_bin_capacity(t.w("a\\b.txt")), c.esperado);
    // Forgotten again so that the second spelling is looked up in the registry and not answered
    // from memory.
    limpieza::forget_recycle_bin_capacities();
    EXPECT_EQ(limpieza::recycle_bin_capacity(t.raiz() + "a/b.txt"), c.esperado);  // '/' finds the same volume
  }
}

TEST_F(Capacidad, DriveTypesWithoutABin) {
  fs::create_directories(t.h("usb"));
  fs::create_directories(t.h("red"));
  const std::string mapa = t.h("mapa.json");
  // The stream is a temporary, so the map is on disk before it is reloaded. U: is marked removable
  // and R: network; T: has no type and counts as fixed.
  std::ofstream(mapa) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << t.h()
                      << "\"}, \"U\": {\"carpeta\": \"" << t.h("usb")
                      << "\", \"tipo\": \"extraible\"}, \"R\": {\"carpeta\": \"" << t.h("red")
                      << "\", \"tipo\": \"red\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  limpieza::forget_recycle_bin_capacities();
  EXPECT_FALSE(limpieza::recycle_bin_capacity("U:\\x").fixed);
  EXPECT_FALSE(limpieza::recycle_bin_capacity("R:\\x").fixed);
  EXPECT_TRUE(limpieza::recycle_bin_capacity("T:\\x").fixed);
  EXPECT_EQ(win::GetDriveTypeW("U:\\"), win::kDriveRemovable);
  EXPECT_EQ(win::GetDriveTypeW("R:\\"), win::kDriveRemote);
  // The drive exists but the folder does not, which gives a type of its own instead of T:'s.
  EXPECT_EQ(win::GetDriveTypeW("T:\\nada\\"), win::kDriveNoRootDir);
}

TEST_F(Capacidad, FactsAreReadAgainAfterThirtySeconds) {
  auto ahora = std::chrono::steady_clock::now();
  limpieza::set_capacity_clock_for_test([&] { return ahora; });
  EXPECT_FALSE(limpieza::recycle_bin_capacity(t.w("x")).off);
  valor(kIdT, "NukeOnDelete", win::kRegDword, win::reg_dword_bytes(1));
  // At 29 seconds the old answer still holds although the registry has changed. One more second
  // makes 30, and the value is read again, so the limit itself already counts as expired.
  ahora += std::chrono::seconds(29);
  EXPECT_FALSE(limpieza::recycle_bin_capacity(t.w("x")).off);
  ahora += std::chrono::seconds(1);
  EXPECT_TRUE(limpieza::recycle_bin_capacity(t.w("x")).off);
}

// A real file system mounted in a folder of T: (needs the right to mount).
TEST_F(Capacidad, AVolumeMountedInAFolderHasItsOwnFacts) {
  fs::create_directories(t.h("Datos/Disco2"));
  const std::string imagen = t.h("disco2.img");
  if (std::system(("truncate -s 8M '" + imagen + "' && mkfs.ext4 -q -F '" + imagen +
                   "' >/dev/null 2>&1 && mount -o loop '" + imagen + "' '" + t.h("Datos/Disco2") + "' 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "cannot mount a disk image here";
  // Unmounts when the test ends, also when an ASSERT leaves it early. Being a local, it goes
  // before the fixture does, so the image is no longer mounted when t is destroyed.
  struct Desmontar {
    std::string c;
    ~Desmontar() { ::umount(c.c_str()); }
  } desmontar{t.h("Datos/Disco2")};
  std::ofstream(t.h("Datos/Disco2/x.bin")) << "x";

  // The volume is named by its file system's UUID, as blkid reads it.
  const std::string id = "{" + salida("blkid -s UUID -o value '" + imagen + "'") + "}";
  // 36 characters of UUID plus the two braces. An empty answer from blkid stops the test here.
  ASSERT_EQ(id.size(), 38u) << id;
  const std::string punto = t.w("Datos\\Disco2\\");

  auto nombre = win::GetVolumeNameForVolumeMountPointW(punto, 128);
  ASSERT_TRUE(nombre) << nombre.error();
  EXPECT_EQ(*nombre, "\\\\?\\Volume" + std::string(id) + "\\");
  auto rutas = win::GetVolumePathNamesForVolumeNameW(*nombre, 4096);
  ASSERT_TRUE(rutas);
  EXPECT_EQ(*rutas, std::vector<std::string>{punto});
  // An ordinary folder is not a mount point, even when a volume is mounted further down inside it.
  EXPECT_EQ(win::GetVolumeNameForVolumeMountPointW(t.w("Datos\\"), 128).error(), win::kErrorNotAReparsePoint);
  auto camino = win::GetVolumePathNameW(t.w("datos\\disco2\\x.bin"), 1024);  // letter case ignored here
  ASSERT_TRUE(camino);
  EXPECT_EQ(*camino, punto);
  EXPECT_EQ(win::GetDriveTypeW(punto), win::kDriveFixed);

  // The deepest mount point wins: the file inside and the folder itself belong to the mounted
  // volume, and a neighbour belongs to T:.
  EXPECT_EQ(limpieza::volume_mount_points(t.w("Datos\\Disco2\\x.bin")), punto);
  EXPECT_EQ(limpieza::volume_mount_points(t.w("Datos\\otro.bin")), t.raiz());
  EXPECT_EQ(limpieza::volume_mount_points(t.w("Datos\\Disco2")), punto);

  // Each volume reads its own key.
  valor(id, "MaxCapacity", win::kRegDword, win::reg_dword_bytes(5));
  valor(kIdT, "NukeOnDelete", win::kRegDword, win::reg_dword_bytes(1));
  // The bin facts are first asked for after both keys are written, so nothing has to be forgotten.
  // Each volume shows its own value and none of the other's.
  const auto montado = limpieza::recycle_bin_capacity(t.w("Datos\\Disco2\\x.bin"));
  EXPECT_TRUE(montado.has_max_capacity);
  EXPECT_EQ(montado.max_capacity, 5u * 1'048'576);
  EXPECT_FALSE(montado.off);
  const auto raiz = limpieza::recycle_bin_capacity(t.w("Datos\\x.bin"));
  EXPECT_TRUE(raiz.off);
  EXPECT_FALSE(raiz.has_max_capacity);
}

}  // namespace
