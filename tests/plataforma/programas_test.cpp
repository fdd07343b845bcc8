#include "plataforma/programas.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "fixtures/proceso_vivo.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto_windows.h"
#include "comun/temporal.h"
#include "win/entorno.h"
#include "win/rutas.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string en_windows(const std::string& host) { return *win::windows_path(host); }

plataforma::Comando sh(const std::string& script) { return {en_windows("/bin/sh"), {"-c", script}, {}, {}}; }

// A private folder with the recorded answers and the tools' log.
class Herramientas : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string plantilla = prueba::carpeta_temporal("quorvane-programas");
    carpeta_ = plantilla;
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", carpeta_ + "/log");
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", carpeta_ + "/respuestas.json");
  }
  void TearDown() override {
    for (const char* v : {"QUORVANE_HERRAMIENTAS_LOG", "QUORVANE_RESPUESTAS", "QUORVANE_CONSENTIMIENTO"})
      win::SetEnvironmentVariableW(v, std::nullopt);
    fs::remove_all(carpeta_);
  }
  void respuestas(const nlohmann::json& reglas) { std::ofstream(carpeta_ + "/respuestas.json") << reglas.dump(); }
  std::vector<nlohmann::json> registro() {
    std::vector<nlohmann::json> r;
    std::ifstream f(carpeta_ + "/log");
    for (std::string l; std::getline(f, l);) r.push_back(nlohmann::json::parse(l));
    return r;
  }
  std::string carpeta_;
};

TEST(SystemToolPath, ResolvesBareNamesUnderTheWindowsFolder) {
  const auto antes = win::GetEnvironmentVariableW("SystemRoot");
  struct Caso {
    std::optional<std::string> raiz;
    std::string nombre, ruta;
  } casos[] = {
      {"D:\\Win", "SCHTASKS.EXE", "D:\\Win\\System32\\SCHTASKS.EXE"},
      {"D:\\Win", "PowerShell.EXE", "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"},
      {"D:\\Win", "Explorer.exe", "D:\\Win\\explorer.exe"},
      {"D:\\Win", "sub/x.exe", "sub/x.exe"},
      {"D:\\Win", "C:\\Tools\\x.exe", "C:\\Tools\\x.exe"},
      {"Windows", "cmd.exe", "C:\\Windows\\System32\\cmd.exe"},
      {"D:", "cmd.exe", "C:\\Windows\\System32\\cmd.exe"},
      {std::nullopt, "cmd.exe", "C:\\Windows\\System32\\cmd.exe"},
  };
  for (const auto& c : casos) {
    win::SetEnvironmentVariableW("SystemRoot", c.raiz);
    EXPECT_EQ(plataforma::system_tool_path(c.nombre), c.ruta) << c.nombre << " " << c.raiz.value_or("-");
  }
  win::SetEnvironmentVariableW("SystemRoot", antes);
}

TEST(TextoWindows, QuotePowerShellSingleDoublesEveryKindOfSingleQuote) {
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"sin comillas \"dobles\" ni nada", "sin comillas \"dobles\" ni nada"},
      {"O'Brien", "O''Brien"},
      {"\u2018a\u2019 \u201Ab\u201B", "\u2018\u2018a\u2019\u2019 \u201A\u201Ab\u201B\u201B"},
      {"''", "''''"},
      {"\u201C\u201D", "\u201C\u201D"},  // double quotation marks are not single quotes
  };
  for (const auto& c : casos) EXPECT_EQ(plataforma::quote_powershell_single(c.entrada), c.salida) << c.entrada;
}

