// The stand-in Windows tools, called as the layer's callers call them.
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "comun/temporal.h"
#include "win/entorno.h"
#include "win/energia.h"
#include "win/proceso.h"
#include "win/registro.h"
#include "win/rutas.h"

namespace {

namespace fs = std::filesystem;

class Herramienta : public ::testing::Test {
 protected:
  void SetUp() override { carpeta_ = prueba::carpeta_temporal("quorvane-herramienta"); }
  void TearDown() override { fs::remove_all(carpeta_); }

  struct Respuesta {
    std::string salida;
    win::DWORD codigo;
    std::string errores;
  };
  Respuesta llamar(const std::string& tool, std::vector<std::string> args, const std::string& reglas,
                   std::vector<std::pair<std::string, std::string>> entorno = {}) {
    std::ofstream(carpeta_ + "/r.json") << reglas;
    win::InicioProceso i;
    // The stand-ins' folder is SystemRoot in tests on both systems.
    std::string nombre = tool;
    std::replace(nombre.begin(), nombre.end(), '/', '\\');
    i.programa = win::GetEnvironmentVariableW("SystemRoot").value_or("") + "\\" + nombre;
    i.argumentos = std::move(args);
    i.errores = win::Manejador::tuberia;
    i.entorno = {{"QUORVANE_RESPUESTAS", carpeta_ + "/r.json"},
                 {"QUORVANE_HERRAMIENTAS_LOG", carpeta_ + "/log"},
                 {"QUORVANE_TAREAS", carpeta_ + "/tareas.json"}};
    i.entorno.insert(i.entorno.end(), entorno.begin(), entorno.end());
    auto p = win::Proceso::CreateProcessW(i);
    EXPECT_TRUE(p.ok()) << tool << " " << p.error();
    if (!p) return {};
    // The answers are short: reading one pipe after the other never fills either.
    Respuesta r{p->take_stdout()->read_to_end().valor_o("<error>"), 0, ""};
    r.errores = p->take_stderr()->read_to_end().valor_o("<error>");
    p->WaitForSingleObject();
    r.codigo = *p->GetExitCodeProcess();
    return r;
  }
  std::string carpeta_;
};

TEST_F(Herramienta, AnswersFromTheFirstRuleWhoseTextsAllOccur) {
  const std::string reglas = R"([
    {"herramienta": "powercfg.exe", "contiene": ["/a"], "salida": "otra herramienta"},
    {"herramienta": "SCHTASKS", "contiene": ["/Query", "/TN Quorvane"], "salida": "primera", "codigo": 0},
    {"herramienta": "schtasks.exe", "contiene": ["/Query"], "salida": "segunda", "codigo": 2},
    {"herramienta": "schtasks.exe", "contiene": ["/Delete", "nunca"], "salida": "no"}])";
  struct Caso {
    std::vector<std::string> args;
    std::string salida;
    win::DWORD codigo;
  } casos[] = {
      {{"/Query", "/TN", "Quorvane"}, "primera", 0},
      {{"/Query", "/TN", "Otra"}, "segunda", 2},
      {{"/Delete", "/a"}, "", 1},     // one text missing, and another tool's rule
      {{"/Run", "/TN", "x"}, "", 1},  // no rule, and nothing that runs tasks here
  };
  for (const auto& c : casos) {
    auto r = llamar("System32/schtasks.exe", c.args, reglas);
    EXPECT_EQ(r.salida, c.salida);
    EXPECT_EQ(r.codigo, c.codigo);
  }
  EXPECT_EQ(llamar("System32/schtasks.exe", {"/Query"}, "{no es json").codigo, 1u);
}

TEST_F(Herramienta, LogsEveryCallAndMatchesPowerShellOnItsScript) {
  const std::string reglas =
      R"([{"herramienta": "powershell.exe", "contiene": ["Get-Disk | ConvertTo-Json"], "salida": "[]"}])";
  // -Command takes the rest of the line as the script.
  EXPECT_EQ(llamar("System32/WindowsPowerShell/v1.0/powershell.exe",
                   {"-NoProfile", "-Command", "Get-Disk", "|", "ConvertTo-Json"}, reglas)
                .salida,
            "[]");
  llamar("explorer.exe", {"/select,", "C:\\a b\\c.txt"}, "[]");
  std::ifstream f(carpeta_ + "/log");
  std::vector<nlohmann::json> lineas;
  for (std::string l; std::getline(f, l);) lineas.push_back(nlohmann::json::parse(l));
  ASSERT_EQ(lineas.size(), 2u);
  EXPECT_EQ(lineas[0]["script"], "Get-Disk | ConvertTo-Json");
  EXPECT_EQ(lineas[1],
            nlohmann::json::parse(R"({"herramienta": "explorer.exe", "argumentos": ["/select,", "C:\\a b\\c.txt"]})"));
}

