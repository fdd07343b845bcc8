#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "plataforma/disco.h"
#include "plataforma/pruebas.h"
#include "plataforma/rutas_protegidas.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "win/unidades.h"

namespace {

using plataforma::is_protected_system_path;

// A Windows user Ana on C:, with her known folders where Windows puts them
// (Pictures moved to D:\Fotos), as the registry store and the drive map say.
class RutasProtegidas : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/qv-rutas-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    raiz_ = plantilla;
    for (const char* d : {"c/Users/Ana/Desktop", "c/Users/Ana/Documents", "c/Users/Ana/Music", "c/Users/Ana/Dropbox",
                          "c/Users/Ana/OneDrive - Empresa", "d/Fotos"})
      std::filesystem::create_directories(raiz_ / d);
    std::ofstream(raiz_ / "unidades.json") << nlohmann::json{
        {"C", {{"carpeta", (raiz_ / "c").string()}}},
        {"D",
         {{"carpeta", (raiz_ / "d").string()}}}}.dump();
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", (raiz_ / "unidades.json").string());
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", (raiz_ / "registro.json").string());
    win::reload_drive_map();
    win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\Ana");
    win::SetEnvironmentVariableW("APPDATA", "C:\\Users\\Ana\\AppData\\Roaming");
    win::SetEnvironmentVariableW("LOCALAPPDATA", "C:\\Users\\Ana\\AppData\\Local");
    win::SetEnvironmentVariableW("TEMP", "C:\\Users\\Ana\\AppData\\Local\\Temp");
    win::SetEnvironmentVariableW("OneDrive", "C:\\Users\\Ana\\OneDrive - Empresa\\");
    for (const char* v : {"SystemDrive", "OneDriveConsumer", "OneDriveCommercial"})
      win::SetEnvironmentVariableW(v, std::nullopt);
    const std::string k = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    valor(win::kHkeyCurrentUser, k, "Desktop", "%USERPROFILE%\\Desktop", win::kRegExpandSz);
    valor(win::kHkeyCurrentUser, k, "Personal", "C:\\Users\\Ana\\Documents\\");
    valor(win::kHkeyCurrentUser, k, "My Pictures", "D:\\Fotos");
    valor(win::kHkeyCurrentUser, k, "My Video", "C:\\Users\\Ana\\NoExiste");
    // Music has no value: the profile's Music folder.
    valor(win::kHkeyLocalMachine,
          "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager\\Dropbox!S-1!x\\UserSyncRoots",
          "S-1", "C:\\Users\\Ana\\Dropbox");
    plataforma::reset_user_folder_list_for_test();
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    plataforma::reset_user_folder_list_for_test();
    std::error_code e;
    std::filesystem::remove_all(raiz_, e);
  }
  static void valor(const win::HKEY& base, const std::string& clave, const std::string& nombre,
                    const std::string& texto, win::DWORD tipo = win::kRegSz) {
    auto k = win::RegCreateKeyExW(base, clave, win::kKeyAllAccess);
    ASSERT_TRUE(k.ok()) << clave;
    ASSERT_EQ(win::RegSetValueExW(*k, nombre, tipo, win::reg_sz_bytes(texto)), win::kErrorSuccess);
  }
  std::filesystem::path raiz_;
};

