#include "apps/inventario.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "apps/mundo.h"
#include "apps/tamanos.h"
#include "apps/ultimo_uso.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace {

using prueba::json;
using prueba::rdw;
using prueba::rz;

const std::string kRaiz = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// What an outside tool says: the byte sum of `find DIR -type f` (links not
// followed) and a folder's birth time.
std::string salida_de(const std::string& orden) {
  std::string r;
  if (FILE* p = ::popen(orden.c_str(), "r")) {
    char b[256];
    while (std::fgets(b, sizeof b, p)) r += b;
    ::pclose(p);
  }
  while (!r.empty() && (r.back() == '\n' || r.back() == ' ')) r.pop_back();
  return r;
}
std::uint64_t suma_find(const std::string& host) {
  return std::stoull(salida_de("find '" + host + "' -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'"));
}

// A UserAssist value of 68 bytes with its last-run FILETIME at bytes 60 to 67.
std::string ua(std::uint64_t filetime) {
  std::string hex(68 * 2, '0');
  static const char* d = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    const auto b = static_cast<unsigned>((filetime >> (8 * i)) & 0xFF);
    hex[static_cast<std::size_t>(2 * (60 + i))] = d[b >> 4];
    hex[static_cast<std::size_t>(2 * (60 + i) + 1)] = d[b & 15];
  }
  return hex;
}

