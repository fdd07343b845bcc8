// The drive map's file on the Win32 side: letters that stand for folders, as a
// subst drive does, and volumes and disks backed by image files. Expected
// values come from the system's own calls and from bytes these tests write.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "comun/temporal.h"
#include "win/anidamiento.h"
#include "win/archivos.h"
#include "win/discos_host.h"
#include "win/interno_win32.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/volumen.h"
#include "win/volumenes.h"

namespace {

bool existe(const std::string& ruta) {
  return ::GetFileAttributesW(win::w32::ancho(ruta).c_str()) != INVALID_FILE_ATTRIBUTES;
}

class MapaWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(::CreateDirectoryW(win::w32::ancho(t).c_str(), nullptr));
    // A volume image: a recognisable byte at every offset; the disk holds it after 1 MiB.
    for (std::size_t i = 0; i < volumen_bytes.size(); ++i) volumen_bytes[i] = char(i * 7 + 3);
    std::ofstream(base + "\\v.img", std::ios::binary) << volumen_bytes;
    std::ofstream(base + "\\d.img", std::ios::binary) << std::string(1 << 20, 'z') << volumen_bytes;
  }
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
  nlohmann::json completo() const {
    return {{"C", {{"carpeta", base.substr(0, 3)}}},
            {"T", {{"carpeta", t}}},
            {"V",
             {{"carpeta", t},
              {"volumen", base + "\\v.img"},
              {"sistema", "NTFS"},
              {"disco", {{"numero", 7}, {"imagen", base + "\\d.img"}, {"desplazamiento", 1 << 20}}}}}};
  }

  std::string base = prueba::carpeta_temporal("qv-mapa");
  std::string t = base + "\\t";
  std::string volumen_bytes = std::string(8192, '\0');
};

TEST_F(MapaWin32, LasLetrasDelArchivoSonSusCarpetas) {
  mapa(completo());
  EXPECT_EQ(win::drive_map_error(), "");
  EXPECT_EQ(win::GetLogicalDrives(), (1u << 2) | (1u << ('T' - 'A')) | (1u << ('V' - 'A')));
  EXPECT_EQ(win::host_path("t:\\a\\..\\b").value_or("?"), t + "\\b");
  EXPECT_EQ(win::windows_path(t + "\\b\\c").value_or("?"), "T:\\b\\c");
  EXPECT_EQ(win::windows_path(t).value_or("?"), "T:\\");
  // A letter the file does not give is not there, even one the system has.
  for (char l = 'Z'; l > 'C'; --l) {
    if (l == 'T' || l == 'V' || !(::GetLogicalDrives() & (1u << (l - 'A')))) continue;
    const std::string raiz = std::string(1, l) + ":\\";
    ASSERT_TRUE(existe(raiz));
    EXPECT_FALSE(win::host_path(raiz + "x"));
    EXPECT_FALSE(win::path_exists(raiz));
    break;
  }

  // What the layer does at T: happens in the folder.
  ASSERT_EQ(win::CreateDirectoryW("T:\\sub"), win::kErrorSuccess);
  EXPECT_TRUE(existe(t + "\\sub"));
  EXPECT_TRUE(win::path_exists("T:\\sub"));
  auto atributos = win::GetFileAttributesW(t + "\\sub");  // a host path is taken as it is
  ASSERT_TRUE(atributos);
  EXPECT_EQ(*atributos & 0x10, 0x10u);

  // The folder for T: lies on C:, and the nesting is seen through the letter.
  EXPECT_TRUE(win::lies_within_by_identity("T:\\sub", base));
  EXPECT_TRUE(win::lies_within_by_identity("T:\\sub\\missing", "T:\\"));
  EXPECT_FALSE(win::lies_within_by_identity(base, "T:\\sub"));
}