// A definition file as the program hands it over: UTF-16LE with its mark.
std::string definicion_utf16(const std::string& utf8) {
  std::u16string ancho = win::MultiByteToWideChar(utf8);
  std::string r = "\xFF\xFE";
  for (char16_t c : ancho) r += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  return r;
}

// The messages and exit codes are those of schtasks.exe on an English
// Windows; the store keeps the tasks between calls.
TEST_F(Herramienta, SchtasksCreatesQueriesAndDeletesTasksAsTheToolDoes) {
  const std::string tarea = "Quorvane - análisis programado";
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<Task version=\"1.2\">\n<Triggers><CalendarTrigger>"
      "<StartBoundary>2020-03-02T13:05:00</StartBoundary><ScheduleByWeek><DaysOfWeek><Monday /></DaysOfWeek>"
      "<WeeksInterval>1</WeeksInterval></ScheduleByWeek></CalendarTrigger></Triggers>\n<Actions Context=\"Author\">"
      "<Exec><Command>C:\\q.exe</Command><Arguments>--segundo-plano</Arguments></Exec></Actions>\n</Task>\n";
  std::ofstream(carpeta_ + "/tarea.xml", std::ios::binary) << definicion_utf16(xml);
  std::ofstream(carpeta_ + "/roto.xml", std::ios::binary) << definicion_utf16("<Tarea>");
  const std::string archivo = *win::windows_path(carpeta_ + "/tarea.xml");
  const std::string no_existe = "ERROR: The system cannot find the file specified.\r\n";
  const std::string fila = "Quorvane - análisis programado           ";  // 40 characters and a blank
  struct Caso {
    std::vector<std::string> args;
    std::string salida;   // a regular expression
    std::string errores;  // exact
    win::DWORD codigo;
  } casos[] = {
      {{"/Query", "/TN", tarea}, "", no_existe, 1},
      {{"/Delete", "/TN", tarea, "/F"}, "", no_existe, 1},
      {{}, "INFO: There are no scheduled tasks presently available at your access level\\.\r\n", "", 0},
      {{"/Create", "/TN", tarea, "/XML", *win::windows_path(carpeta_ + "/falta.xml"), "/F"}, "", no_existe, 1},
      {{"/Create", "/TN", tarea, "/XML", *win::windows_path(carpeta_ + "/roto.xml"), "/F"},
       "",
       "ERROR: The task XML is malformed.\r\n",
       1},
      {{"/Create", "/TN", tarea, "/XML", archivo, "/F"},
       "SUCCESS: The scheduled task \"" + tarea + "\" has successfully been created\\.\r\n",
       "",
       0},
      // Replacing needs /F; without it the tool asks, and no answer is no.
      {{"/Create", "/TN", tarea, "/XML", archivo}, "WARNING: The task name .* already exists.*", "", 1},
      // Names compare without regard to case, with or without the root folder.
      {{"/query", "/tn", "\\QUORVANE - ANÁLISIS PROGRAMADO"},
       "\r\nFolder: \\\\\r\nTaskName {33}Next Run Time {10}Status\r\n={40} ={22} ={15}\r\n" + fila +
           "\\d{1,2}/\\d{1,2}/\\d{4} 1:05:00 PM +Ready\r\n",
       "",
       0},
      {{"/Query", "/FO", "CSV", "/NH"}, "\"\\\\" + tarea + "\",\"\\d+/\\d+/\\d{4} 1:05:00 PM\",\"Ready\"\r\n", "", 0},
      {{"/Query", "/TN", tarea, "/XML"}, RE2::QuoteMeta(xml), "", 0},
      {{"/Delete", "/TN", tarea.substr(0, 8)}, "", no_existe, 1},
      {{"/Delete", "/TN", tarea, "/F"},
       "SUCCESS: The scheduled task \"" + tarea + "\" was successfully deleted\\.\r\n",
       "",
       0},
      {{"/Query", "/TN", tarea}, "", no_existe, 1},
      {{"/Delete", "/F"},
       "",
       "ERROR: Invalid syntax. Mandatory option '/tn' is missing.\r\nType \"SCHTASKS /DELETE /?\" for usage.\r\n",
       1},
      {{"/Query", "/Quien"},
       "",
       "ERROR: Invalid argument/option - '/Quien'.\r\nType \"SCHTASKS /?\" for usage.\r\n",
       1},
  };
  for (const auto& c : casos) {
    std::string linea;
    for (const auto& a : c.args) linea += a + " ";
    auto r = llamar("System32/schtasks.exe", c.args, "[]");
    EXPECT_TRUE(RE2::FullMatch(r.salida, RE2(c.salida))) << linea << "\n" << r.salida;
    EXPECT_EQ(r.errores, c.errores) << linea;
    EXPECT_EQ(r.codigo, c.codigo) << linea;
  }
}