// A store of Uninstall entries, services, UserAssist, a launch list, Prefetch
// and one Store package: the command's list equals the one written by hand.
TEST(Aplicaciones, ListsTheFixtureAsWrittenByHand) {
  prueba::MundoApps m;
  auto& t = m.t;
  // Folders: Editor has its service, Medido is measured (a link to a big file
  // inside is not counted), Compartido shares Medido's folder.
  m.programa("Apps/Editor/unins000.exe");
  t.escribir("Apps/Editor/editor.exe", std::string(700, 'e'));
  win::create_directory_all(t.w("Apps\\Medido\\sub\\hondo"));
  t.escribir("Apps/Medido/a.bin", std::string(100, 'a'));
  t.escribir("Apps/Medido/sub/b.bin", std::string(250, 'b'));
  t.escribir("Apps/Medido/sub/hondo/c.bin", std::string(50, 'c'));
  t.escribir("grande.bin", std::string(100000, 'g'));
  ASSERT_EQ(::symlink(t.h("grande.bin").c_str(), t.h("Apps/Medido/enlace.bin").c_str()), 0);
  win::create_directory_all(t.w("Apps\\Icono"));
  win::create_directory_all(t.w("Store\\Pkg"));
  t.escribir("Store/Pkg/AppxManifest.xml", "<Package><DisplayName>Arts &amp; Crafts</DisplayName>"
                                           "<PublisherDisplayName>ms-resource:Pub</PublisherDisplayName></Package>");
  // ProgramFiles makes T:\Apps a generic root.
  win::SetEnvironmentVariableW("ProgramFiles", t.w("Apps"));

  auto e = [](json v) { return json{{"valores", std::move(v)}}; };
  const std::string unins = "\"" + t.w("Apps\\Editor\\unins000.exe") + "\"";
  json k64 = {
      {"Editor", e({{"DisplayName", rz("Editor")}, {"Publisher", rz(" Vendor ")}, {"DisplayVersion", rz("1.0")},
                    {"EstimatedSize", rdw(1234)}, {"InstallDate", rz("20240131")}, {"InstallLocation", rz(t.w("Apps\\Editor"))},
                    {"UninstallString", rz(unins)}})},
      {"Medido", e({{"DisplayName", rz("Medido")}, {"InstallLocation", rz(" \"" + t.w("Apps\\Medido\\") + "\" ")},
                    {"UninstallString", rz("MsiExec.exe /X{AB12CD34-0000-4BCD-8EF0-123456789ABC}")},
                    {"InstallDate", rz("05/06/2024")}})},
      {"ZCompartido", e({{"DisplayName", rz("compartido")}, {"InstallLocation", rz(t.w("apps\\MEDIDO"))}, {"UninstallString", rz(unins)}})},
      {"Oculto", e({{"DisplayName", rz("Oculto")}, {"SystemComponent", rdw(1)}, {"UninstallString", rz(unins)}})},
      {"OcultoQ", e({{"DisplayName", rz("OcultoQ")}, {"SystemComponent", {{"tipo", "REG_QWORD"}, {"dato", 1}}}, {"UninstallString", rz(unins)}})},
      {"Visible2", e({{"DisplayName", rz("Visible2")}, {"SystemComponent", rdw(2)}, {"UninstallString", rz(unins)},
                      {"EstimatedSize", rz("+3")}})},
      {"VisibleTexto", e({{"DisplayName", rz("VisibleTexto")}, {"SystemComponent", rz("1")}, {"UninstallString", rz(unins)},
                          {"EstimatedSize", rz("12 MB")}})},
      {"Parche", e({{"DisplayName", rz("Parche")}, {"ParentKeyName", rz("Editor")}, {"UninstallString", rz(unins)}})},
      {"Seguridad", e({{"DisplayName", rz("Seguridad")}, {"ReleaseType", rz(" Security UPDATE ")}, {"UninstallString", rz(unins)}})},
      {"Paquete", e({{"DisplayName", rz("Paquete de funciones")}, {"ReleaseType", rz("Feature Pack")}, {"UninstallString", rz("msiexec /i x.msi")},
                     {"NoRemove", rdw(0)}})},
      {"SinDesinstalador", e({{"DisplayName", rz("Sin desinstalador")}, {"EstimatedSize", rdw(5)}})},
      {"Blancos", e({{"DisplayName", rz("   ")}, {"UninstallString", rz(unins)}})},
      {"NoQuitar", e({{"DisplayName", rz("No quitar")}, {"NoRemove", rdw(1)}, {"UninstallString", rz(unins)},
                      {"InstallLocation", rz(t.w("Apps"))}, {"EstimatedSize", {{"tipo", "REG_QWORD"}, {"dato", 18014398509481984ULL}}}})},
      {"Icono", e({{"DisplayName", rz("Con icono")}, {"UninstallString", rz(unins)},
                   {"DisplayIcon", rz("\"" + t.w("Apps\\Icono\\tool.exe") + "\",0")}, {"InstallLocation", rz("%ProgramFiles%\\Icono")}})},
      {"Dup", e({{"DisplayName", rz("Dup App")}, {"DisplayVersion", rz("2")}, {"InstallLocation", rz(t.w("NoExiste"))},
                 {"UninstallString", rz(unins)}})},
      {"DupOtra", e({{"DisplayName", rz("Dup App")}, {"DisplayVersion", rz("3")}, {"UninstallString", rz(unins)}})},
  };
  // 2024-03-01 08:00 UTC as a FILETIME (Python datetime): the key date is that day's noon.
  k64["Paquete"]["escrito"] = 133537536000000000ULL;
  json k32 = {{"Editor32", e({{"DisplayName", rz("EDITOR")}, {"DisplayVersion", rz("1.0")}, {"EstimatedSize", rdw(9999)},
                              {"UninstallString", rz(unins)}})}};
  json kcu = {{"Dup", e({{"DisplayName", rz("dup app")}, {"DisplayVersion", rz("2")}, {"EstimatedSize", rdw(10)},
                         {"UninstallString", rz(unins)}})}};
  json hklm = prueba::bajo(kRaiz, {{"claves", k64}});
  hklm["claves"]["SOFTWARE"]["claves"]["WOW6432Node"] = prueba::bajo("Microsoft\\Windows\\CurrentVersion\\Uninstall", {{"claves", k32}});
  json servicios = {
      {"EditorSvc", e({{"Start", rdw(2)}, {"ImagePath", rz("\"" + t.w("Apps\\Editor\\svc.exe") + "\" -k")}})},
      {"IconoSvc", e({{"Start", rdw(3)}, {"ImagePath", rz(t.w("Apps\\Icono\\helper.exe /run"))}})},
      {"Apagado", e({{"Start", rdw(4)}, {"ImagePath", rz(t.w("Apps\\Medido\\x.exe"))}})},
  };
  hklm["claves"]["SYSTEM"] = prueba::bajo("CurrentControlSet\\Services", {{"claves", servicios}});
  // UserAssist: the editor's program (ROT13 of its path), and a shortcut.
  // echo 'T:\Apps\Editor\editor.exe' | tr 'A-Za-z' 'N-ZA-Mn-za-m' -> G:\Nccf\Rqvgbe\rqvgbe.rkr
  json cuenta = {{"valores", {{"G:\\Nccf\\Rqvgbe\\rqvgbe.rkr", {{"tipo", "REG_BINARY"}, {"hex", ua(133444736000000000ULL)}}},
                              {"Zrqvqb.yax", {{"tipo", "REG_BINARY"}, {"hex", ua(133312950000000000ULL)}}},
                              {"Pbeg.rkr", {{"tipo", "REG_BINARY"}, {"hex", std::string(134, '0')}}}}}};
  json hkcu = prueba::bajo(kRaiz, {{"claves", kcu}});
  hkcu["claves"]["SOFTWARE"]["claves"]["Microsoft"]["claves"]["Windows"]["claves"]["CurrentVersion"]["claves"]["Explorer"] =
      prueba::bajo("UserAssist\\{CEBFF5CD-ACE2-4F4F-9178-9926F41749EA}\\Count", cuenta);
  m.registro({{"HKEY_LOCAL_MACHINE", hklm}, {"HKEY_CURRENT_USER", hkcu}});
  // The launch list names the icon's program; Prefetch knows tool.exe.
  win::create_directory_all(t.w("windows\\appcompat\\pca"));
  t.escribir("windows/appcompat/pca/PcaAppLaunchDic.txt", t.w("Apps\\Icono\\tool.exe") + "|2024-05-01 10:11:12.345\r\n");
  win::create_directory_all(t.w("windows\\Prefetch"));
  t.escribir("windows/Prefetch/TOOL.EXE-0A1B2C3D.pf", "");
  ASSERT_EQ(::system(("touch -d '2024-06-01 00:00:00 UTC' '" + t.h("windows/Prefetch/TOOL.EXE-0A1B2C3D.pf") + "'").c_str()), 0);
  // The Store package and its publisher's resource.
  {
    t.escribir("respuestas.json", json::array({{{"herramienta", "powershell.exe"}, {"contiene", {"Get-AppxPackage"}},
                                                {"salida", "\xEF\xBB\xBF" + json({{"Name", "Contoso.Arts"}, {"PackageFullName", "Contoso.Arts_1.0_x64__abc"},
                                                                                   {"InstallLocation", t.w("Store\\Pkg")}, {"Version", "1.0"}}).dump()}}})
                                      .dump());
  }
  t.escribir("cadenas.json", json({{"@{Contoso.Arts_1.0_x64__abc?ms-resource://Contoso.Arts/Resources/Pub}", "Contoso"}}).dump());
  win::SetEnvironmentVariableW("QUORVANE_CADENAS_INDIRECTAS", t.h("cadenas.json"));

  const std::uint64_t medido = suma_find(t.h("Apps/Medido"));
  ASSERT_EQ(medido, 400u);
  const std::string nacido = salida_de("stat -c %W '" + t.h("Store/Pkg") + "'");
  // The layer's creation time is the birth time, else the change time.
  const std::string creado = nacido == "0" || nacido == "-" ? salida_de("stat -c %Z '" + t.h("Store/Pkg") + "'") : nacido;
  const json tienda_instalada = std::stoll(creado);
  const json esperado = json::array({
      {{"id", "hklm64|NoQuitar"}, {"nombre", "No quitar"}, {"editor", ""}, {"version", ""}, {"bytes", 18446744073709551615ULL},
       {"tam_conocido", true}, {"instalada", nullptr}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", nullptr},
       {"de_tienda", false}, {"se_puede_desinstalar", false}},
      {{"id", "hklm64|Editor"}, {"nombre", "Editor"}, {"editor", "Vendor"}, {"version", "1.0"}, {"bytes", 1234 * 1024},
       {"tam_conocido", true}, {"instalada", 1706702400}, {"ultimo_uso", 1700000000}, {"corre_solo", true},
       {"carpeta", t.w("Apps\\Editor")}, {"de_tienda", false}, {"se_puede_desinstalar", true}},
      {{"id", "hkcu|Dup"}, {"nombre", "dup app"}, {"editor", ""}, {"version", "2"}, {"bytes", 10240}, {"tam_conocido", true},
       {"instalada", nullptr}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", nullptr}, {"de_tienda", false},
       {"se_puede_desinstalar", true}},
      {{"id", "hklm64|Visible2"}, {"nombre", "Visible2"}, {"editor", ""}, {"version", ""}, {"bytes", 3072}, {"tam_conocido", true},
       {"instalada", nullptr}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", nullptr}, {"de_tienda", false},
       {"se_puede_desinstalar", true}},
      {{"id", "hklm64|Medido"}, {"nombre", "Medido"}, {"editor", ""}, {"version", ""}, {"bytes", medido}, {"tam_conocido", true},
       {"instalada", 1714996800}, {"ultimo_uso", 1686821400}, {"corre_solo", false}, {"carpeta", t.w("Apps\\Medido\\")},
       {"de_tienda", false}, {"se_puede_desinstalar", true}},
      {{"id", "tienda|Contoso.Arts_1.0_x64__abc"}, {"nombre", "Arts & Crafts"}, {"editor", "Contoso"}, {"version", "1.0"}, {"bytes", 0},
       {"tam_conocido", false}, {"instalada", tienda_instalada}, {"ultimo_uso", nullptr}, {"corre_solo", false},
       {"carpeta", t.w("Store\\Pkg")}, {"de_tienda", true}, {"se_puede_desinstalar", true}},
      {{"id", "hklm64|ZCompartido"}, {"nombre", "compartido"}, {"editor", ""}, {"version", ""}, {"bytes", 0}, {"tam_conocido", false},
       {"instalada", nullptr}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", t.w("apps\\MEDIDO")}, {"de_tienda", false},
       {"se_puede_desinstalar", true}},
      {{"id", "hklm64|Icono"}, {"nombre", "Con icono"}, {"editor", ""}, {"version", ""}, {"bytes", 0}, {"tam_conocido", false},
       {"instalada", nullptr}, {"ultimo_uso", 1717200000}, {"corre_solo", true}, {"carpeta", nullptr}, {"de_tienda", false},
       {"se_puede_desinstalar", true}},
      {{"id", "hklm64|DupOtra"}, {"nombre", "Dup App"}, {"editor", ""}, {"version", "3"}, {"bytes", 0}, {"tam_conocido", false},
       {"instalada", nullptr}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", nullptr}, {"de_tienda", false},
       {"se_puede_desinstalar", true}},
      {{"id", "hklm64|Paquete"}, {"nombre", "Paquete de funciones"}, {"editor", ""}, {"version", ""}, {"bytes", 0},
       {"tam_conocido", false}, {"instalada", 1709294400}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", nullptr},
       {"de_tienda", false}, {"se_puede_desinstalar", false}},
      {{"id", "hklm64|VisibleTexto"}, {"nombre", "VisibleTexto"}, {"editor", ""}, {"version", ""}, {"bytes", 0},
       {"tam_conocido", false}, {"instalada", nullptr}, {"ultimo_uso", nullptr}, {"corre_solo", false}, {"carpeta", nullptr},
       {"de_tienda", false}, {"se_puede_desinstalar", true}},
  });
  const auto r = apps::aplicaciones();
  EXPECT_EQ(json::parse(r.dump()), esperado) << r.dump(1);
  // Twelve keys in their order, in every record.
  for (const auto& a : r) {
    std::vector<std::string> claves;
    for (auto it = a.begin(); it != a.end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"id", "nombre", "editor", "version", "bytes", "tam_conocido", "instalada",
                                                "ultimo_uso", "corre_solo", "carpeta", "de_tienda", "se_puede_desinstalar"}));
  }
  win::SetEnvironmentVariableW("QUORVANE_CADENAS_INDIRECTAS", std::nullopt);
}

