// Cloud sync roots from the registry store, the drive list, the environment
// and Dropbox's settings, and the user's shell folders.
#include <gtest/gtest.h>

#include <fstream>

#include "entorno_prueba.h"
#include "escaneo/carpetas_usuario.h"
#include "escaneo/nube.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace escaneo {
namespace {

const char* const GESTOR = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\SyncRootManager";

// Cloud roots are cached by the process, so each test starts and ends with that cache emptied, on
// a clock that moves only when the test adds to it.
class Nube : public prueba::Mundo {
 protected:
  void SetUp() override {
    Mundo::SetUp();
    reloj = win::Monotono::time_point{} + std::chrono::hours(1);
    win::set_monotonic_clock_for_test([this] { return reloj; });
    forget_cloud_roots();
    // Variables inherited from the machine running the tests would otherwise add roots of their
    // own.
    for (const char* v : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"})
      win::SetEnvironmentVariableW(v, std::nullopt);
  }
  // The clock goes back first because its function reads a member of this object. The cache is
  // emptied so that the next test does not get roots from a folder about to be deleted.
  void TearDown() override {
    win::set_monotonic_clock_for_test({});
    forget_cloud_roots();
    Mundo::TearDown();
  }
  win::Monotono::time_point reloj;
};

TEST_F(Nube, SourcesNamesAndDuplicates) {
  const auto c = raiz / "c";
  for (const char* d : {"Users/ana/OneDrive", "Users/ana/OneDrive - Empresa", "Users/ana/Google", "Users/ana/Sync",
                        "Users/ana/Dropbox", "Users/ana/Dropbox (Empresa)", "Users/ana/iCloudDrive"})
    std::filesystem::create_directories(c / d);
  // The value is quoted and ends in a backslash; the expected path has neither. The shown name
  // comes from the key's text before the first "!", here OneDrive.
  valor(win::kHkeyLocalMachine, std::string(GESTOR) + "\\OneDrive!S-1-5!Personal\\UserSyncRoots", "S-1-5",
        "\"C:\\Users\\ana\\OneDrive\\\"");
  valor(win::kHkeyLocalMachine, std::string(GESTOR) + "\\GoogleDrive!S-1-5!x\\UserSyncRoots", "a",
        "C:\\Users\\ana\\Google");
  // A provider without a friendlier name keeps its key's text, whereas GoogleDrive becomes "Google
  // Drive".
  valor(win::kHkeyLocalMachine, std::string(GESTOR) + "\\SyncThingy!S-1\\UserSyncRoots", "a", "C:\\Users\\ana\\Sync\\");
  valor(win::kHkeyLocalMachine, std::string(GESTOR) + "\\iCloudDrive!S-1\\UserSyncRoots", "a",
        "C:\\Users\\ana\\iCloudDrive");
  // This folder is not created above, so the root is left out. The next key has no UserSyncRoots
  // below it and adds nothing either.
  valor(win::kHkeyLocalMachine, std::string(GESTOR) + "\\Box!S-1\\UserSyncRoots", "a", "C:\\Users\\ana\\NoExiste");
  valor(win::kHkeyLocalMachine, std::string(GESTOR) + "\\SinRaices!S-1", "x", "y");
  // The same OneDrive folder again from the accounts, in other letter case.
  valor(win::kHkeyCurrentUser, "Software\\Microsoft\\OneDrive\\Accounts\\Personal", "UserFolder",
        "C:\\USERS\\ana\\OneDrive");
  valor(win::kHkeyCurrentUser, "Software\\Microsoft\\OneDrive\\Accounts\\Business1", "UserFolder",
        "C:\\Users\\ana\\OneDrive - Empresa");
  // The blanks around the name are trimmed, giving "OneDrive - Empresa SA", while the path keeps
  // the folder's own name.
  valor(win::kHkeyCurrentUser, "Software\\Microsoft\\OneDrive\\Accounts\\Business1", "DisplayName", "  Empresa SA ");
  // An account with a name but no UserFolder gives no root.
  valor(win::kHkeyCurrentUser, "Software\\Microsoft\\OneDrive\\Accounts\\Roto", "DisplayName", "sin carpeta");
  // The third mention of one folder, after the sync root and the account; the result still holds
  // it once, spelled as in the first source.
  win::SetEnvironmentVariableW("OneDrive", "C:\\Users\\ana\\OneDrive");
  // Google Drive's virtual drive: a drive labelled so.
  unidad("G", "g", {{"etiqueta", "Google Drive"}});
  // Dropbox, the same file under both folders.
  for (const char* var : {"APPDATA", "LOCALAPPDATA"}) {
    // Drive C maps to the folder "c", so this host path is what C:\datos-APPDATA or
    // C:\datos-LOCALAPPDATA means to the code under test.
    const std::string host = (raiz / "c" / (std::string("datos-") + var) / "Dropbox").string();
    std::filesystem::create_directories(host);
    win::SetEnvironmentVariableW(var, "C:\\datos-" + std::string(var));
    std::ofstream(host + "/info.json") << R"j({"personal": {"path": "C:\\Users\\ana\\Dropbox"},
                                            "business": {"path": "C:\\Users\\ana\\Dropbox (Empresa)"}})j";
  }

