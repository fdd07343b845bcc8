#include "win/proceso.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "fixtures/proceso_vivo.h"
#include "win/entorno.h"
#include "win/rutas.h"

namespace {

using namespace std::chrono_literals;

win::InicioProceso sh(const std::string& script) {
  win::InicioProceso i;
  i.programa = *win::windows_path("/bin/sh");
  i.argumentos = {"-c", script};
  return i;
}

struct Salida {
  std::string texto;
  win::DWORD codigo = 0;
};

Salida correr(const win::InicioProceso& i) {
  auto p = win::Proceso::CreateProcessW(i);
  EXPECT_TRUE(p.ok()) << p.error();
  if (!p) return {};
  auto t = p->take_stdout();
  Salida s;
  if (t) s.texto = t->read_to_end().valor_o("<error>");
  EXPECT_EQ(p->WaitForSingleObject(), win::kWaitObject0);
  s.codigo = p->GetExitCodeProcess().valor_o(0xDEAD);
  return s;
}

std::string primera_linea(win::Tuberia& t) {
  std::string r;
  char c;
  while (t.ReadFile(&c, 1).valor_o(0) == 1 && c != '\n') r += c;
  return r;
}

using prueba::proceso_termina;
using prueba::proceso_vivo;

std::string herramienta(const std::string& resto) {
  return *win::windows_path(std::string(QUORVANE_BIN_DIR) + "/windows/" + resto);
}

TEST(Proceso, CapturesOutputAndExitCode) {
  struct Caso {
    std::string script;
    std::string salida;
    win::DWORD codigo;
  } casos[] = {
      {"printf 'a b\\n'; exit 7", "a b\n", 7},
      {"printf '%s' \"$1\"", "", 0},
      {"head -c 300000 /dev/zero | tr '\\0' x; exit 0", std::string(300000, 'x'), 0},  // more than a pipe holds
      {"kill -SEGV $$", "", 0xC0000005},
      {"printf err >&2", "", 0},  // standard error goes to the null device by default
  };
  for (const auto& c : casos) {
    auto s = correr(sh(c.script));
    EXPECT_EQ(s.texto, c.salida) << c.script;
    EXPECT_EQ(s.codigo, c.codigo) << c.script;
  }
}

TEST(Proceso, ArgumentsReachTheChildUnchangedWithoutAShell) {
  auto i = sh("printf '[%s]' \"$@\"");
  i.argumentos.insert(i.argumentos.end(), {"sh", "a b", "$HOME", "'q'", "*", ""});
  EXPECT_EQ(correr(i).texto, "[a b][$HOME]['q'][*][]");
}

TEST(Proceso, EnvironmentHasTheLayersChangesAndTheExtraVariables) {
  win::SetEnvironmentVariableW("QV_PRUEBA_CAPA", "de la capa");
  auto i = sh("printf '%s|%s' \"$QV_PRUEBA_CAPA\" \"$QV_PRUEBA_EXTRA\"");
  i.entorno.emplace_back("QV_PRUEBA_EXTRA", "extra");
  EXPECT_EQ(correr(i).texto, "de la capa|extra");
  win::SetEnvironmentVariableW("QV_PRUEBA_CAPA", std::nullopt);
  EXPECT_EQ(correr(sh("printf '%s' \"${QV_PRUEBA_CAPA-sin}\"")).texto, "sin");
}

TEST(Proceso, NoDescriptorOfTheParentLeaksIntoTheChild) {
  // Deliberately without O_CLOEXEC, and above 3, which the child always has:
  // it carries the exit-code pipe.
  int primero = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(primero, 0);
  int fd = ::fcntl(primero, F_DUPFD, 10);
  ::close(primero);
  ASSERT_GE(fd, 10);
  auto s = correr(sh("test -e /proc/self/fd/" + std::to_string(fd) + " && echo abierto; exit 0"));
  ::close(fd);
  EXPECT_EQ(s.texto, "");
}

TEST(Proceso, StartFailuresAreWindowsCodes) {
  win::InicioProceso i;
  i.programa = *win::windows_path("/nonexistent-quorvane/x.exe");
  EXPECT_EQ(win::Proceso::CreateProcessW(i).error(), win::kErrorFileNotFound);
  i.programa = "relativo\\x.exe";
  EXPECT_EQ(win::Proceso::CreateProcessW(i).error(), win::kErrorPathNotFound);
  char plantilla[] = "/tmp/quorvane-proceso-XXXXXX";
  ASSERT_NE(::mkdtemp(plantilla), nullptr);
  const std::string archivo = std::string(plantilla) + "/datos.exe";
  std::ofstream(archivo) << "\x01\x02 no es un programa";
  i.programa = *win::windows_path(archivo);
  ::chmod(archivo.c_str(), 0644);
  EXPECT_EQ(win::Proceso::CreateProcessW(i).error(), win::kErrorAccessDenied);
  ::chmod(archivo.c_str(), 0755);
  EXPECT_EQ(win::Proceso::CreateProcessW(i).error(), win::kErrorBadExeFormat);
  std::remove(archivo.c_str());
  ::rmdir(plantilla);
}

TEST(Proceso, TerminateEndsTheChildAndWhatItStartedWithTheGivenCode) {
  auto p = win::Proceso::CreateProcessW(sh("sleep 60 & echo $!; wait"));
  ASSERT_TRUE(p.ok());
  auto t = p->take_stdout();
  const int nieto = std::stoi(primera_linea(*t));
  EXPECT_EQ(*p->GetExitCodeProcess(), win::kStillActive);
  EXPECT_EQ(p->WaitForSingleObject(0), win::kWaitTimeout);
  EXPECT_EQ(p->TerminateProcess(42), win::kErrorSuccess);
  EXPECT_EQ(p->WaitForSingleObject(), win::kWaitObject0);
  EXPECT_EQ(*p->GetExitCodeProcess(), 42u);
  EXPECT_TRUE(proceso_termina(nieto));
  EXPECT_EQ(t->read_to_end().valor_o("x"), "");                // nobody holds the pipe any more
  EXPECT_EQ(p->TerminateProcess(1), win::kErrorAccessDenied);  // already ended
}

TEST(Proceso, ANormalEndLeavesTheChildsChildrenRunning) {
  auto p = win::Proceso::CreateProcessW(sh("sleep 60 >/dev/null & echo $!"));
  ASSERT_TRUE(p.ok());
  auto t = p->take_stdout();
  const int nieto = std::stoi(primera_linea(*t));
  EXPECT_EQ(p->WaitForSingleObject(), win::kWaitObject0);
  EXPECT_EQ(*p->GetExitCodeProcess(), 0u);
  EXPECT_TRUE(proceso_vivo(nieto));
  ::kill(nieto, SIGKILL);
}

// The stand-in tools end through ExitProcess, so codes above 255 arrive whole.
TEST(Proceso, ExitCodesOfThirtyTwoBitsArriveWhole) {
  char plantilla[] = "/tmp/quorvane-proceso-XXXXXX";
  ASSERT_NE(::mkdtemp(plantilla), nullptr);
  const std::string reglas = std::string(plantilla) + "/r.json";
  for (win::DWORD codigo : {1223u, 256u, 0xC0000005u, 0u}) {
    std::ofstream(reglas) << R"([{"herramienta": "cmd.exe", "codigo": )" << codigo << "}]";
    win::InicioProceso i;
    i.programa = herramienta("System32/cmd.exe");
    i.entorno.emplace_back("QUORVANE_RESPUESTAS", reglas);
    EXPECT_EQ(correr(i).codigo, codigo);
  }
  std::remove(reglas.c_str());
  ::rmdir(plantilla);
}

TEST(TextoAncho, ConversionsReplaceInvalidInput) {
  EXPECT_EQ(win::MultiByteToWideChar("a\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
  EXPECT_EQ(win::WideCharToMultiByte(std::u16string{u'a', 0xD83D}), "a\xEF\xBF\xBD");
  EXPECT_EQ(win::utf8_lossy("ok\xFF."), "ok\xEF\xBF\xBD.");
  EXPECT_EQ(win::utf8_lossy(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(ArgumentosWindows, SplitAsTheCRuntimeDoes) {
  using V = std::vector<std::string>;
  struct Caso {
    std::string linea;
    V args;
  } casos[] = {
      {"", {}},
      {"  a\tb  ", {"a", "b"}},
      {R"("a b" c)", {"a b", "c"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("")", {""}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(a\"b)", {"a\"b"}},
      {R"(a\\"b c")", {R"(a\b c)"}},
      {R"(a\\\"b)", {R"(a\"b)"}},
      {R"("a""b")", {"a\"b"}},
      {R"("C:\Program Files\x\" y)", {"C:\\Program Files\\x\" y"}},
  };
  for (const auto& c : casos) EXPECT_EQ(win::split_windows_arguments(c.linea), c.args) << c.linea;
}

}  // namespace