TEST_F(RutasProtegidas, TablaDeCasos) {
  struct Caso {
    const char* ruta;
    bool protegida;
  } casos[] = {
      // Windows and programs, on any drive
      {"C:\\Windows\\System32\\drivers", true},
      {"c:/WINDOWS/system32", true},
      {"D:\\Windows", true},
      {"D:\\Program Files\\App", true},
      {"C:\\Program Files (x86)\\App\\x.dll", true},
      {"E:\\$Recycle.Bin\\S-1-5", true},
      {"C:\\System Volume Information", true},
      {"C:\\Recovery\\x", true},
      {"C:\\Boot", true},
      {"C:\\EFI\\Microsoft", true},
      {"C:\\Windowsold\\x", false},
      // exempt places, only on the Windows drive
      {"C:\\Windows\\Temp\\abc.tmp", false},
      {"C:\\Windows\\SoftwareDistribution\\Download\\x", false},
      {"C:\\Windows\\Temp", true},
      {"C:\\Windows\\SoftwareDistribution\\Download", true},
      {"D:\\Windows\\Temp\\abc", true},
      // roots, profiles and known folders
      {"C:\\", true},
      {"C:", true},
      {"C:\\\\", true},
      {"C:\\Users", true},
      {"C:\\Users\\Ana", true},
      {"C:\\Users\\Otro", true},
      {"C:\\Users\\Ana\\Documents\\report.docx", false},
      {"C:\\Users\\Ana\\Documents", true},
      {"C:\\Users\\Ana\\Documents\\", true},
      {"c:\\users\\ana\\DESKTOP", true},
      {"D:\\Fotos", true},
      {"D:\\Fotos\\2024", false},
      {"c:\\users\\ana\\music", true},
      {"C:\\Users\\Ana\\Music\\x.mp3", false},
      {"C:\\Users\\Ana\\AppData\\Local", true},
      {"C:\\Users\\Ana\\AppData\\LocalLow", true},
      {"C:\\Users\\Ana\\AppData\\Local\\Temp", true},
      {"C:\\Users\\Ana\\AppData\\Local\\Temp\\x", false},
      {"C:\\Users\\Ana\\OneDrive", true},
      {"C:\\Users\\Ana\\OneDrive - Empresa", true},
      {"C:\\Users\\Ana\\Dropbox", true},  // a cloud sync root
      {"C:\\Users\\Ana\\Dropbox\\x", false},
      // ProgramData
      {"C:\\ProgramData", true},
      {"C:\\ProgramData\\Microsoft", true},
      {"C:\\ProgramData\\SomeApp\\cache", false},
      {"C:\\ProgramData\\Microsoft\\Windows\\WER", true},
      // names Windows would read otherwise
      {"C:\\Windows.", true},
      {"C:\\Program Files \\x", true},
      {"C:\\data\\..\\Windows", true},
      {"C:\\data\\.\\x", true},
      {"C:\\data\\file.txt:stream", true},
      {"C:\\data\\\\x", true},
      {"\\\\?\\C:\\Windows\\x", true},
      {"\\\\.\\C:\\data\\x", false},
      {"  C:\\data\\x  ", false},
      // network paths
      {"\\\\server", true},
      {"\\\\server\\share", true},
      {"\\\\server\\share\\", true},
      {"\\\\server\\share\\folder", false},
      {"\\\\?\\UNC\\server\\share\\folder", false},
      // administrative shares are whole drives of another machine
      {"\\\\host\\C$\\Windows\\System32", true},
      {"\\\\host\\c$\\Windows", true},
      {"\\\\host\\D$\\Program Files\\App", true},
      {"\\\\host\\C$\\Users", true},
      {"\\\\host\\C$\\Users\\Ana", true},
      {"\\\\host\\C$\\Users\\Ana\\Documents\\report.docx", false},
      {"\\\\host\\C$\\data\\x", false},
      {"\\\\host\\C$", true},
      {"\\\\host\\ADMIN$\\System32", true},
      {"\\\\?\\UNC\\host\\C$\\Windows\\x", true},
      // not absolute
      {"docs\\report.txt", true},
      {"C:docs\\report.txt", true},
      {"", true},
      {"x", true},
  };
  for (const auto& c : casos) EXPECT_EQ(is_protected_system_path(c.ruta), c.protegida) << c.ruta;
}

TEST_F(RutasProtegidas, OtraUnidadDeWindowsMueveLasExenciones) {
  win::SetEnvironmentVariableW("SystemDrive", "d:");
  EXPECT_EQ(plataforma::system_drive(), "D:");
  EXPECT_FALSE(is_protected_system_path("D:\\Windows\\Temp\\abc"));
  EXPECT_TRUE(is_protected_system_path("C:\\Windows\\Temp\\abc.tmp"));
  win::SetEnvironmentVariableW("SystemDrive", std::nullopt);
  EXPECT_EQ(plataforma::system_drive(), "C:");
}

// The Windows folder is protected by what it is: under the name SystemRoot
// gives it, through another letter that reaches the same folder, through a
// link; its scratch folders' contents stay free.
TEST_F(RutasProtegidas, LaCarpetaDeWindowsPorLoQueEs) {
  for (const char* d : {"c/WinNT/System32", "c/WinNT/Temp", "c/Otra"}) std::filesystem::create_directories(raiz_ / d);
  std::filesystem::create_directory_symlink(raiz_ / "c/WinNT", raiz_ / "d/enlace");
  std::ofstream(raiz_ / "unidades.json") << nlohmann::json{{"C", {{"carpeta", (raiz_ / "c").string()}}},
                                                           {"D", {{"carpeta", (raiz_ / "d").string()}}},
                                                           {"W", {{"carpeta", (raiz_ / "c/WinNT").string()}}}}
                                                .dump();
  win::reload_drive_map();
  win::SetEnvironmentVariableW("SystemRoot", "C:\\WinNT");
  const struct {
    const char* ruta;
    bool protegida;
  } casos[] = {
      {"C:\\WinNT", true},         {"C:\\WinNT\\System32\\qvtest", true}, {"W:\\System32\\qvtest", true},
      {"W:\\System32", true},      {"D:\\enlace\\System32\\x", true},     {"W:\\Temp", true},
      {"W:\\Temp\\a.tmp", false},  {"C:\\WinNT\\Temp\\a.tmp", false},     {"C:\\Otra\\qvtest", false},
      {"D:\\Fotos\\a.jpg", false},
  };
  for (const auto& c : casos) EXPECT_EQ(is_protected_system_path(c.ruta), c.protegida) << c.ruta;
}