// The next run shown is the trigger's next start after now, Monday-only for
// a weekly task; the day is checked against the calendar, not the tool.
TEST_F(Herramienta, SchtasksShowsTheNextStartOfTheTrigger) {
  struct Caso {
    std::string plan;
    std::vector<int> dias_validos;  // tm_wday of an acceptable next run
  } casos[] = {
      {"<ScheduleByDay><DaysInterval>1</DaysInterval></ScheduleByDay>", {0, 1, 2, 3, 4, 5, 6}},
      {"<ScheduleByWeek><DaysOfWeek><Monday /></DaysOfWeek><WeeksInterval>1</WeeksInterval></ScheduleByWeek>", {1}},
  };
  for (const auto& c : casos) {
    std::ofstream(carpeta_ + "/t.xml", std::ios::binary) << definicion_utf16(
        "<Task><Triggers><CalendarTrigger><StartBoundary>2021-02-01T23:59:00</StartBoundary>" + c.plan +
        "</CalendarTrigger></Triggers><Actions><Exec><Command>C:\\q.exe</Command>"
        "</Exec></Actions></Task>");
    ASSERT_EQ(llamar("System32/schtasks.exe",
                     {"/Create", "/TN", "t", "/XML", *win::windows_path(carpeta_ + "/t.xml"), "/F"}, "[]")
                  .codigo,
              0u);
    const std::string csv = llamar("System32/schtasks.exe", {"/Query", "/TN", "t", "/FO", "CSV", "/NH"}, "[]").salida;
    std::string m[4];
    ASSERT_TRUE(
        RE2::FullMatch(csv, "\"\\\\t\",\"(\\d+)/(\\d+)/(\\d{4}) 11:59:00 PM\",\"Ready\"\r\n", &m[1], &m[2], &m[3]))
        << csv;
    std::tm dia{};
    dia.tm_mon = std::stoi(m[1]) - 1;
    dia.tm_mday = std::stoi(m[2]);
    dia.tm_year = std::stoi(m[3]) - 1900;
    dia.tm_hour = 23;
    dia.tm_min = 59;
    dia.tm_isdst = -1;
    const std::time_t cuando = std::mktime(&dia);
    const std::time_t ahora = std::time(nullptr);
    EXPECT_GT(cuando, ahora) << csv;
    EXPECT_LE(cuando, ahora + 7 * 86400) << csv;
    EXPECT_NE(std::find(c.dias_validos.begin(), c.dias_validos.end(), dia.tm_wday), c.dias_validos.end()) << csv;
  }
}

