// The readers of the inventory, each against the formats' own examples; the
// expected values are worked out by hand (dates by `date -u`, ROT13 by `tr`,
// FILETIMEs by Python's datetime).
#include <gtest/gtest.h>

#include "apps/inventario.h"
#include "apps/rutas.h"
#include "apps/servicios.h"
#include "apps/texto.h"
#include "apps/tienda.h"
#include "apps/ultimo_uso.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

constexpr std::int64_t k31Enero2024 = 1706702400;  // date -u -d '2024-01-31 12:00' +%s

TEST(FechaDeInstalacion, ReadsTheFormsOfTheRegistry) {
  const std::pair<const char*, std::optional<std::int64_t>> casos[] = {
      {"20240131", k31Enero2024},   {"2024-01-31", k31Enero2024}, {"2024/1/31", k31Enero2024},
      {"01/31/2024", k31Enero2024}, {"31/01/2024", k31Enero2024}, {"05/06/2024", 1714996800},  // month first: 6 May
      {"20241331", std::nullopt},  // month 13: no other reading is tried
      {"19791231", std::nullopt},   {"2024-01", std::nullopt},    {"2024-02-30", std::nullopt},
      {"2100-02-29", std::nullopt}, {"2000-02-29", 951825600},    {"99999999999/1/2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [t, esperado] : casos) EXPECT_EQ(apps::parse_install_date(t), esperado) << t;
}

TEST(TamanoEstimado, TextIsAnUnsignedDecimalOnly) {
  const std::pair<const char*, std::optional<std::uint64_t>> casos[] = {
      {"1234", 1234},
      {"+1234", 1234},
      {"12 MB", std::nullopt},
      {"-5", std::nullopt},
      {"+", std::nullopt},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt}};
  for (const auto& [t, esperado] : casos) EXPECT_EQ(apps::parse_unsigned_decimal(t), esperado) << t;
}

TEST(Icono, NamesTheProgramWithoutItsIndex) {
  const std::pair<const char*, std::optional<std::string>> casos[] = {
      {"C:\\Apps\\Tool\\tool.exe,0", "C:\\Apps\\Tool\\tool.exe"},
      {"C:\\Apps\\Tool\\tool.exe,-101", "C:\\Apps\\Tool\\tool.exe"},
      {"\"C:\\Apps\\Tool\\tool.exe\",0", "C:\\Apps\\Tool\\tool.exe"},
      {"  C:\\Apps\\Tool\\TOOL.EXE  ", "C:\\Apps\\Tool\\TOOL.EXE"},
      {"C:\\Apps\\Tool\\tool.ico", std::nullopt},
      {"tool.exe", std::nullopt},
      {"C:\\Apps\\a,b.exe", "C:\\Apps\\a,b.exe"},  // the text after the comma is no index
  };
  for (const auto& [t, esperado] : casos) EXPECT_EQ(apps::icon_program(t), esperado) << t;
}

TEST(TextoDelRegistro, DecodesEveryTypeAsThePartSays) {
  using V = win::ValorRegistro;
  auto u16 = [](std::u16string_view s) {
    std::string b;
    for (char16_t c : s) b += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    return b;
  };
  const std::pair<V, std::optional<std::string>> casos[] = {
      {{win::kRegSz, u16(std::u16string_view(u"App\0\0", 5))}, "App"},
      {{win::kRegExpandSz, u16(u"%ProgramFiles%\\X\0")}, "%ProgramFiles%\\X"},
      {{win::kRegMultiSz, u16(std::u16string_view(u"a\0b\0\0", 5))}, "a\nb"},
      {{win::kRegSz, u16(u"App") + "x"}, "App"},  // odd last byte ignored
      {{win::kRegSz, u16(u"A\xD800"
                         u"B")},
       "A\xEF\xBF\xBD"
       "B"},  // lone surrogate
      {{win::kRegSz, u16(u"sin NUL")}, "sin NUL"},
      {{win::kRegBinary, u16(u"App\0")}, std::nullopt},
      {{win::kRegDword, "\x01\0\0\0"}, std::nullopt},
  };
  for (const auto& [v, esperado] : casos) EXPECT_EQ(apps::registry_value_text(v), esperado) << v.datos.size();
  EXPECT_EQ(apps::registry_value_dword({win::kRegDword, std::string("\x01\x02\0\0", 4)}), 0x201u);
  EXPECT_EQ(apps::registry_value_dword({win::kRegDwordBigEndian, std::string("\0\0\x02\x01", 4)}), 0x201u);
  EXPECT_EQ(apps::registry_value_dword({win::kRegDword, std::string("\x01\0\0", 3)}), std::nullopt);
  EXPECT_EQ(apps::registry_value_dword({win::kRegQword, std::string(8, '\0')}), std::nullopt);
  EXPECT_EQ(apps::trim_white_space("\xE3\x80\x80 \tx y\xC2\xA0\n"), "x y");  // ideographic and no-break spaces
}

TEST(RutasDeProgramas, GenericFoldersAndInstallerNames) {
  prueba::UnidadDePrueba t;
  win::SetEnvironmentVariableW("SystemRoot", "C:\\Windows");
  win::SetEnvironmentVariableW("ProgramFiles", "C:\\Program Files");
  win::SetEnvironmentVariableW("USERPROFILE", "C:\\Users\\Usuario");
  win::SetEnvironmentVariableW("LOCALAPPDATA", "C:\\Users\\Usuario\\AppData\\Local");
  const std::pair<const char*, bool> carpetas[] = {
      {"C:\\", true},
      {"D:", true},
      {"D:\\Games", false},
      {"C:\\Program Files\\", true},
      {"c:\\PROGRAM FILES", true},
      {"C:\\Program Files\\Vendor\\App", false},
      {"C:\\Program Files\\WindowsApps\\Some.Package_1.0.0.0_x64__abc", true},
      {"C:\\Windows", true},
      {"c:\\windows\\", true},
      {"C:\\Windows\\System32\\Tool", true},
      {"C:\\WindowsTools", false},
      {"C:\\Users", true},
      {"C:\\Users\\Usuario", true},
      {"C:\\Users\\Usuario\\Apps\\Tool", false},
      {"C:\\Users\\Usuario\\AppData\\Local\\Programs", true},
      {"C:\\Users\\Usuario\\AppData\\Local\\Programs\\X", false},
      {"C:/Program Files", false},
  };
  for (const auto& [c, esperado] : carpetas) EXPECT_EQ(apps::is_generic_app_folder(c), esperado) << c;
  const std::pair<const char*, bool> nombres[] = {
      {"unins000.exe", true}, {"uninstall.exe", true}, {"Setup.exe", true},      {"setup64.exe", true},
      {"Update.exe", true},   {"update2.exe", false},  {"app-setup.exe", false}, {"install.exe", false},
      {"uninst.exe", true},   {"setup", true},         {"unin.exe", false},      {"setu", false}};
  for (const auto& [n, esperado] : nombres) EXPECT_EQ(apps::is_installer_program_name(n), esperado) << n;
}

TEST(Servicios, CutsTheExecutableOutOfImagePath) {
  prueba::UnidadDePrueba t;
  win::SetEnvironmentVariableW("SystemRoot", "C:\\Windows");
  win::SetEnvironmentVariableW("QUORVANE_NO_DEFINIDA", std::nullopt);
  const std::pair<const char*, std::optional<std::string>> casos[] = {
      {"C:\\Program Files\\Vendor\\Agent\\agent.exe /service", "c:\\program files\\vendor\\agent\\agent.exe"},
      {"\"C:\\Program Files\\Vendor App\\svc.exe\" -k", "c:\\program files\\vendor app\\svc.exe"},
      {"\"C:\\Program Files\\Vendor App\\svc.exe -k", "c:\\program files\\vendor app\\svc.exe -k"},
      {"C:\\Program Files\\Vendor App\\svc.exe -k run", "c:\\program files\\vendor app\\svc.exe"},
      {"C:\\Apps\\app.exec -x", "c:\\apps\\app.exec"},
      {"%SystemRoot%\\System32\\svchost.exe -k netsvcs -p", "c:\\windows\\system32\\svchost.exe"},
      {"\\SystemRoot\\System32\\drivers\\disk.sys", "c:\\windows\\system32\\drivers\\disk.sys"},
      {"System32\\drivers\\disk.sys", "c:\\windows\\system32\\drivers\\disk.sys"},
      {"drivers\\disk.sys", std::nullopt},
      {"\\??\\C:\\Tools\\filter.sys", "c:\\tools\\filter.sys"},
      {"%QUORVANE_NO_DEFINIDA%\\x.exe", std::nullopt},
      {"C:\\Tools\\50%off\\tool.exe", "c:\\tools\\50%off\\tool.exe"},
      {"   ", std::nullopt},
  };
  for (const auto& [t, esperado] : casos) EXPECT_EQ(apps::service_executable(t), esperado) << t;
  const std::vector<std::string> lista = {"c:\\program files\\vendor\\agent\\agent.exe",
                                          "c:\\program files\\app2\\a.exe"};
  EXPECT_TRUE(apps::service_runs_from_folder(lista, "C:\\PROGRAM FILES\\Vendor\\"));
  EXPECT_FALSE(apps::service_runs_from_folder(lista, "C:\\Program Files\\App"));
  EXPECT_FALSE(apps::service_runs_from_folder(lista, "C:\\Program Files\\Vendor\\Agent\\agent.exe"));
}

TEST(UltimoUso, ClassifiesEverySighting) {
  prueba::UnidadDePrueba t;
  win::SetEnvironmentVariableW("ProgramFiles(x86)", "C:\\Program Files (x86)\\");
  win::SetEnvironmentVariableW("ProgramData", std::nullopt);
  // echo 'HRZR_PGYFRFFVBA' | tr 'A-Za-z' 'N-ZA-Mn-za-m' -> UEME_CTLSESSION
  EXPECT_EQ(apps::rot13("HRZR_PGYFRFFVBA"), "UEME_CTLSESSION");
  EXPECT_EQ(apps::rot13("P:\\Cebtenz Svyrf\\Ncc\\ncc.rkr {1-2}"), "C:\\Program Files\\App\\app.exe {1-2}");
  apps::AppLastUse u;
  const char* nombres[] = {
      "{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}\\App\\app.exe",
      "{7c5a40ef-a0fb-4bfc-874a-c0f2e0b9fa8e}\\App\\b.exe",
      "{00000000-0000-0000-0000-000000000000}\\x.exe",  // not in the table
      "{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8}\\x.exe",   // 37 characters
      "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}\\x.exe",  // ProgramData not set
      "C:\\Users\\Usuario\\Desktop\\Editor.lnk",
      "{9E3995AB-1F9C-4F13-B827-48B24B6C7174}\\TaskBar\\Firefox.lnk",
      "Microsoft.WindowsCalculator_8wekyb3d8bbwe!App",
      "C:\\Program Files\\WindowsApps\\Microsoft.WindowsTerminal_1.19.10573.0_x64__8wekyb3d8bbwe\\WindowsTerminal.exe",
      "notepad.exe",
      "my.tool.exe",
      ".exe",
      "  ",
  };
  for (const char* n : nombres) apps::add_sighting(u, n, 100);
  apps::add_sighting(u, "CODE.EXE", 1'700'000'000);
  apps::add_sighting(u, "code.exe", 1'600'000'000);
  using A = apps::Avistamientos;
  EXPECT_EQ(u.by_path,
            (A{{"c:\\program files (x86)\\app\\app.exe", 100}, {"c:\\program files (x86)\\app\\b.exe", 100}}));
  EXPECT_EQ(u.by_shortcut, (A{{"editor", 100}, {"firefox", 100}}));
  EXPECT_EQ(u.by_package, (A{{"microsoft.windowscalculator_8wekyb3d8bbwe!app", 100},
                             {"microsoft.windowsterminal_8wekyb3d8bbwe!windowsterminal.exe", 100}}));
  EXPECT_EQ(u.by_program_name, (std::map<std::string, std::int64_t>{
                                   {"CODE.EXE", 1'700'000'000}, {"NOTEPAD.EXE", 100}, {"TOOL.EXE", 100}}));

  std::string dato(68, '\0');
  EXPECT_EQ(apps::userassist_time(dato), std::nullopt);  // zero time
  EXPECT_EQ(apps::userassist_time(dato.substr(0, 67)), std::nullopt);
  const std::uint64_t ft = 133444736000000000ULL;  // 2023-11-14 22:13:20 UTC
  for (int i = 0; i < 8; ++i) dato[60 + i] = static_cast<char>((ft >> (8 * i)) & 0xFF);
  EXPECT_EQ(apps::userassist_time(dato), 1'700'000'000);
  EXPECT_EQ(apps::userassist_time(dato.substr(0, 67)), std::nullopt);
  const std::uint64_t antes = 116444736000000000ULL - 10'000'000ULL;  // 1969-12-31 23:59:59
  for (int i = 0; i < 8; ++i) dato[60 + i] = static_cast<char>((antes >> (8 * i)) & 0xFF);
  EXPECT_EQ(apps::userassist_time(dato), std::nullopt);
}

TEST(UltimoUso, ReadsTheLaunchListAndPrefetchNames) {
  const std::string lista =
      "C:\\a.exe|2024-02-30 10:00:00\nC:\\a.exe|2024-05-01\r\nC:\\a.exe 2024-05-01 10:00:00\n"
      "C:\\a|b.exe|2024-05-01T10:11:12\n C:\\App\\app.exe | 2024-05-01 10:11:12.345 \r\n"
      "C:\\c.exe|2024-05-01 10:11:12345678901\nC:\\d.exe|2024-05-01 24:00:00\n";
  // python3: datetime(2024,5,1,10,11,12) - epoch = 1714558272
  EXPECT_EQ(apps::parse_launch_list(lista),
            (apps::Avistamientos{{"C:\\a|b.exe", 1714558272}, {"C:\\App\\app.exe", 1714558272}}));
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("C:\\x.exe|2024-05-01 10:11:12\n")) utf16 += {c, '\0'};
  utf16 += 'x';  // odd last byte
  EXPECT_EQ(apps::parse_launch_list(utf16), (apps::Avistamientos{{"C:\\x.exe", 1714558272}}));
  const std::pair<const char*, std::optional<std::string>> pf[] = {{"NOTEPAD.EXE-D8414F97.pf", "NOTEPAD.EXE"},
                                                                   {"a-b.exe-1234.PF", "A-B.EXE"},
                                                                   {"README.TXT", std::nullopt},
                                                                   {"NOTEPAD.pf", std::nullopt}};
  for (const auto& [n, esperado] : pf) EXPECT_EQ(apps::prefetch_program_name(n), esperado) << n;
}

TEST(UltimoUso, LookupsMatchShortcutsFoldersAndFamilies) {
  EXPECT_EQ(apps::store_package_family("microsoft.windowscalculator_11.2210.0.0_x64__8wekyb3d8bbwe"),
            "microsoft.windowscalculator_8wekyb3d8bbwe");
  EXPECT_EQ(apps::store_package_family("a_b"), "a_b");
  EXPECT_EQ(apps::store_package_family("abc"), "abc");
  const apps::Avistamientos atajos = {{"7-zip", 10}, {"firefox", 20}, {"ab", 30}, {"firefox", 5}};
  const std::pair<const char*, std::optional<std::int64_t>> casos[] = {
      {"7-Zip 23.01 (x64)", 10}, {"Firefox (x64 en-US)", 20}, {"Firefox Developer Edition", std::nullopt},
      {" FIREFOX ", 20},         {"Firefox - Nightly", 20},   {"ab", std::nullopt},
      {"7-zipper", std::nullopt}};
  for (const auto& [n, esperado] : casos) EXPECT_EQ(apps::latest_use_by_shortcut_name(atajos, n), esperado) << n;
  const apps::Avistamientos rutas = {{"c:\\program files\\app\\bin\\app.exe", 10},
                                     {"c:\\program files\\app2\\app.exe", 50},
                                     {"c:\\program files\\app\\unins000.exe", 90}};
  EXPECT_EQ(apps::latest_use_in_folder(rutas, "C:\\Program Files\\App\\"), 10);
  EXPECT_EQ(apps::latest_use_in_folder(rutas, "C:\\Program Files\\Otra"), std::nullopt);
}

TEST(Tienda, ReadsPowerShellsOutputStrictly) {
  auto nombres = [](std::string_view s) -> std::optional<std::string> {
    auto r = apps::parse_appx_packages(s);
    if (!r) return std::nullopt;
    std::string t;
    for (const auto& p : *r) t += p.Name + "/" + p.PackageFullName + "/" + p.Version.value_or("-") + ";";
    return t;
  };
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {R"({"Name":"A","PackageFullName":"A_1","Version":"1.0"})", "A/A_1/1.0;"},
      {" \xEF\xBB\xBF[{\"Name\":\"A\",\"PackageFullName\":\"A_1\"},{\"PackageFullName\":\"B_1\",\"Version\":null}]\r\n",
       "A/A_1/-;/B_1/-;"},
      {"", std::nullopt},
      {R"({"Name":"A","PackageFullName":"A_1"} x)", std::nullopt},
      {R"([{"Name":null,"PackageFullName":"A_1"}])", std::nullopt},
      {R"([{"Name":"A","Name":"B","PackageFullName":"A_1"}])", std::nullopt},
      {R"([{"Name":"A","PackageFullName":"A_1"},3])", std::nullopt},
      {R"({"Name":"A","PackageFullName":"A_1","Version":7})", std::nullopt},
      {R"({"Name":"A","PackageFullName":"A_1","Otra":{"Name":null}})", "A/A_1/-;"},
  };
  for (const auto& [s, esperado] : casos) EXPECT_EQ(nombres(s), esperado) << s;
}

TEST(Tienda, NamesFromManifestResourcesAndIdentity) {
  EXPECT_EQ(apps::readable_package_name("Contoso.PhotoEditorPro"), "Photo Editor Pro");
  EXPECT_EQ(apps::readable_package_name("X.XMLParserTool"), "XML Parser Tool");
  EXPECT_EQ(apps::readable_package_name("Contoso.XboxGamingOverlay"), "Xbox Gaming Overlay");
  EXPECT_EQ(apps::readable_package_name("Contoso."), "");
  EXPECT_EQ(apps::readable_package_name("ÉditeurÀVue"), "Éditeur À Vue");
  EXPECT_EQ(apps::publisher_from_identity("CN=Contoso Ltd, O=Contoso Ltd, C=US"), "Contoso Ltd");
  EXPECT_EQ(apps::publisher_from_identity("\"\"Fabrikam\""), "Fabrikam");
  EXPECT_EQ(apps::publisher_from_identity(" \"Fabrikam\""), "\"Fabrikam");  // a blank before the quote keeps it
  EXPECT_EQ(apps::manifest_element_text("<DisplayName> Arts &amp; Crafts </DisplayName>", "DisplayName"),
            "Arts & Crafts");
  EXPECT_EQ(apps::manifest_element_text("<DisplayName>&amp;quot; &lt;</DisplayName>", "DisplayName"), "&quot; &lt;");
  EXPECT_EQ(apps::manifest_element_text("<DisplayName x=\"1\">A</DisplayName>", "DisplayName"), std::nullopt);
  EXPECT_EQ(apps::manifest_element_text("<DisplayName> </DisplayName>", "DisplayName"), std::nullopt);

  prueba::UnidadDePrueba t;
  t.escribir("cadenas.json", R"({"@{Contoso.App_1?ms-resource://Contoso.App/AppName}": " Fotos ",
      "@{Contoso.App_1?ms-resource://Contoso.App/Resources/Otra}": "ms-resource:Otra",
      "@{Contoso.App_1?ms-resource://Contoso.App/Otra}": "Segunda",
      "@{Contoso.App_1?ms-resource://Contoso.App/Strings/Title}": "Título",
      "@{Contoso.App_1?ms-resource://Other/Strings/Title}": "Ajeno"})");
  win::SetEnvironmentVariableW("QUORVANE_CADENAS_INDIRECTAS", t.h("cadenas.json"));
  const std::pair<const char*, std::optional<std::string>> casos[] = {{"Plain", "Plain"},
                                                                      {"ms-resource:AppName", "Fotos"},
                                                                      {"ms-resource:Otra", "Segunda"},
                                                                      {"ms-resource:/Strings/Title", "Título"},
                                                                      {"ms-resource://Other/Strings/Title", "Ajeno"},
                                                                      {"ms-resource:Falta", std::nullopt},
                                                                      {"ms-resource:/AppName/x", std::nullopt}};
  for (const auto& [x, esperado] : casos)
    EXPECT_EQ(apps::resolve_indirect_string("Contoso.App", "Contoso.App_1", x), esperado) << x;
  win::SetEnvironmentVariableW("QUORVANE_CADENAS_INDIRECTAS", std::nullopt);
}

}  // namespace