TEST(NormalizeSlashes, Tabla) {
  struct Caso {
    const char* ruta;
    const char* normal;
  } casos[] = {
      {" C:/Users/Ana/ ", "c:\\users\\ana\\"},
      {"\\\\?\\UNC\\srv\\Share", "\\\\srv\\share"},
      {"\\\\?\\C:\\X", "c:\\x"},
      {"\\\\.\\C:\\X", "c:\\x"},
      {"C:\\Dir. \\a..\\.\\..", "c:\\dir\\a\\.\\.."},
      {"C:\\ÁRBOL\\Ñandú", "c:\\árbol\\ñandú"},
      {"C:\\PROGRA~1\\x", "c:\\progra~1\\x"},  // a short name that does not exist stays
  };
  for (const auto& c : casos) EXPECT_EQ(plataforma::normalize_slashes(c.ruta), c.normal) << c.ruta;
}

TEST(PathIsWithin, Tabla) {
  struct Caso {
    const char* ruta;
    const char* carpeta;
    bool dentro;
  } casos[] = {
      {"C:\\Data\\Sub", "c:\\data\\", true}, {"C:\\Database", "C:\\Data", false}, {"C:\\Data", "C:\\Data", true},
      {"C:\\Data\\", "C:\\Data", true},      {"C:\\x\\y", "C:\\", true},          {"D:\\x", "C:\\", false},
      {"C:/Data/Sub", "C:\\Data", false},  // "/" is not turned into "\"
      {"C:\\ÁRBOL\\x", "c:\\árbol", true},
  };
  for (const auto& c : casos)
    EXPECT_EQ(plataforma::path_is_within(c.ruta, c.carpeta), c.dentro) << c.ruta << " in " << c.carpeta;
}

TEST(DiskOfPath, LaRaizMasLargaGanaYEnEmpateLaUltima) {
  auto disco = [](std::string raiz, std::string etiqueta) {
    plataforma::Disco d;
    d.raiz = raiz;
    d.letra = raiz.substr(0, 2);
    d.etiqueta = etiqueta;
    return d;
  };
  std::vector<plataforma::Disco> discos = {disco("C:\\", "sistema"), disco("C:\\Mount\\", "montada"),
                                           disco("D:\\", "primera"), disco("D:/", "segunda")};
  struct Caso {
    const char* ruta;
    const char* etiqueta;  // nullptr: none
  } casos[] = {
      {"C:\\Mount\\x", "montada"}, {"C:\\Mount", "montada"}, {"C:\\Mountain\\x", "sistema"},
      {"c:\\otra", "sistema"},     {"D:\\x", "segunda"},     {"E:\\x", nullptr},
  };
  for (const auto& c : casos) {
    auto d = plataforma::disk_of_path(c.ruta, discos);
    if (!c.etiqueta) {
      EXPECT_FALSE(d) << c.ruta;
    } else {
      ASSERT_TRUE(d) << c.ruta;
      EXPECT_EQ(d->etiqueta, c.etiqueta) << c.ruta;
    }
  }
}

TEST(Disco, ElJsonSigueElOrdenDeLosCampos) {
  plataforma::Disco d;
  d.letra = "C:";
  d.total = 5;
  nlohmann::ordered_json j = d;
  EXPECT_EQ(j.begin().key(), "letra");
  EXPECT_EQ((++j.begin()).key(), "raiz");
  auto de_vuelta = nlohmann::json::parse(R"({"letra":"D:","libre":3})").get<plataforma::Disco>();
  EXPECT_EQ(de_vuelta.letra, "D:");
  EXPECT_EQ(de_vuelta.libre, 3u);
  EXPECT_EQ(de_vuelta.clase, "");
}

}  // namespace
