// Against real processes and a real drive: a rate-limited pv, this test
// process itself, a kernel task, fallocate.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "escritores/actividad.h"
#include "win/procesos_io.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"

using namespace escritores;

namespace {

std::string salida_de(const std::string& orden) { return externo::salida_entera(orden); }

bool hay_programa(const char* nombre) {
  return std::system((std::string("command -v ") + nombre + " >/dev/null 2>&1").c_str()) == 0;
}

// "/usr/bin/pv" as the drive map with C: = "/" writes it.
std::string en_windows(const std::string& host) {
  std::string w = "C:" + host;
  for (auto& c : w)
    if (c == '/') c = '\\';
  return w;
}

// pv copying /dev/zero into `destino` at 10 MiB/s.
pid_t lanzar_pv(const std::string& destino) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/zero", O_RDONLY);
    const int out = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::execlp("pv", "pv", "-q", "-L", "10m", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void terminar(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(EscritoresEnVivo, PvAtTenMebibytesPerSecondAgreesWithPidstat) {
  if (!hay_programa("pv") || !hay_programa("pidstat")) GTEST_SKIP() << "pv and pidstat (sysstat) are needed";
  prueba::UnidadDePrueba t;  // C: is "/": the image path maps to C:\...
  // A file system with block writeback (pidstat's kB_wr/s counts nothing on tmpfs).
  char carpeta[] = "/var/tmp/quorvane-pv-XXXXXX";
  ASSERT_NE(::mkdtemp(carpeta), nullptr);
  const std::string destino = std::string(carpeta) + "/f";
  const pid_t pv = lanzar_pv(destino);
  ASSERT_GT(pv, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // past pv's start

  RanuraActividad ranura;
  // pidstat's two 1 s intervals run over the same 2 s as the two samples.
  std::string pidstat;
  std::thread hilo([&] { pidstat = salida_de("LC_ALL=C pidstat -d -p " + std::to_string(pv) + " 1 2"); });
  quien_escribe(ranura);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const auto r = quien_escribe(ranura);
  hilo.join();
  terminar(pv);
  std::filesystem::remove_all(carpeta);

  const ProcessWriter* fila = nullptr;
  for (const auto& f : r.escritores)
    if (f.pid == std::uint32_t(pv)) fila = &f;
  ASSERT_NE(fila, nullptr) << to_json(r).dump();
  EXPECT_EQ(fila->nombre, "pv");
  EXPECT_EQ(fila->ruta, en_windows(std::filesystem::canonical(salida_de("command -v pv | tr -d '\\n'")).string()));
  // pv keeps under its 10 MiB/s limit; on a loaded machine it falls short of
  // it, so the figure is judged against pidstat's, not against the limit.
  EXPECT_LE(double(fila->escribe), 10'485'760.0 + 1'048'576.0);
  EXPECT_GE(double(fila->escribe), 1'048'576.0);
  // pv reads what it writes.
  EXPECT_NEAR(double(fila->lee), double(fila->escribe), 0.1 * double(fila->escribe));
  EXPECT_GE(r.segundos, 2.0);

  // Average:  UID  PID  kB_rd/s  kB_wr/s  kB_ccwr/s  iodelay  Command
  std::istringstream in(pidstat);
  std::string linea;
  double kb_wr = -1;
  while (std::getline(in, linea))
    if (linea.starts_with("Average:")) {
      std::istringstream c(linea);
      std::string a, uid, pid;
      double rd;
      c >> a >> uid >> pid >> rd >> kb_wr;
    }
  ASSERT_GE(kb_wr, 0) << pidstat;
  EXPECT_NEAR(double(fila->escribe), kb_wr * 1024, 0.1 * kb_wr * 1024) << pidstat;
}

TEST(EscritoresEnVivo, FreeSpaceChangeOfARealDrive) {
  if (!hay_programa("fallocate") || !hay_programa("du")) GTEST_SKIP();
  prueba::UnidadDePrueba t;
  win::Monotono::time_point ahora{std::chrono::seconds(100)};
  win::set_monotonic_clock_for_test([&] { return ahora; });
  RanuraActividad ranura;
  const auto primera = quien_escribe(ranura);
  bool esta_t = false;
  for (const auto& d : primera.discos) esta_t |= d.letra == "T:" && d.cambio == 0 && d.libre > 0;
  ASSERT_TRUE(esta_t) << to_json(primera).dump();
  EXPECT_TRUE(primera.escritores.empty());
  EXPECT_EQ(primera.segundos, 0.0);

  // Large enough that other writers on this machine stay a small share.
  ASSERT_EQ(std::system(("fallocate -l 400000000 " + t.h("grande")).c_str()), 0);
  ahora += std::chrono::seconds(2);
  const auto r = quien_escribe(ranura);
  win::set_monotonic_clock_for_test({});
  const double ocupado = std::stod(salida_de("du -B1 " + t.h("grande") + " | cut -f1"));
  std::int64_t cambio = 0;
  for (const auto& d : r.discos)
    if (d.letra == "T:") cambio = d.cambio;
  EXPECT_NEAR(double(cambio), -ocupado / 2, 0.05 * ocupado / 2) << to_json(r).dump();
  EXPECT_DOUBLE_EQ(r.segundos, 2.0);
}

TEST(EscritoresEnVivo, OwnCountersCountWhatThisProcessMoved) {
  prueba::UnidadDePrueba t;
  auto h = win::OpenProcess(win::kProcessQueryLimitedInformation, false, win::DWORD(::getpid()));
  ASSERT_TRUE(h);
  const auto antes = win::GetProcessIoCounters(*h);
  ASSERT_TRUE(antes);
  const std::string datos(1 << 20, 'x');
  const int fd = ::open(t.h("uno").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, datos.data(), datos.size()), ssize_t(datos.size()));
  std::string vuelta(datos.size(), '\0');
  ASSERT_EQ(::pread(fd, vuelta.data(), vuelta.size(), 0), ssize_t(vuelta.size()));
  ::close(fd);
  const auto despues = win::GetProcessIoCounters(*h);
  ASSERT_TRUE(despues);
  // Other threads of the test binary may add a little, never take away.
  EXPECT_GE(despues->WriteTransferCount - antes->WriteTransferCount, 1u << 20);
  EXPECT_LT(despues->WriteTransferCount - antes->WriteTransferCount, (1u << 20) + 65536);
  EXPECT_GE(despues->ReadTransferCount - antes->ReadTransferCount, 1u << 20);
  EXPECT_LT(despues->ReadTransferCount - antes->ReadTransferCount, (1u << 20) + 65536);

  char16_t b[1024];
  win::DWORD tam = 1024;
  ASSERT_EQ(win::QueryFullProcessImageNameW(*h, 0, b, &tam), win::kErrorSuccess);
  EXPECT_EQ(win::WideCharToMultiByte(std::u16string_view(b, tam)),
            en_windows(std::filesystem::canonical(program_invocation_name).string()));
  EXPECT_EQ(b[tam], u'\0');
  win::DWORD corto = tam;  // no room for the null
  EXPECT_EQ(win::QueryFullProcessImageNameW(*h, 0, b, &corto), win::kErrorInsufficientBuffer);
  EXPECT_EQ(win::QueryFullProcessImageNameW(*h, 1, b, &corto), win::kErrorInvalidParameter);
}

TEST(EscritoresEnVivo, AHandleStaysWithTheProcessItOpened) {
  const pid_t hijo = ::fork();
  if (hijo == 0) {
    ::pause();
    ::_exit(0);
  }
  auto h = win::OpenProcess(win::kProcessQueryLimitedInformation, false, win::DWORD(hijo));
  ASSERT_TRUE(h);
  EXPECT_TRUE(win::GetProcessIoCounters(*h));
  terminar(hijo);
  // Gone (and its id free for another program): no counters through the old handle.
  EXPECT_FALSE(win::GetProcessIoCounters(*h));
  EXPECT_FALSE(win::OpenProcess(win::kProcessQueryLimitedInformation, false, win::DWORD(hijo)));
  EXPECT_EQ(win::OpenProcess(0x1FFFFF, false, win::DWORD(::getpid())).error(), win::kErrorInvalidParameter);
  EXPECT_EQ(win::OpenProcess(win::kProcessQueryLimitedInformation, false, 0).error(), win::kErrorInvalidParameter);
}

TEST(EscritoresEnVivo, EnumerationAndTheSample) {
  win::DWORD ids[2] = {};
  win::DWORD bytes = 0;
  ASSERT_EQ(win::K32EnumProcesses(ids, sizeof ids, &bytes), win::kErrorSuccess);
  EXPECT_EQ(bytes, sizeof ids);  // full: there are more

  const auto m = sample_process_io();
  const auto yo = m.find(std::uint32_t(::getpid()));
  ASSERT_NE(yo, m.end());
  EXPECT_EQ(yo->second.nombre, std::filesystem::path(program_invocation_name).filename().string());
  // A kernel task has counters (when this user may read them) but no image:
  // "PID n" and no path.
  if (const auto k = m.find(2); k != m.end() && std::filesystem::exists("/proc/2/io")) {
    EXPECT_EQ(k->second.nombre, "PID 2");
    EXPECT_EQ(k->second.ruta, "");
  }
}
