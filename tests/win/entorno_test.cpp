#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>

#include <fstream>

#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/token.h"
#include "win/unidad_de_prueba.h"

namespace {

using win::GetEnvironmentVariableW;
using win::SetEnvironmentVariableW;

TEST(Entorno, LosNombresDeWindowsSalenDeLosDelSistema) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  SetEnvironmentVariableW("TMPDIR", t.h("tmp"));
  SetEnvironmentVariableW("QUORVANE_PROGRAMDATA", std::nullopt);
  SetEnvironmentVariableW("QUORVANE_SYSTEMROOT", t.h("windows"));
  struct Caso {
    const char* nombre;
    std::string valor;
  } casos[] = {
      {"USERPROFILE", t.w("home")},
      {"userprofile", t.w("home")},  // Windows names ignore case
      {"APPDATA", t.w("home\\.config")},
      {"LOCALAPPDATA", t.w("home\\.local\\share")},
      {"TEMP", t.w("tmp")},
      {"TMP", t.w("tmp")},
      {"SystemRoot", t.w("windows")},
      {"windir", t.w("windows")},
      {"SystemDrive", "C:"},
      {"ProgramData", t.w("home\\.config\\quorvane-programdata")},
      {"ComSpec", t.w("windows\\System32\\cmd.exe")},
  };
  for (const auto& c : casos) EXPECT_EQ(GetEnvironmentVariableW(c.nombre).value_or("<none>"), c.valor) << c.nombre;
  EXPECT_EQ(win::GetTempPathW(), t.w("tmp\\"));

  SetEnvironmentVariableW("APPDATA", "C:\\Otra");  // a value of the Windows name wins
  EXPECT_EQ(GetEnvironmentVariableW("appdata").value_or(""), "C:\\Otra");
  SetEnvironmentVariableW("APPDATA", std::nullopt);
  EXPECT_FALSE(GetEnvironmentVariableW("APPDATA"));
  EXPECT_FALSE(GetEnvironmentVariableW("QUORVANE_NO_EXISTE"));
  EXPECT_EQ(win::environment_overrides().count("APPDATA"), 1u);
}

TEST(Entorno, SinSystemRootPropioEsWindowsJuntoAlEjecutable) {
  SetEnvironmentVariableW("QUORVANE_SYSTEMROOT", std::nullopt);
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  std::string carpeta = exe->substr(0, exe->rfind('\\'));
  EXPECT_EQ(GetEnvironmentVariableW("SystemRoot").value_or(""), carpeta + "\\windows");
}

TEST(Entorno, CarpetasConocidasConYSinUserDirs) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  EXPECT_EQ(win::SHGetKnownFolderPath("Documents").value_or(""), t.w("home\\Documents"));
  ::mkdir(t.h("home/.config").c_str(), 0777);
  std::ofstream(t.h("home/.config/user-dirs.dirs")) << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Documentos\"\n"
                                                    << "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                                    << "XDG_MUSIC_DIR=\"" << t.h("musica") << "\"\n";
  struct Caso {
    const char* id;
    std::string ruta;
  } casos[] = {
      {"Documents", t.w("home\\Documentos")},
      {"Desktop", t.w("home\\Desktop")},  // "$HOME/" means unset
      {"Music", t.w("musica")},
      {"Pictures", t.w("home\\Pictures")},
      {"Profile", t.w("home")},
      {"RoamingAppData", t.w("home\\.config")},
      {"LocalAppData", t.w("home\\.local\\share")},
  };
  for (const auto& c : casos) EXPECT_EQ(win::SHGetKnownFolderPath(c.id).value_or("<none>"), c.ruta) << c.id;
  EXPECT_FALSE(win::SHGetKnownFolderPath("NoSuchFolder"));
}

TEST(Entorno, IdiomaDelUsuario) {
  struct Caso {
    const char* lc_all;
    const char* lang;
    const char* propio;
    std::optional<std::string> idioma;
  } casos[] = {
      {nullptr, "es_AR.UTF-8", nullptr, "es-AR"}, {"pt_BR.utf8@x", "es_AR.UTF-8", nullptr, "pt-BR"},
      {nullptr, "C", nullptr, std::nullopt},      {nullptr, "POSIX", nullptr, std::nullopt},
      {nullptr, nullptr, nullptr, std::nullopt},  {nullptr, "es_AR.UTF-8", "ja-JP", "ja-JP"},
  };
  for (const auto& c : casos) {
    auto poner = [](const char* n, const char* v) {
      SetEnvironmentVariableW(n, v ? std::optional<std::string_view>(v) : std::nullopt);
    };
    poner("LC_ALL", c.lc_all);
    poner("LC_MESSAGES", nullptr);
    poner("LANG", c.lang);
    poner("QUORVANE_LOCALE", c.propio);
    EXPECT_EQ(win::GetUserDefaultLocaleName(), c.idioma) << (c.lang ? c.lang : "-");
  }
  win::forget_environment_changes_for_test();
}

// The processors the process may run on, as nproc counts them (it follows
// the affinity too), and one when it is pinned to one.
TEST(Entorno, ProcesadoresDelProceso) {
  std::string nproc;
  if (FILE* p = ::popen("nproc", "r")) {
    char b[32] = {};
    if (std::fgets(b, sizeof b, p)) nproc = b;
    ::pclose(p);
  }
  ASSERT_FALSE(nproc.empty());
  EXPECT_EQ(win::process_processor_count(), unsigned(std::stoul(nproc)));
  cpu_set_t antes, uno;
  ASSERT_EQ(::sched_getaffinity(0, sizeof antes, &antes), 0);
  CPU_ZERO(&uno);
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &antes)) {
      CPU_SET(c, &uno);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof uno, &uno), 0);
  EXPECT_EQ(win::process_processor_count(), 1u);
  ASSERT_EQ(::sched_setaffinity(0, sizeof antes, &antes), 0);
}

TEST(Token, LaElevacionEsUnaVariableDeLaCapa) {
  struct Caso {
    std::optional<std::string_view> valor;
    std::optional<bool> elevado;
  } casos[] = {{std::nullopt, false}, {"0", false}, {"1", true}, {"si", std::nullopt}};
  for (const auto& c : casos) {
    SetEnvironmentVariableW("QUORVANE_ELEVADO", c.valor);
    EXPECT_EQ(win::token_is_elevated(), c.elevado);
  }
  win::forget_environment_changes_for_test();
}

TEST(Relojes, SeReemplazanYSeRestauran) {
  auto fijo = win::Reloj::time_point(std::chrono::seconds(1234567890));
  win::set_wall_clock_for_test([=] { return fijo; });
  EXPECT_EQ(win::ahora(), fijo);
  win::set_wall_clock_for_test(nullptr);
  EXPECT_GT(win::ahora(), fijo);
  auto m = win::Monotono::time_point(std::chrono::hours(5));
  win::set_monotonic_clock_for_test([=] { return m; });
  EXPECT_EQ(win::monotono(), m);
  win::set_monotonic_clock_for_test(nullptr);
  EXPECT_NE(win::monotono(), m);
}

}  // namespace