// powercfg's hibernation switch, fsutil's TRIM setting and DISM's cleanup:
// the tools' texts and exit codes, their need of elevation, and what stays
// behind (the hibernation file on the system drive, the registry values).
TEST_F(Herramienta, SystemToolsAnswerAndKeepTheirEffect) {
  fs::create_directories(carpeta_ + "/c");
  std::ofstream(carpeta_ + "/u.json") << nlohmann::json{{"C", {{"carpeta", carpeta_ + "/c"}}}}.dump();
  const std::string hiberfil = carpeta_ + "/c/hiberfil.sys";
  const std::string sin_permiso_h =
      "An unexpected error condition has occurred.  Please contact your system administrator.\r\n\r\n"
      "You do not have permission to enable or disable the Hibernate feature.\r\n";
  const std::string trim_0 = "NTFS DisableDeleteNotify = 0  (Allowed)\r\nReFS DisableDeleteNotify = 0  (Allowed)\r\n";
  const std::vector<std::string> limpieza = {"/Online", "/Cleanup-Image", "/StartComponentCleanup"};
  struct Caso {
    std::string herramienta;
    std::vector<std::string> args;
    bool elevado;
    std::string salida;
    win::DWORD codigo;
    bool hiberfil;  // present afterwards
  } casos[] = {
      {"powercfg.exe", {"/hibernate", "on"}, false, sin_permiso_h, 1, false},
      {"powercfg.exe", {"/hibernate", "on"}, true, "", 0, true},
      {"powercfg.exe", {"-H", "OFF"}, false, sin_permiso_h, 1, true},
      {"powercfg.exe", {"/h", "off"}, true, "", 0, false},
      {"powercfg.exe", {"/h", "off"}, true, "", 0, false},  // already off
      {"fsutil.exe", {"behavior", "query", "DisableDeleteNotify"}, false, trim_0, 0, false},
      {"fsutil.exe",
       {"behavior", "set", "DisableDeleteNotify", "1"},
       false,
       "The FSUTIL utility requires that you have administrative privileges.\r\n",
       1,
       false},
      {"fsutil.exe",
       {"behavior", "set", "DisableDeleteNotify", "1"},
       true,
       "NTFS DisableDeleteNotify = 1  (Disabled)\r\n",
       0,
       false},
      {"fsutil.exe",
       {"behavior", "query", "disabledeletenotify"},
       false,
       "NTFS DisableDeleteNotify = 1  (Disabled)\r\nReFS DisableDeleteNotify = 0  (Allowed)\r\n",
       0,
       false},
      {"fsutil.exe",
       {"behavior", "set", "DisableDeleteNotify", "NTFS", "0"},
       true,
       "NTFS DisableDeleteNotify = 0  (Allowed)\r\n",
       0,
       false},
      {"fsutil.exe", {"behavior", "query", "DisableDeleteNotify"}, false, trim_0, 0, false},
      {"Dism.exe", limpieza, false,
       "\r\nDeployment Image Servicing and Management tool\r\nVersion: 10.0.19041.3636\r\n\r\n\r\nError: 740\r\n\r\n"
       "Elevated permissions are required to run DISM.\r\nUse an elevated command prompt to complete these tasks.\r\n",
       740, false},
  };
  for (const auto& c : casos) {
    std::string linea = c.herramienta;
    for (const auto& a : c.args) linea += " " + a;
    auto r = llamar("System32/" + c.herramienta, c.args, "[]",
                    {{"QUORVANE_UNIDADES", carpeta_ + "/u.json"},
                     // Inside the folder C: stands for: on Windows the store's
                     // path is then a host path the map leaves as it is.
                     {"QUORVANE_REGISTRO", carpeta_ + "/c/registro.json"},
                     {"QUORVANE_ELEVADO", c.elevado ? "1" : "0"}});
    EXPECT_EQ(r.salida, c.salida) << linea;
    EXPECT_EQ(r.codigo, c.codigo) << linea;
    EXPECT_EQ(fs::exists(hiberfil), c.hiberfil) << linea;
  }
  auto r = llamar("System32/Dism.exe", limpieza, "[]", {{"QUORVANE_ELEVADO", "1"}});
  EXPECT_EQ(r.codigo, 0u);
  EXPECT_TRUE(r.salida.ends_with("\r\nThe operation completed successfully.\r\n")) << r.salida;
  // A recorded answer still makes the tool fail, whatever it could do itself.
  r = llamar("System32/powercfg.exe", {"/hibernate", "on"},
             R"([{"herramienta": "powercfg.exe", "contiene": ["/hibernate on"], "salida": "no", "codigo": 5}])",
             {{"QUORVANE_UNIDADES", carpeta_ + "/u.json"}, {"QUORVANE_ELEVADO", "1"}});
  EXPECT_EQ(r.codigo, 5u);
  EXPECT_FALSE(fs::exists(hiberfil));
}

