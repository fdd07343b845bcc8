#include "apps/desinstalar.h"

#include <gtest/gtest.h>

#include "apps/mundo.h"
#include "idioma/idioma.h"

namespace {

using prueba::json;
using prueba::rdw;
using prueba::rz;

const std::string kRaiz = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST(ParseUninstallCommand, SplitsProgramAndArguments) {
  prueba::MundoApps m;
  m.programa("Program Files/Mi App/unins000.exe");
  win::SetEnvironmentVariableW("QUORVANE_PF", m.t.w("Program Files"));
  using U = apps::UninstallCommand;
  auto P = [](std::string p, std::string a) { return U{U::Tipo::programa, std::move(p), std::move(a), ""}; };
  auto M = [](std::string c) { return U{U::Tipo::msi, "", "", std::move(c)}; };
  const std::string app = m.t.w("Program Files\\Mi App\\unins000.exe");
  const std::pair<std::string, std::optional<U>> casos[] = {
      {"\"" + app + "\" /S", P(app, "/S")},
      {"  \"C:\\X\\u.exe  ", P("C:\\X\\u.exe", "")},
      {app + " /S /x", P(app, "/S /x")},  // the existing file wins the split
      {"C:\\Falta Aqui\\a.exe x.exe /q", P("C:\\Falta Aqui\\a.exe", "x.exe /q")},
      {"C:\\App\\app.exec /q", P("C:\\App\\app.exec", "/q")},
      {"%QUORVANE_PF%\\Mi App\\unins000.exe /S", P(app, "/S")},
      {"%QUORVANE_NADA%\\App\\x.exe", P("%QUORVANE_NADA%\\App\\x.exe", "")},
      {"%%QUORVANE_PF%\\Mi App\\unins000.exe", P("%" + app, "")},  // a "%" opening nothing resumes right after it
      {"MsiExec.exe /I{ab12cd34-0000-4bcd-8ef0-123456789abc}", M("{AB12CD34-0000-4BCD-8EF0-123456789ABC}")},
      {"C:\\Windows\\msiexec /qn /x {AB12CD34-0000-4BCD-8EF0-123456789ABC}",
       M("{AB12CD34-0000-4BCD-8EF0-123456789ABC}")},
      {"msiexec /i C:\\pkg\\app.msi", std::nullopt},
      {"msiexec /x {AB12CD34-0000-4BCD-8EF0-123456789ABG}", std::nullopt},
      {"msiexec /x {AB12CD34-0000-4BCD-8EF0-12345678-ABC}", std::nullopt},
      {"rundll32.exe shell32.dll,Control_RunDLL", P("rundll32.exe", "shell32.dll,Control_RunDLL")},
      {"   ", std::nullopt},
      {"\"\" /x", std::nullopt},
  };
  for (const auto& [t, esperado] : casos) EXPECT_EQ(apps::parse_uninstall_command(t), esperado) << t;
}

// Every refusal and every start of the command, in look-only mode and not;
// the shell's log says what Windows would have started.
TEST(Desinstalar, StartsOnlyWhatTheChecksAllow) {
  idioma::set_language("es");
  prueba::MundoApps m;
  m.programa("Apps/Editor/unins000.exe");
  m.programa("windows/quitar.exe");
  const std::string editor = m.t.w("Apps\\Editor\\unins000.exe");
  auto entrada = [](json valores) { return json{{"valores", std::move(valores)}}; };
  json claves = {
      {"NoRemove1", entrada({{"NoRemove", rdw(1)}, {"UninstallString", rz(editor)}})},
      {"NoRemoveTexto", entrada({{"NoRemove", rz("1")}, {"UninstallString", rz("\"" + editor + "\" /S")}})},
      {"SinDesinstalador", entrada({{"DisplayName", rz("X")}})},
      {"Blanco", entrada({{"UninstallString", rz("   ")}})},
      {"Paquete", entrada({{"UninstallString", rz("msiexec /i C:\\a.msi")}})},
      {"Relativo", entrada({{"UninstallString", rz("App\\unins000.exe")}})},
      {"SinSeparador", entrada({{"UninstallString", rz("T:App\\unins000.exe")}})},
      {"Borrado", entrada({{"UninstallString", rz("T:\\Apps\\Ya No\\unins000.exe /S")}})},
      {"Carpeta", entrada({{"UninstallString", rz("\"T:\\Apps\\Editor\" /S")}})},
      {"Suelto", entrada({{"UninstallString", rz("quitar /x")}})},
      {"Falta", entrada({{"UninstallString", rz("nohay /x")}})},
      {"Rundll", entrada({{"UninstallString", {{"tipo", "REG_EXPAND_SZ"}, {"dato", "rundll32.exe a.dll,B"}}}})},
      {"Dos|Barras", entrada({{"UninstallString", rz(editor)}})},
  };
  json k32 = {{"Msi", entrada({{"UninstallString", rz("MsiExec.exe /I{ab12cd34-0000-4bcd-8ef0-123456789abc}")}})}};
  json hklm = prueba::bajo(kRaiz, {{"claves", claves}});
  hklm["claves"]["SOFTWARE"]["claves"]["WOW6432Node"] =
      prueba::bajo("Microsoft\\Windows\\CurrentVersion\\Uninstall", {{"claves", k32}});
  m.registro(
      {{"HKEY_LOCAL_MACHINE", hklm},
       {"HKEY_CURRENT_USER", prueba::bajo(kRaiz, {{"claves", {{"Yo", entrada({{"UninstallString", rz(editor)}})}}}})}});

  const std::string no_reconoce = "No se reconoce la aplicación.";
  const std::string win = m.t.w("windows");
  struct Caso {
    std::string id;
    std::optional<std::string> error;  // nothing: started, and this line logged
    std::string linea, carpeta;
  };
  const std::vector<Caso> casos = {
      {"tienda|", std::nullopt, "ms-settings:appsfeatures", ""},
      {"tienda|Contoso.App_1", std::nullopt, "ms-settings:appsfeatures", ""},
      {"sinbarra", no_reconoce, "", ""},
      {"hkcu|", no_reconoce, "", ""},
      {"hkcu|a\\b", no_reconoce, "", ""},
      {"hkcu|a/b", no_reconoce, "", ""},
      {"HKCU|Yo", no_reconoce, "", ""},
      {"hklm|Yo", no_reconoce, "", ""},
      {"hkcu|NoEsta", "La aplicación ya no figura como instalada. Actualiza la lista.", "", ""},
      {"hklm32|NoRemove1", "La aplicación ya no figura como instalada. Actualiza la lista.", "", ""},
      {"hklm64|NoRemove1", "Windows marca esta aplicación como imposible de desinstalar.", "", ""},
      {"hklm64|NoRemoveTexto", std::nullopt, editor + " /S", m.t.w("Apps\\Editor")},
      {"hklm64|SinDesinstalador", "La aplicación no tiene desinstalador.", "", ""},
      {"hklm64|Blanco", "No se entiende cómo desinstalar esta aplicación. Prueba desde la configuración de Windows.",
       "", ""},
      {"hklm64|Paquete", "No se entiende cómo desinstalar esta aplicación. Prueba desde la configuración de Windows.",
       "", ""},
      {"hklm64|Relativo", "El desinstalador no tiene una ruta completa.", "", ""},
      {"hklm64|SinSeparador", "El desinstalador no tiene una ruta completa.", "", ""},
      {"hklm64|Borrado",
       "El desinstalador ya no está en el disco: la aplicación pudo haberse borrado a mano. Prueba desde la configuración de Windows.",
       "", ""},
      {"hklm64|Carpeta",
       "El desinstalador ya no está en el disco: la aplicación pudo haberse borrado a mano. Prueba desde la configuración de Windows.",
       "", ""},
      {"hklm64|Suelto", std::nullopt, win + "\\quitar.exe /x", win},
      {"hklm64|Falta", "No se encontró el desinstalador \"nohay\".", "", ""},
      {"hklm64|Rundll", std::nullopt, win + "\\System32\\rundll32.exe a.dll,B", win + "\\System32"},
      {"hklm64|Dos|Barras", std::nullopt, editor, m.t.w("Apps\\Editor")},
      {"hklm32|Msi", std::nullopt, win + "\\System32\\msiexec.exe /X{AB12CD34-0000-4BCD-8EF0-123456789ABC}",
       win + "\\System32"},
      {"hkcu|Yo", std::nullopt, editor, m.t.w("Apps\\Editor")},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(apps::desinstalar(false, c.id), c.error) << c.id;
    const auto l = m.shell();
    if (c.error) {
      EXPECT_TRUE(l.empty()) << c.id;
      continue;
    }
    ASSERT_EQ(l.size(), 1u) << c.id;
    EXPECT_EQ(l[0]["linea"], c.linea) << c.id;
    EXPECT_EQ(l[0]["carpeta"], c.carpeta.empty() ? json(nullptr) : json(c.carpeta)) << c.id;
  }
  // Look-only refuses every id before reading it, and starts nothing.
  for (const char* id : {"tienda|x", "basura", "hkcu|Yo"})
    EXPECT_EQ(apps::desinstalar(true, id), "Quorvane está en modo \"sólo mirar\".") << id;
  EXPECT_TRUE(m.shell().empty());
  // The refused prompt and the shell's other codes.
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  EXPECT_EQ(apps::desinstalar(false, "hkcu|Yo"),
            "Windows no dio permiso para abrir el desinstalador (puede que se haya cancelado el aviso de permisos).");
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", std::nullopt);
  EXPECT_EQ(apps::open_uninstaller("sinregistrar:x", "", std::nullopt),
            "No se pudo abrir el desinstalador (código 31).");
  EXPECT_EQ(apps::open_uninstaller(m.t.w("Apps\\Ya No\\x.exe"), "", std::nullopt),
            "No se encontró el desinstalador en el disco.");
  idioma::set_language("en");
  EXPECT_EQ(apps::desinstalar(false, "x"), "The app isn't recognized.");
  EXPECT_EQ(apps::desinstalar(true, "x"), "Quorvane is in \"Look only\" mode.");
  idioma::set_language("es");
}

}  // namespace