// The serial a member leaves out is the one the items in its folder report,
// read here from the folder's own handle; a serial the file gives stays.
TEST_F(MapaWin32, LaSerieQueFaltaEsLaDeLaCarpeta) {
  ::HANDLE h = ::CreateFileW(win::w32::ancho(t).c_str(), FILE_READ_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(::GetFileInformationByHandle(h, &info));
  ::CloseHandle(h);
  mapa({{"C", {{"carpeta", base.substr(0, 3)}}}, {"T", {{"carpeta", t}}}, {"U", {{"carpeta", t}, {"serie", 1234}}}});
  ASSERT_NE(win::find_drive('T'), nullptr);
  EXPECT_EQ(win::find_drive('T')->serie, info.dwVolumeSerialNumber);
  EXPECT_EQ(win::find_drive('U')->serie, 1234u);
}

TEST_F(MapaWin32, ElVolumenYElDiscoSonSusImagenes) {
  mapa(completo());
  auto v = win::Dispositivo::CreateFileW("\\\\.\\V:", win::kGenericRead, 3, win::kFileFlagNoBuffering);
  ASSERT_TRUE(v) << v.error();
  alignas(512) static char b[1024];  // static: the stack keeps no 512-byte alignment here
  ASSERT_EQ((*v)->SetFilePointerEx(4096), win::kErrorSuccess);
  auto leidos = (*v)->ReadFile(b, sizeof b);
  ASSERT_TRUE(leidos && *leidos == sizeof b);
  EXPECT_EQ(std::string(b, sizeof b), volumen_bytes.substr(4096, sizeof b));
  // Unbuffered reads keep the sector alignment, as Windows demands.
  ASSERT_EQ((*v)->SetFilePointerEx(1), win::kErrorSuccess);
  auto mal = (*v)->ReadFile(b, 512);
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error(), win::kErrorInvalidParameter);
  // Where the volume lies on its disk, from the map.
  char extents[64];
  win::DWORD n = 0;
  ASSERT_EQ((*v)->DeviceIoControl(win::kIoctlVolumeGetVolumeDiskExtents, nullptr, 0, extents, sizeof extents, n),
            win::kErrorSuccess);
  EXPECT_EQ(std::string(extents, n), win::encode_volume_disk_extents({{7, 1 << 20, volumen_bytes.size()}}));
  // Not an NTFS image: the controls NTFS answers fail as on another file system.
  EXPECT_EQ((*v)->DeviceIoControl(win::kFsctlGetNtfsVolumeData, nullptr, 0, extents, sizeof extents, n),
            win::kErrorInvalidFunction);
  auto sistema = win::volume_file_system_name("V:\\");
  ASSERT_TRUE(sistema);
  EXPECT_EQ(*sistema, "NTFS");

  auto d = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive7", win::kGenericRead, 3, 0);
  ASSERT_TRUE(d) << d.error();
  ASSERT_EQ((*d)->SetFilePointerEx((1 << 20) + 4096), win::kErrorSuccess);
  leidos = (*d)->ReadFile(b, sizeof b);
  ASSERT_TRUE(leidos && *leidos == sizeof b);
  EXPECT_EQ(std::string(b, sizeof b), volumen_bytes.substr(4096, sizeof b));
  // Never written.
  EXPECT_FALSE(win::Dispositivo::CreateFileW("\\\\.\\V:", win::kGenericRead | win::kGenericWrite, 3, 0));
  // A drive backed by an image file is solid-state, as on the Linux side.
  EXPECT_EQ(win::drive_incurs_seek_penalty('V'), std::optional<bool>(false));
}

TEST_F(MapaWin32, UnArchivoMalFormadoDejaLasLetrasDelSistema) {
  for (const nlohmann::json& malo : {nlohmann::json{{"T", {{"carpeta", "relativa"}}}},
                                     nlohmann::json{{"TT", {{"carpeta", t}}}}, nlohmann::json::array()}) {
    mapa(malo);
    EXPECT_NE(win::drive_map_error(), "") << malo.dump();
    EXPECT_EQ(win::GetLogicalDrives(), static_cast<std::uint32_t>(::GetLogicalDrives())) << malo.dump();
    EXPECT_EQ(win::host_path("C:\\x").value_or("?"), "C:\\x");
  }
}

// The system's volume manager, and C:'s volume as the system names it.
TEST(VolumenesWin32, LaListaDelSistemaConSusLetras) {
  wchar_t propio[MAX_PATH + 1] = {};
  ASSERT_TRUE(::GetVolumeNameForVolumeMountPointW(L"C:\\", propio, MAX_PATH + 1)) << ::GetLastError();
  const std::string c = win::w32::utf8(propio);
  std::string nombre;
  auto b = win::BusquedaVolumenes::FindFirstVolumeW(nombre, win::kMaxVolumeName);
  ASSERT_TRUE(b) << b.error();
  std::vector<std::string> nombres{nombre};
  while (b->FindNextVolumeW(nombre, win::kMaxVolumeName) == win::kErrorSuccess) nombres.push_back(nombre);
  EXPECT_NE(std::find(nombres.begin(), nombres.end(), c), nombres.end()) << c;
  EXPECT_EQ(win::drive_of_volume_name(c), std::optional<char>('C'));
  auto rutas = win::GetVolumePathNamesForVolumeNameW(c, 1024);
  ASSERT_TRUE(rutas);
  EXPECT_NE(std::find(rutas->begin(), rutas->end(), "C:\\"), rutas->end());
  // Too small a buffer is said so, as the system says it.
  auto corto = win::GetVolumePathNamesForVolumeNameW(c, 2);
  ASSERT_FALSE(corto);
  EXPECT_EQ(corto.error(), win::kErrorMoreData);
  auto dispositivo = win::QueryDosDeviceW("C:", 1024);
  ASSERT_TRUE(dispositivo);
  auto por_nombre = win::QueryDosDeviceW(c.substr(4, c.size() - 5), 1024);  // "Volume{...}"
  ASSERT_TRUE(por_nombre);
  EXPECT_EQ(*por_nombre, *dispositivo);
}

}  // namespace