// powercfg's PCI Express link-state setting: indexes kept under the scheme's
// key, the built-in schemes' defaults until changed, /q in the tool's layout.
TEST_F(Herramienta, PowercfgKeepsTheLinkStateIndexesOfTheScheme) {
  std::ofstream(carpeta_ + "/registro.json") << "{}";  // no active scheme yet (a fresh store has Balanced)
  const std::string sub = "501a4d13-42af-4429-9fd1-a8218c268e20", ajuste = "ee12f906-d277-404b-b6da-e5fa1a576df5";
  const auto q = [&](const std::string& esquema, const std::string& nombre, const char* ac, const char* dc) {
    return "Power Scheme GUID: " + esquema + "  (" + nombre + ")\r\n  Subgroup GUID: " + sub +
           "  (PCI Express)\r\n    Power Setting GUID: " + ajuste +
           "  (Link State Power Management)\r\n"
           "      Possible Setting Index: 000\r\n      Possible Setting Friendly Name: Off\r\n"
           "      Possible Setting Index: 001\r\n      Possible Setting Friendly Name: Moderate power savings\r\n"
           "      Possible Setting Index: 002\r\n      Possible Setting Friendly Name: Maximum power savings\r\n"
           "    Current AC Power Setting Index: " +
           ac + "\r\n    Current DC Power Setting Index: " + dc + "\r\n\r\n";
  };
  const std::string equilibrado = "381b4222-f694-41f0-9685-ff5bb260df2e", alto = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
  const std::string no_existe = "The power scheme, subgroup or setting specified does not exist.\r\n";
  struct Caso {
    std::vector<std::string> args;
    std::string salida;
    win::DWORD codigo;
  } casos[] = {
      {{"/q", "SCHEME_CURRENT", sub, ajuste}, no_existe, 1},  // no active scheme yet
      {{"/setactive", "SCHEME_BALANCED"}, "", 0},
      {{"/Q", "SCHEME_CURRENT", "SUB_PCIEXPRESS", "ASPM"}, q(equilibrado, "Balanced", "0x00000001", "0x00000002"), 0},
      {{"/setacvalueindex", "SCHEME_CURRENT", sub, ajuste, "0"}, "", 0},
      {{"-SETDCVALUEINDEX", "scheme_current", "{" + sub + "}", ajuste, "0x0"}, "", 0},
      {{"/setdcvalueindex", "SCHEME_CURRENT", sub, ajuste, "3"}, "Invalid Parameters -- try \"/?\" for help\r\n", 1},
      {{"/setdcvalueindex", "SCHEME_CURRENT", sub, ajuste, "2x"}, "Invalid Parameters -- try \"/?\" for help\r\n", 1},
      {{"/q", "SCHEME_CURRENT", sub, ajuste}, q(equilibrado, "Balanced", "0x00000000", "0x00000000"), 0},
      {{"/setactive", "{" + alto + "}"}, "", 0},
      {{"/q", "SCHEME_CURRENT", sub, ajuste}, q(alto, "High performance", "0x00000000", "0x00000000"), 0},
      {{"/setacvalueindex", "SCHEME_CURRENT", sub, ajuste, "2"}, "", 0},
      {{"/query", "SCHEME_MIN", sub, ajuste}, q(alto, "High performance", "0x00000002", "0x00000000"), 0},
      {{"/q", "SCHEME_BALANCED", sub, ajuste}, q(equilibrado, "Balanced", "0x00000000", "0x00000000"), 0},
      {{"/setactive", "00000000-0000-0000-0000-000000000001"}, no_existe, 1},
      {{"/setactive", "SCHEME_NADA"}, no_existe, 1},
  };
  const std::vector<std::pair<std::string, std::string>> entorno = {{"QUORVANE_REGISTRO", carpeta_ + "/registro.json"}};
  for (const auto& c : casos) {
    std::string linea;
    for (const auto& a : c.args) linea += " " + a;
    const auto r = llamar("System32/powercfg.exe", c.args, "[]", entorno);
    EXPECT_EQ(r.salida, c.salida) << linea;
    EXPECT_EQ(r.codigo, c.codigo) << linea;
  }
  // Where Windows keeps them, as REG_DWORD.
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", carpeta_ + "/registro.json");
  auto k = win::RegOpenKeyExW(win::kHkeyLocalMachine,
                              std::string(win::kPowerSchemesKey) + "\\" + alto + "\\" + sub + "\\" + ajuste,
                              win::kKeyQueryValue);
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(win::RegQueryValueExW(*k, "ACSettingIndex")->datos, std::string("\2\0\0\0", 4));
  EXPECT_EQ(win::RegQueryValueExW(*k, "ACSettingIndex")->tipo, win::kRegDword);
  // Another setting has nothing of its own here.
  auto otro = llamar("System32/powercfg.exe", {"/q", "SCHEME_CURRENT", "SUB_DISK", "DISKIDLE"}, "[]", entorno);
  EXPECT_EQ(otro.codigo, 1u);
  EXPECT_NE(otro.errores.find("SUB_DISK"), std::string::npos);

  // The switches in the store: the named option fails, the others still work.
  auto s =
      win::RegCreateKeyExW(win::kHkeyLocalMachine, "SOFTWARE\\Quorvane\\Herramientas\\powercfg", win::kKeySetValue);
  ASSERT_TRUE(s.ok());
  ASSERT_EQ(win::RegSetValueExW(*s, "Fallar", win::kRegSz, win::reg_sz_bytes("/setdcvalueindex")), win::kErrorSuccess);
  EXPECT_EQ(
      llamar("System32/powercfg.exe", {"/setdcvalueindex", "SCHEME_CURRENT", sub, ajuste, "1"}, "[]", entorno).codigo,
      1u);
  EXPECT_EQ(llamar("System32/powercfg.exe", {"/q", "SCHEME_CURRENT", sub, ajuste}, "[]", entorno).salida,
            q(alto, "High performance", "0x00000002", "0x00000000"));
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
}