TEST(TextoWindows, ToWideNulEndsWithOneZeroAndKeepsSurrogatePairs) {
  EXPECT_EQ(plataforma::to_wide_nul(""), (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(plataforma::to_wide_nul("añ😀"), (std::vector<std::uint16_t>{u'a', 0xF1, 0xD83D, 0xDE00, 0}));
  EXPECT_EQ(plataforma::trim_bom_and_space("\xEF\xBB\xBF\xEF\xBB\xBF\n \u00A0x y\r\n\u3000"), "x y");
}

TEST(RunCommandWithTimeout, CapturesOutputAndExitCode) {
  struct Caso {
    std::string script;
    std::int32_t codigo;
    std::string salida;
  } casos[] = {
      {"printf ' uno\\n'; exit 3", 3, " uno\n"},  // not trimmed
      {"printf 'a\\377b'", 0,
       "a\xEF\xBF\xBD"
       "b"},  // invalid UTF-8 as U+FFFD
      {"echo x >&2", 0, ""},
  };
  for (const auto& c : casos) {
    auto r = plataforma::run_command_with_timeout(sh(c.script), 30);
    ASSERT_TRUE(r.has_value()) << c.script;
    EXPECT_EQ(r->exit_code, c.codigo) << c.script;
    EXPECT_EQ(r->output, c.salida) << c.script;
  }
  EXPECT_FALSE(plataforma::run_command_with_timeout({"C:\\no\\existe.exe", {}, {}, {}}, 5).has_value());
}

TEST(RunCommandWithTimeout, AProgramPastItsLimitIsKilledAndGivesNothing) {
  const std::string plantilla = prueba::carpeta_temporal("quorvane-limite");
  const std::string pids = std::string(plantilla) + "/pids";
  auto r = plataforma::run_command_with_timeout(sh("sleep 60 & echo $$ $! > " + pids + "; echo parcial; wait"), 1);
  EXPECT_FALSE(r.has_value());
  int hijo = 0, nieto = 0;
  std::ifstream(pids) >> hijo >> nieto;
  ASSERT_GT(nieto, 0);
  EXPECT_TRUE(prueba::proceso_termina(hijo));
  EXPECT_TRUE(prueba::proceso_termina(nieto));
  fs::remove_all(plantilla);
}

TEST(RunCommandWithTimeout, AChildLeftHoldingThePipeDoesNotHoldTheCaller) {
  auto r = plataforma::run_command_with_timeout(sh("sleep 8 & exit 4"), 30);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->exit_code, 4);
  EXPECT_EQ(r->output, "");
}

// The output cap: exactly the cap arrives whole, one byte more gives
// nothing, and a program that never stops writing is ended at the cap
// rather than at its time limit.
TEST(RunCommandWithTimeout, OutputPastItsCapGivesNothingAndEndsTheProgram) {
  constexpr std::uint64_t kTope = 1 << 20;
  for (const auto& [bytes, llega] : {std::pair{kTope, true}, std::pair{kTope + 1, false}}) {
    auto c = sh("head -c " + std::to_string(bytes) + " /dev/zero");
    c.tope_salida = kTope;
    auto r = plataforma::run_command_with_timeout(std::move(c), 60);
    ASSERT_EQ(r.has_value(), llega) << bytes;
    if (llega) {
      EXPECT_EQ(r->output.size(), kTope);
    }
  }
  const std::string plantilla = prueba::carpeta_temporal("quorvane-tope");
  const std::string pid = std::string(plantilla) + "/pid";
  // `yes` as the shell itself (exec), so the pid written is the writer's.
  auto c = sh("echo $$ > " + pid + "; exec yes");
  c.tope_salida = kTope;
  // Only the cap ends it within half its 120 s limit (it takes milliseconds).
  const auto inicio = std::chrono::steady_clock::now();
  EXPECT_FALSE(plataforma::run_command_with_timeout(std::move(c), 120).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - inicio, 60s);
  int escritor = 0;
  std::ifstream(pid) >> escritor;
  ASSERT_GT(escritor, 0);
  EXPECT_TRUE(prueba::proceso_termina(escritor));
  fs::remove_all(plantilla);
}

TEST(RunCommandWithTimeout, AZeroLimitEndsARunningProgram) {
  EXPECT_FALSE(plataforma::run_command_with_timeout(sh("sleep 30"), 0).has_value());
}

TEST_F(Herramientas, PowerShellOutputLosesMarksAndBlankLinesAndKeepsItsText) {
  respuestas(nlohmann::json::array({
      {{"herramienta", "powershell.exe"},
       {"contiene", {"Get-Marcas"}},
       {"salida", "\xEF\xBB\xBF\xEF\xBB\xBF\r\n\r\n  {\"a\": 1}\r\n\r\n"}},
      {{"herramienta", "powershell.exe"}, {"contiene", {"Get-Fallo"}}, {"salida", "impreso\n"}, {"codigo", 1}},
      {{"herramienta", "powershell.exe"}, {"contiene", {"Get-Nada"}}},
      {{"herramienta", "powershell.exe"}, {"contiene", {"Get-Lento"}}, {"salida", "tarde"}, {"espera_ms", 30000}},
  }));
  EXPECT_EQ(plataforma::run_powershell_script("Get-Marcas", 30), "{\"a\": 1}");
  EXPECT_EQ(plataforma::run_powershell_script("Get-Fallo", 30), "impreso");
  EXPECT_EQ(plataforma::run_powershell_script("Get-Nada", 30), "");
  EXPECT_EQ(plataforma::run_powershell_script("Get-Lento", 1), std::nullopt);
}

TEST_F(Herramientas, AScriptWithAnEmojiReachesPowerShellIntact) {
  const std::string script = "Get-ChildItem -LiteralPath 'C:\\Fotos 😀\\año'";
  plataforma::run_powershell_script(script, 30);
  auto lineas = registro();
  ASSERT_EQ(lineas.size(), 1u);
  EXPECT_EQ(lineas[0]["herramienta"], "powershell.exe");
  const auto args = lineas[0]["argumentos"].get<std::vector<std::string>>();
  EXPECT_EQ(
      std::vector<std::string>(args.begin(), args.end() - 1),
      (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
  EXPECT_EQ(lineas[0]["script"],
            "[Console]::OutputEncoding=[System.Text.Encoding]::UTF8;$ErrorActionPreference='SilentlyContinue';"
            "$ProgressPreference='SilentlyContinue';" +
                script);
}

TEST_F(Herramientas, RunElevatedIsTrueOnlyWhenTheProgramEndedWithZero) {
  // A folder whose name needs PowerShell quoting, holding a program.
  const std::string raro = carpeta_ + "/O'Brien \u2019x";
  fs::create_directories(raro);
  fs::create_symlink("/bin/sh", raro + "/sh");
  const std::string programa = en_windows(raro + "/sh");
  const std::string marca = carpeta_ + "/corrio";
  // A tool whose code is 256: only its low byte would read as success.
  respuestas(nlohmann::json::array({{{"herramienta", "cmd.exe"}, {"codigo", 256}}}));
  struct Caso {
    std::string consentimiento, programa, argumentos;
    bool resultado, corre;
  } casos[] = {
      {"", programa, "-c \"touch '" + marca + "'; test \\\"$QUORVANE_ELEVADO\\\" = 1\"", true, true},
      {"", programa, "-c \"touch '" + marca + "'; exit 3\"", false, true},
      {"rechazar", programa, "-c \"touch '" + marca + "'\"", false, false},
      {"", "cmd.exe", "/c x", false, false},
  };
  for (const auto& c : casos) {
    fs::remove(marca);
    win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO",
                                 c.consentimiento.empty() ? std::nullopt : std::optional(c.consentimiento));
    EXPECT_EQ(plataforma::run_elevated(c.programa, c.argumentos), c.resultado) << c.argumentos;
    EXPECT_EQ(fs::exists(marca), c.corre) << c.argumentos;
  }
  EXPECT_FALSE(plataforma::run_elevated(en_windows(carpeta_ + "/no-existe"), ""));
}

TEST(RunHiddenAndWait, TrueOnlyOnExitCodeZero) {
  const std::string shell = en_windows("/bin/sh");
  EXPECT_TRUE(plataforma::run_hidden_and_wait(shell, {"-c", "exit 0", "a", "b"}));
  EXPECT_FALSE(plataforma::run_hidden_and_wait(shell, {"-c", "exit 1", "a", "b"}));
  EXPECT_FALSE(plataforma::run_hidden_and_wait("C:\\no\\existe.exe", {"a", "b", "c", "d"}));
}

TEST(RegistroAcceso, ReadsRawValuesAndRefusesUnknownTypes) {
  const std::string plantilla = prueba::carpeta_temporal("quorvane-regacceso");
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::string(plantilla) + "/r.json");
  auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, "Software\\Q\\Sub", win::kKeyAllAccess);
  ASSERT_TRUE(k.ok());
  win::RegSetValueExW(*k, "t", win::kRegSz, win::reg_sz_bytes("hola"));
  win::RegSetValueExW(*k, "raro", 12, "x");

  auto q = plataforma::open_registry_key(win::kHkeyCurrentUser, "Software\\Q", win::kKeyRead);
  ASSERT_TRUE(q.ok());
  auto sub = plataforma::open_registry_subkey(*q, "sub", win::kKeyRead);
  ASSERT_TRUE(sub.ok());
  EXPECT_EQ(*plataforma::read_registry_string(*sub, "t"), (win::ValorRegistro{win::kRegSz, win::reg_sz_bytes("hola")}));
  EXPECT_EQ(plataforma::read_registry_string(*sub, "raro").error(), win::kErrorInvalidData);
  EXPECT_EQ(plataforma::read_registry_string(*sub, "nada").error(), win::kErrorFileNotFound);
  EXPECT_EQ(plataforma::open_registry_subkey(*q, "otra", win::kKeyRead).error(), win::kErrorFileNotFound);
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  fs::remove_all(plantilla);
}

}  // namespace

// The script the PowerShell stand-in reads; its exact text is what the stand-in parses.
TEST(ElevationScript, ExactText) {
  EXPECT_EQ(plataforma::elevation_script(plataforma::quote_powershell_single("C:\\Prog's\\q.exe"), "--mft \"p\" C"),
            "try { $p = Start-Process -FilePath 'C:\\Prog''s\\q.exe' -ArgumentList '--mft \"p\" C' -Verb RunAs "
            "-WindowStyle Hidden -Wait -PassThru -ErrorAction Stop; if ($null -eq $p) { exit 1223 }; exit $p.ExitCode "
            "} catch { exit 1223 }");
}