  const auto r = find_cloud_roots();
  std::vector<std::tuple<std::string, std::string, std::string, bool, bool, bool>> v;
  for (const RaizNube& n : r)
    v.emplace_back(n.nombre, n.ruta, n.prefijo, n.es_onedrive, n.todo_en_la_nube, n.a_demanda);
  using T = decltype(v)::value_type;
  EXPECT_EQ(
      v,
      (std::vector<T>{
          T{"Google Drive", "C:\\Users\\ana\\Google", "c:\\users\\ana\\google\\", false, false, true},
          T{"iCloud Drive", "C:\\Users\\ana\\iCloudDrive", "c:\\users\\ana\\iclouddrive\\", false, false, true},
          T{"OneDrive", "C:\\Users\\ana\\OneDrive", "c:\\users\\ana\\onedrive\\", true, false, true},
          T{"SyncThingy", "C:\\Users\\ana\\Sync", "c:\\users\\ana\\sync\\", false, false, true},
          T{"OneDrive - Empresa SA", "C:\\Users\\ana\\OneDrive - Empresa", "c:\\users\\ana\\onedrive - empresa\\", true,
            false, true},
          T{"Google Drive (G:)", "G:", "g:\\", false, true, false},
          T{"Dropbox", "C:\\Users\\ana\\Dropbox", "c:\\users\\ana\\dropbox\\", false, false, false},
          T{"Dropbox", "C:\\Users\\ana\\Dropbox (Empresa)", "c:\\users\\ana\\dropbox (empresa)\\", false, false, false},
      }));
}

TEST_F(Nube, CachedForThirtySecondsOnTheMonotonicClock) {
  std::filesystem::create_directories(raiz / "c/Uno");
  std::filesystem::create_directories(raiz / "c/Dos");
  win::SetEnvironmentVariableW("OneDrive", "C:\\Uno");
  ASSERT_EQ(find_cloud_roots().size(), 1u);
  // The new root exists at once but must stay unseen until the cached answer expires.
  win::SetEnvironmentVariableW("OneDriveConsumer", "C:\\Dos");
  reloj += std::chrono::milliseconds(29999);
  EXPECT_EQ(find_cloud_roots().size(), 1u);
  // Exactly 30000 ms after the first search the answer is stale. The call at 29999 ms did not
  // renew it, or this one would still give a single root.
  reloj += std::chrono::milliseconds(1);
  EXPECT_EQ(find_cloud_roots().size(), 2u);
}

