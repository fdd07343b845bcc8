// The installed-programs commands end to end through the web shell: the
// list on a small store, and the uninstaller started (or refused) as the
// shell's log shows.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/mundo.h"
#include "app/ventana_web.h"
#include "fixtures/aplicaciones.h"

namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;
using prueba::Ventana;

J rz(const std::string& s) { return {{"tipo", "REG_SZ"}, {"dato", s}}; }

struct AplicacionesVentana : prueba::Mundo {
  fs::path t, windows;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    t = raiz / "t";
    windows = t / "windows";
    fs::create_directories(windows / "System32" / "WindowsPowerShell" / "v1.0");
    fs::create_directories(raiz / "home");
    fs::create_directories(raiz / "programdata" / "Quorvane");
    const fs::path bin = QUORVANE_BIN_DIR;
    fs::create_symlink(bin / "windows/System32/WindowsPowerShell/v1.0/powershell.exe",
                       windows / "System32/WindowsPowerShell/v1.0/powershell.exe");
    fs::create_symlink(bin / "windows/System32/msiexec.exe", windows / "System32/msiexec.exe");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << J{{"C", {{"carpeta", "/"}}}, {"T", {{"carpeta", t.string()}, {"tipo", "fijo"}}}}.dump();
    const std::string home = (raiz / "home").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", home + "/.local/share"},
               {"QUORVANE_SYSTEMROOT", windows.string()},
               {"QUORVANE_SHELL_LOG", (raiz / "shell.log").string()},
               {"QUORVANE_PROGRAMDATA", (raiz / "programdata").string()},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
    J msi = {{"valores",
              {{"DisplayName", rz("Visor")},
               {"Publisher", rz("Fabrikam")},
               {"DisplayVersion", rz("2.1")},
               {"EstimatedSize", {{"tipo", "REG_DWORD"}, {"dato", 2048}}},
               {"InstallDate", rz("2024-01-31")},
               {"UninstallString", rz("MsiExec.exe /I{ab12cd34-0000-4bcd-8ef0-123456789abc}")}}}};
    J sin = {{"valores", {{"DisplayName", rz("Roto")}, {"UninstallString", rz("App\\quitar.exe")}}}};
    J hklm = {{"claves",
               {{"SOFTWARE",
                 {{"claves",
                   {{"Microsoft",
                     {{"claves",
                       {{"Windows",
                         {{"claves",
                           {{"CurrentVersion",
                             {{"claves", {{"Uninstall", {{"claves", {{"Msi", msi}, {"Roto", sin}}}}}}}}}}}}}}}}}}}}}}}};
    std::ofstream(raiz / "registro.json") << J{{"HKEY_LOCAL_MACHINE", hklm}}.dump();
  }
  std::vector<J> shell() {
    std::vector<J> r;
    std::ifstream f(raiz / "shell.log");
    for (std::string l; std::getline(f, l);) r.push_back(J::parse(l));
    return r;
  }
};

TEST_F(AplicacionesVentana, ListsAndStartsTheOfficialUninstaller) {
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  const auto [estado, cuerpo] = v.orden("aplicaciones", J::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  const J esperado = J::array({
      {{"id", "hklm64|Msi"},
       {"nombre", "Visor"},
       {"editor", "Fabrikam"},
       {"version", "2.1"},
       {"bytes", 2097152},
       {"tam_conocido", true},
       {"instalada", 1706702400},
       {"ultimo_uso", nullptr},
       {"corre_solo", false},
       {"carpeta", nullptr},
       {"de_tienda", false},
       {"se_puede_desinstalar", true}},
      {{"id", "hklm64|Roto"},
       {"nombre", "Roto"},
       {"editor", ""},
       {"version", ""},
       {"bytes", 0},
       {"tam_conocido", false},
       {"instalada", nullptr},
       {"ultimo_uso", nullptr},
       {"corre_solo", false},
       {"carpeta", nullptr},
       {"de_tienda", false},
       {"se_puede_desinstalar", true}},
  });
  EXPECT_EQ(J::parse(cuerpo), esperado);

  EXPECT_EQ(v.orden("desinstalar", {{"id", "hklm64|Msi"}}), (std::pair<int, std::string>{200, "null"}));
  const std::string sistema = "T:\\windows\\System32";
  auto l = shell();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["linea"], sistema + "\\msiexec.exe /X{AB12CD34-0000-4BCD-8EF0-123456789ABC}");
  EXPECT_EQ(l[0]["carpeta"], sistema);
  EXPECT_EQ(v.orden("desinstalar", {{"id", "tienda|Contoso.App_1.0_x64__abc"}}),
            (std::pair<int, std::string>{200, "null"}));
  EXPECT_EQ(v.orden("desinstalar", {{"id", "hklm64|Roto"}}),
            (std::pair<int, std::string>{422, "El desinstalador no tiene una ruta completa."}));
  l = shell();
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[1]["linea"], "ms-settings:appsfeatures");
  EXPECT_EQ(v.orden("desinstalar", J::object()).first, 422);  // no id: refused by the command layer
}

// The fixture of 60 Uninstall entries, services, traces of use and three
// Store packages, through the built program: the list written by hand.
TEST_F(AplicacionesVentana, ListsTheFixtureAsWrittenByHand) {
  const J fixture = prueba::armar_aplicaciones(t.string(), (raiz / "fixture").string());
  ASSERT_TRUE(fixture.is_object());
  std::vector<std::pair<std::string, std::string>> todo;
  for (const auto& [k, v] : entorno)
    if (!fixture.contains(k)) todo.emplace_back(k, v);
  for (const auto& [k, v] : fixture.items()) todo.emplace_back(k, v.get<std::string>());
  Ventana v(todo);
  ASSERT_FALSE(v.token.empty());
  const auto [estado, cuerpo] = v.orden("aplicaciones", J::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(J::parse(cuerpo), prueba::aplicaciones_esperadas(prueba::nacimiento((t / "Store/Contoso.Arts").string())));
}

TEST_F(AplicacionesVentana, LookOnlyPolicyStartsNothing) {
  std::ofstream(raiz / "programdata" / "Quorvane" / "politica.json") << R"({"solo_mirar": true})";
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  for (const char* id : {"hklm64|Msi", "tienda|Contoso.App_1.0_x64__abc"})
    EXPECT_EQ(v.orden("desinstalar", {{"id", id}}),
              (std::pair<int, std::string>{422, "Quorvane está en modo \"sólo mirar\"."}));
  EXPECT_EQ(v.orden("aplicaciones", J::object()).first, 200);
  EXPECT_TRUE(shell().empty());
}

}  // namespace