// tasklist lists this machine's processes: this test's own among them.
TEST_F(Herramienta, TasklistListsTheRunningProcesses) {
  auto r = llamar("System32/tasklist.exe", {"/fo", "csv", "/nh"}, "[]");
  EXPECT_EQ(r.codigo, 0u);
  const RE2 propia("(^|\r\n)\"prueba_win\\.exe\",\"" + std::to_string(win::GetCurrentProcessId()) +
                   "\",\"Console\",\"1\",\"[0-9,]+ K\"\r\n");
  EXPECT_TRUE(RE2::PartialMatch(r.salida, propia)) << r.salida.substr(0, 400);
  EXPECT_EQ(r.salida.find("Image Name"), std::string::npos);
  r = llamar("System32/tasklist.exe", {"/FO", "CSV"}, "[]");
  EXPECT_TRUE(r.salida.starts_with("\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n"));
}

// A tool with nothing of its own here says so instead of failing silently.
TEST_F(Herramienta, AToolWithNothingOfItsOwnSaysSo) {
  for (const char* t : {"System32/msiexec.exe", "System32/robocopy.exe", "explorer.exe"}) {
    auto r = llamar(t, {"--shutdown"}, "[]");
    EXPECT_EQ(r.codigo, 1u) << t;
    EXPECT_NE(r.errores.find("--shutdown"), std::string::npos) << t << ": " << r.errores;
  }
}

TEST_F(Herramienta, WslRunsInTheDistributionsFolderAndCmdTakesOnlyThePipeline) {
  std::filesystem::create_directories(carpeta_ + "/raiz/etc");
  std::ofstream(carpeta_ + "/raiz/etc/os-release") << "ID=prueba\n";
  std::ofstream(carpeta_ + "/wsl.json") << R"({"distribuciones": {"Ubuntu": ")" << carpeta_ << R"(/raiz"}})";
  const std::vector<std::pair<std::string, std::string>> mapa = {{"QUORVANE_WSL", carpeta_ + "/wsl.json"}};
  auto r = llamar("System32/wsl.exe", {"-d", "Ubuntu", "--exec", "cat", "/etc/os-release"}, "[]", mapa);
  EXPECT_EQ(r.salida, "ID=prueba\n");
  EXPECT_EQ(r.codigo, 0u);
  r = llamar("System32/wsl.exe", {"-d", "ubuntu", "--exec", "cat", "/etc/os-release"}, "[]", mapa);
  EXPECT_EQ(r.salida.rfind("There is no distribution with the supplied name.", 0), 0u) << r.salida;
  EXPECT_EQ(r.codigo, 0xFFFFFFFFu);
  EXPECT_EQ(llamar("System32/wsl.exe", {"--shutdown"}, "[]", mapa).codigo, 0u);
  // Any other command line of cmd.exe, however close, has nothing of its own.
  const std::string casi =
      "/s /c \"(echo select vdisk file=\"C:\\a.vhdx\"& echo exit) | \"diskpart.exe\" > \"C:\\l\" 2>&1\"";
  r = llamar("System32/cmd.exe", win::split_windows_arguments(casi), "[]", {{"QUORVANE_LINEA_COMANDO", casi}});
  EXPECT_EQ(r.codigo, 1u);
  EXPECT_NE(r.errores.find("no tiene respuesta"), std::string::npos) << r.errores;
}

}  // namespace