// A Store listing that never ends is cut at 60 s and leaves no Store records.
TEST(Aplicaciones, AHungStoreListingGivesNoStoreRecords) {
  prueba::MundoApps m;
  m.registro(json::object());
  m.t.escribir("respuestas.json", json::array({{{"herramienta", "powershell.exe"}, {"contiene", {"Get-AppxPackage"}},
                                                {"salida", R"({"Name":"A","PackageFullName":"A_1"})"}, {"espera_ms", 120000}}})
                                      .dump());
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = apps::aplicaciones();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
  EXPECT_EQ(r, nlohmann::ordered_json::array());
  EXPECT_LT(s, 90);  // 60 s and the grace of its end, far below the 120 s the tool would hold
}

// A measuring walk sums what find sums; with listings that each take 1 s of a
// test clock, one worker's walks stop at their 4 s and at the pass's 15 s.
TEST(TamanosDeCarpetas, WalksStopAtTheirDeadlines) {
  prueba::UnidadDePrueba t;
  // Chains of folders: j0 to j3 three levels (done in 3 s), j4 one level,
  // j5 to j11 twelve levels (never done in time).
  const int niveles[] = {3, 3, 3, 3, 1, 12, 12, 12, 12, 12, 12, 12};
  std::vector<apps::FolderSizeJob> trabajos;
  for (std::uint64_t i = 0; i < std::size(niveles); ++i) {
    std::string r = "J" + std::to_string(i);
    for (int n = 1; n < niveles[i]; ++n) r += "\\d";
    win::create_directory_all(t.w(r));
    trabajos.push_back({t.w("J" + std::to_string(i)), i, true});
  }
  std::int64_t ms = 0;  // one worker: only this thread reads and moves it
  std::map<std::string, std::vector<std::int64_t>> listados;  // job -> seconds of its listings
  const auto base = std::chrono::steady_clock::now();
  win::set_monotonic_clock_for_test([&] { return base + std::chrono::milliseconds(ms); });
  win::pruebas::al_listar([&](const std::string& host) {
    const auto j = host.substr(t.h().size() + 1, host.find('/', t.h().size() + 1) - t.h().size() - 1);
    listados[j].push_back(ms / 1000);
    ms += 1000;
  });
  apps::AppLastUse uso;
  uso.by_program_name["X.EXE"] = 1;
  apps::SizePass pass;
  pass.jobs = &trabajos;
  pass.uso = &uso;
  pass.deadline = win::monotono() + apps::kPlazoPasada;
  apps::measure_app_folders(pass);
  win::pruebas::al_listar(nullptr);
  win::set_monotonic_clock_for_test(nullptr);

  using L = std::vector<std::int64_t>;
  EXPECT_EQ(listados["J0"], (L{0, 1, 2}));
  EXPECT_EQ(listados["J4"], (L{12}));
  EXPECT_EQ(listados["J5"], (L{13, 14, 15}));  // taken at 13 s: stops at 15 s, not 17 s
  EXPECT_EQ(listados["J6"], (L{16}));          // after the pass: a quick walk of 0.3 s
  EXPECT_EQ(listados["J10"], (L{20}));
  EXPECT_EQ(listados.count("J11"), 0u);        // past 15 s + 5 s no walk starts
  std::map<std::uint64_t, std::pair<bool, bool>> r;  // index -> (measured, complete)
  for (const auto& x : pass.results) r[x.app_index] = {x.measured, x.walk.complete};
  using P = std::pair<bool, bool>;
  EXPECT_EQ(r, (std::map<std::uint64_t, P>{{0, {true, true}}, {1, {true, true}}, {2, {true, true}}, {3, {true, true}},
                                           {4, {true, true}}, {5, {true, false}}, {6, {false, false}}, {7, {false, false}},
                                           {8, {false, false}}, {9, {false, false}}, {10, {false, false}}}));

  // Without the fake clock the walk equals find's sum and ignores links.
  win::create_directory_all(t.w("M\\s"));
  t.escribir("M/a", std::string(123, 'a'));
  t.escribir("M/s/b", std::string(4567, 'b'));
  ASSERT_EQ(::symlink(t.h("L0").c_str(), t.h("M/enlace").c_str()), 0);
  const auto w = apps::walk_app_folder(t.w("M"), true, win::monotono() + std::chrono::seconds(60), {});
  EXPECT_TRUE(w.complete);
  EXPECT_EQ(w.bytes, suma_find(t.h("M")));
  // A deadline already past lists nothing.
  const auto v = apps::walk_app_folder(t.w("M"), true, win::monotono() - std::chrono::seconds(1), {});
  EXPECT_FALSE(v.complete);
  EXPECT_EQ(v.bytes, 0u);
  // A quick walk sees two levels below the folder, not three.
  win::create_directory_all(t.w("Q\\1\\2\\3"));
  t.escribir("Q/1/2/TOOL.EXE", "");
  t.escribir("Q/1/2/3/OTRO.EXE", "");
  const std::map<std::string, std::int64_t> nombres = {{"TOOL.EXE", 5}, {"OTRO.EXE", 9}};
  EXPECT_EQ(apps::walk_app_folder(t.w("Q"), false, win::monotono() + std::chrono::seconds(60), nombres).latest_use, 5);
  EXPECT_EQ(apps::walk_app_folder(t.w("Q"), true, win::monotono() + std::chrono::seconds(60), nombres).latest_use, 9);
}

}  // namespace