TEST_F(Nube, MalformedDropboxFileAddsNothing) {
  std::filesystem::create_directories(raiz / "c/ad/Dropbox");
  win::SetEnvironmentVariableW("APPDATA", "C:\\ad");
  win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
  // In turn: cut-off JSON, an array instead of an object, an account that is a string, and a path
  // that is a number.
  for (const char* texto : {"{", "[]", R"({"personal": "C:\\"})", R"({"personal": {"path": 5}})"}) {
    std::ofstream(raiz / "c/ad/Dropbox/info.json") << texto;
    // The clock stands still here, so without this a later round could be answered from the cache
    // and its text never read.
    forget_cloud_roots();
    EXPECT_TRUE(find_cloud_roots().empty()) << texto;
  }
}

class Personales : public prueba::Mundo {};

TEST_F(Personales, RegistryValuesDefaultsAndDuplicates) {
  const auto c = raiz / "c";
  for (const char* d :
       {"Users/ana/Desktop", "Users/ana/Music", "Users/ana/Downloads", "Users/ana/Videos", "Users/ana/Raro%X%"})
    std::filesystem::create_directories(c / d);
  const auto d = unidad("D", "d");
  std::filesystem::create_directories(d / "Documentos");
  std::filesystem::create_directories(raiz / "otra/Bajadas");
  // The link leads outside drive C's folder, yet the expected path is the link itself and not its
  // target.
  std::filesystem::create_symlink(raiz / "otra/Bajadas", c / "Users/ana/Enlace");
  win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\ana");
  const std::string k = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  // This variable is expanded on reading, and the same one gives the profile folder used for the
  // missing "My Music".
  valor(win::kHkeyCurrentUser, k, "Desktop", "%USERPROFILE%\\Desktop", win::kRegExpandSz);
  valor(win::kHkeyCurrentUser, k, "Personal", "D:\\Documentos");
  // The row that comes first keeps the folder, so the result has Documentos and no row for
  // pictures.
  valor(win::kHkeyCurrentUser, k, "My Pictures", "d:\\documentos");        // same folder as Documents
  valor(win::kHkeyCurrentUser, k, "My Video", "C:\\Users\\ana\\Raro%X%");  // unset: placeholder stays
  // The value named by this GUID feeds the Descargas row and wins over the profile's Downloads
  // folder, which exists too.
  valor(win::kHkeyCurrentUser, k, "{374DE290-123F-4565-9164-39C4925E467B}", "C:\\Users\\ana\\Enlace");
  // "My Music" missing: the default under the profile.
  const auto r = user_shell_folders();
  std::vector<std::pair<std::string, std::string>> v;
  for (const auto& f : r) v.emplace_back(f.espanol, f.ruta);
  // Rows follow a fixed order rather than that of the values: Música, which has no value, still
  // comes before Descargas.
  EXPECT_EQ(v, (std::vector<std::pair<std::string, std::string>>{{"Escritorio", "C:\\Users\\ana\\Desktop"},
                                                                 {"Documentos", "D:\\Documentos"},
                                                                 {"Videos", "C:\\Users\\ana\\Raro%X%"},
                                                                 {"Música", "C:\\Users\\ana\\Music"},
                                                                 {"Descargas", "C:\\Users\\ana\\Enlace"}}));
}

// Only Pictures exists under the profile, so the defaults of the other rows point at missing
// folders and are dropped, leaving one row.
TEST_F(Personales, WithoutTheKeyEveryRowFallsBackToTheProfile) {
  std::filesystem::create_directories(raiz / "c/Users/ana/Pictures");
  win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\ana");
  const auto r = user_shell_folders();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].valor, "My Pictures");
  EXPECT_EQ(r[0].ingles, "Pictures");
  EXPECT_EQ(r[0].ruta, "C:\\Users\\ana\\Pictures");
  // An unset name keeps both its percent signs, and the last one, which has no partner, is copied
  // as it is.
  EXPECT_EQ(expand_percent_variables("%USERPROFILE%\\a%NOHAY%b%"), "C:\\Users\\ana\\a%NOHAY%b%");
}

}  // namespace
}  // namespace escaneo
