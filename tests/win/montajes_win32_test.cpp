// Volume roots and folder mount points through the drive map on the Win32
// side. Expected values: the map file these tests write, and the system's own
// volume list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "comun/temporal.h"
#include "win/interno_win32.h"
#include "win/montajes.h"
#include "win/unidades.h"
#include "win/volumenes.h"

namespace {

class MontajesWin32 : public ::testing::Test {
 protected:
  void TearDown() override {
    prueba::quitar_variable("QUORVANE_UNIDADES");
    win::reload_drive_map();
    std::error_code e;
    std::filesystem::remove_all(std::filesystem::path(base), e);
  }
  void mapa(const nlohmann::json& m) {
    std::ofstream(base + "\\u.json") << m.dump();
    prueba::poner_variable("QUORVANE_UNIDADES", base + "\\u.json");
    win::reload_drive_map();
  }
  std::string base = prueba::carpeta_temporal("qv-montajes");
};

TEST_F(MontajesWin32, UnaLetraDelMapaEsSuCarpetaSinVolumenPropio) {
  std::filesystem::create_directories(base + "\\t\\a");
  std::filesystem::create_directories(base + "\\u");
  mapa({{"C", {{"carpeta", "C:\\"}}},
        {"T", {{"carpeta", base + "\\t"}}},
        {"U", {{"carpeta", base + "\\u"}, {"tipo", "extraible"}}}});
  EXPECT_EQ(win::GetDriveTypeW("T:\\"), win::kDriveFixed);
  EXPECT_EQ(win::GetDriveTypeW("U:"), win::kDriveRemovable);
  EXPECT_EQ(win::GetDriveTypeW("T:\\a\\"), win::kDriveNoRootDir);  // a folder, no mount point
  EXPECT_EQ(win::GetDriveTypeW("Q:\\"), win::kDriveNoRootDir);
  // The volume holding the folder is not the letter's: its root is "T:\".
  auto v = win::GetVolumePathNameW("T:\\a\\nuevo.txt", 1024);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(*v, "T:\\");
  EXPECT_EQ(win::GetVolumePathNameW("Q:\\a", 1024).error(), win::kErrorInvalidName);
  EXPECT_EQ(win::GetVolumePathNameW("T:\\a", 3).error(), win::kErrorFilenameExcedRange);
  EXPECT_EQ(*win::GetVolumePathNameW("\\\\servidor\\recurso\\x\\y", 1024), "\\\\servidor\\recurso\\");
  // Like a SUBST drive, the letter has no volume of its own; C: has the system's.
  EXPECT_EQ(win::GetVolumeNameForVolumeMountPointW("T:\\", 64).error(), win::kErrorInvalidParameter);
  EXPECT_EQ(win::GetVolumeNameForVolumeMountPointW("C:", 64).error(), win::kErrorInvalidParameter);
  auto c = win::GetVolumeNameForVolumeMountPointW("C:\\", 64);
  ASSERT_TRUE(c) << c.error();
  auto rutas = win::GetVolumePathNamesForVolumeNameW(*c, 4096);
  ASSERT_TRUE(rutas) << rutas.error();
  EXPECT_NE(std::find(rutas->begin(), rutas->end(), "C:\\"), rutas->end()) << *c;
  EXPECT_EQ(win::GetVolumeNameForVolumeMountPointW("C:\\", c->size()).error(), win::kErrorFilenameExcedRange);
  EXPECT_FALSE(win::GetVolumeNameForVolumeMountPointW("T:\\a\\", 64));
}

// C:'s own volume mounted again in a folder of the test drive (needs the
// right to, and a system that mounts volumes in folders).
TEST_F(MontajesWin32, UnVolumenMontadoEnUnaCarpetaTieneSuPunto) {
  std::filesystem::create_directories(base + "\\t\\Datos\\Disco2");
  wchar_t c[MAX_PATH + 1] = {};
  ASSERT_TRUE(::GetVolumeNameForVolumeMountPointW(L"C:\\", c, MAX_PATH + 1));
  const std::wstring punto_host = win::w32::ancho(base + "\\t\\Datos\\Disco2\\");
  if (!::SetVolumeMountPointW(punto_host.c_str(), c))
    GTEST_SKIP() << "cannot mount a volume in a folder here (error " << ::GetLastError() << ")";
  struct Desmontar {
    std::wstring p;
    ~Desmontar() { ::DeleteVolumeMountPointW(p.c_str()); }
  } desmontar{punto_host};
  mapa({{"C", {{"carpeta", "C:\\"}}}, {"T", {{"carpeta", base + "\\t"}}}});
  const std::string punto = "T:\\Datos\\Disco2\\";
  bool listado = false;
  for (const auto& v : win::folder_mounted_volumes())
    if (v.punto == punto) listado = v.nombre == win::w32::utf8(c);
  EXPECT_TRUE(listado);
  EXPECT_EQ(win::GetVolumeNameForVolumeMountPointW(punto, 64).valor_o(""), win::w32::utf8(c));
  EXPECT_EQ(win::GetVolumeNameForVolumeMountPointW("T:\\Datos\\", 64).error(), win::kErrorNotAReparsePoint);
  EXPECT_EQ(win::GetVolumePathNameW("T:\\datos\\disco2\\x.bin", 1024).valor_o(""), punto);
  EXPECT_EQ(win::GetVolumePathNameW("T:\\Datos\\x.bin", 1024).valor_o(""), "T:\\");
  EXPECT_EQ(win::GetDriveTypeW(punto), win::kDriveFixed);
}

}  // namespace
