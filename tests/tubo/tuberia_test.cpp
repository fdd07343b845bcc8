// Named pipes as private Unix sockets, and the check of who connects.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "marcos.h"
#include "tubo/fase.h"
#include "tubo/lector.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/tuberia_nombrada.h"

namespace {

using win::TuberiaCliente;
using win::TuberiaServidor;

std::unique_ptr<TuberiaServidor> crear(const std::string& n) {
  auto s = TuberiaServidor::CreateNamedPipeW(n, win::kPipeAccessInbound | win::kFileFlagFirstPipeInstance,
                                             win::kPipeRejectRemoteClients, 1, 0, 1 << 20, 0);
  EXPECT_TRUE(s) << s.error();
  return s ? std::move(*s) : nullptr;
}

TEST(Tuberia, OneInstanceByteStreamFromClientToServer) {
  const std::string n = tubo::make_helper_pipe_name();
  auto s = crear(n);
  ASSERT_TRUE(s);
  // The same name again is refused while this server lives.
  auto otra = TuberiaServidor::CreateNamedPipeW(n, win::kPipeAccessInbound | win::kFileFlagFirstPipeInstance, 0, 1, 0,
                                                1 << 20, 0);
  ASSERT_FALSE(otra);
  EXPECT_EQ(otra.error(), win::kErrorAccessDenied);

  auto c = tubo::open_helper_pipe(n);
  ASSERT_TRUE(c) << c.error();
  // The client came first: the wait says so and is connected all the same.
  EXPECT_EQ(s->ConnectNamedPipe(), win::kErrorPipeConnected);
  EXPECT_EQ(*s->GetNamedPipeClientProcessId(), win::GetCurrentProcessId());
  // The one instance is taken.
  auto segundo = tubo::open_helper_pipe(n);
  EXPECT_FALSE(segundo);
  ASSERT_EQ(*(*c)->WriteFile("hola", 4), 4u);
  c->reset();
  char b[8];
  auto r = s->ReadFile(b, sizeof b);
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(b, *r), "hola");
  auto fin = s->ReadFile(b, sizeof b);
  ASSERT_FALSE(fin);
  EXPECT_EQ(fin.error(), win::kErrorBrokenPipe);
}

TEST(Tuberia, ServerGoneMakesTheClientWriteFail) {
  const std::string n = tubo::make_helper_pipe_name();
  auto s = crear(n);
  auto c = tubo::open_helper_pipe(n);
  ASSERT_TRUE(c);
  s->ConnectNamedPipe();
  s.reset();
  std::string mucho(1 << 20, 'x');
  win::Resultado<std::size_t> r = std::size_t(0);
  for (int i = 0; i < 8 && r; ++i) r = (*c)->WriteFile(mucho.data(), mucho.size());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), win::kErrorNoData);
}

TEST(Tuberia, PrivateFolderAndNamesIgnoreCase) {
  std::string n = tubo::make_helper_pipe_name();
  auto s = crear(n);
  for (auto& ch : n) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  n.replace(0, tubo::PIPE_PREFIX.size(), tubo::PIPE_PREFIX);
  EXPECT_TRUE(tubo::open_helper_pipe(n));
  const char* x = std::getenv("XDG_RUNTIME_DIR");
  const char* t = std::getenv("TMPDIR");
  std::string carpeta =
      std::string(x && *x ? x : (t && *t ? t : "/tmp")) + "/quorvane-tuberias-" + std::to_string(::getuid());
  struct stat st {};
  ASSERT_EQ(::lstat(carpeta.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// Only the started copy, or what runs below it, may feed records: anyone
// else who connects first is dropped and the reader waits for the next.
TEST(Tuberia, ForeignClientIsDroppedAndOwnUnblockEndsTheReader) {
  const std::string n = tubo::make_helper_pipe_name();
  auto s = crear(n);
  ASSERT_TRUE(s);
  auto st = std::make_shared<tubo::HelperPipeState>();
  st->pipe = tubo::pipe_source(std::move(s));
  // The allowed process: a child that only sleeps.
  win::InicioProceso dormir;
  dormir.programa = "C:\\bin\\sleep";
  dormir.argumentos = {"30"};
  auto permitido = win::Proceso::CreateProcessW(dormir);
  ASSERT_TRUE(permitido);
  st->allowed_process = permitido->GetProcessId();
  st->allowed_known = true;
  std::thread lector([st] { tubo::read_helper_pipe(*st); });

  // An intruder (another copy of this binary, not below the allowed one).
  win::InicioProceso intruso;
  intruso.programa = *win::executable_path();
  intruso.argumentos = {"--mft", n, "Z"};
  intruso.entorno = {{"QUORVANE_PRUEBA_AYUDANTE", "intruso"}};
  auto p = win::Proceso::CreateProcessW(intruso);
  ASSERT_TRUE(p);
  p->WaitForSingleObject();
  // It did connect (3: it could not); its write may fail once it is dropped (4).
  EXPECT_NE(*p->GetExitCodeProcess(), 3u);
  tubo::unblock_helper_pipe(n);
  lector.join();
  permitido->TerminateProcess(1);
  EXPECT_FALSE(st->connected);
  EXPECT_TRUE(st->entries.empty());
}

TEST(Tuberia, ProcessAncestry) {
  const auto yo = win::DWORD(win::GetCurrentProcessId());
  const auto padre = win::DWORD(::getppid());
  EXPECT_TRUE(win::process_descends_from(yo, yo));
  EXPECT_TRUE(win::process_descends_from(yo, padre));
  EXPECT_FALSE(win::process_descends_from(padre, yo));
  EXPECT_FALSE(win::process_descends_from(0x7ffffff0, yo));
}

}  // namespace
