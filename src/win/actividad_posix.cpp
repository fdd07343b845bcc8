#include "win/actividad.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "win/costuras.h"
#include "win/proceso.h"

namespace win {

namespace {

std::string raiz() { return interno::proc_root(); }

void put(std::string& r, std::size_t at, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) r[at + std::size_t(i)] = char(v >> (8 * i));
}

std::uint64_t ticks_a_100ns(std::uint64_t ticks) {
  static const long hz = [] {
    long v = ::sysconf(_SC_CLK_TCK);
    return v > 0 ? v : 100;
  }();
  return ticks * (10'000'000ull / std::uint64_t(hz));
}

// One read of a small proc file (a few system calls: thousands of
// processes are read for every sample).
bool leer(const std::string& ruta, std::string& out) {
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char b[4096];
  out.clear();
  for (;;) {
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(b, std::size_t(n));
  }
  ::close(fd);
  return true;
}

struct ProcesoLeido {
  std::uint32_t pid = 0, padre = 0;
  std::u16string nombre;
  std::uint64_t lee = 0, escribe = 0, usuario = 0, nucleo = 0;
};

std::optional<ProcesoLeido> leer_proceso(const std::string& base, std::uint32_t pid) {
  const std::string dir = base + "/" + std::to_string(pid);
  std::string stat, io;
  if (!leer(dir + "/stat", stat) || !leer(dir + "/io", io)) return std::nullopt;
  ProcesoLeido p;
  p.pid = pid;
  // The name (the task's comm, as /proc/[pid]/comm gives it) sits between
  // the first '(' and the last ')': it may hold ") " itself.
  const auto apertura = stat.find('('), cierre = stat.rfind(')');
  if (apertura == std::string::npos || cierre == std::string::npos || cierre < apertura) return std::nullopt;
  p.nombre = MultiByteToWideChar(std::string_view(stat).substr(apertura + 1, cierre - apertura - 1));
  // After the state letter: ppid pgrp session tty tpgid flags minflt cminflt
  // majflt cmajflt utime stime.
  const char* c = stat.c_str() + cierre + 1;
  while (*c == ' ') ++c;
  if (!*c) return std::nullopt;
  ++c;
  std::uint64_t v[12] = {};
  for (auto& x : v) {
    char* fin = nullptr;
    const long long n = std::strtoll(c, &fin, 10);  // tty and tpgid may be -1
    if (fin == c) return std::nullopt;
    x = std::uint64_t(n);
    c = fin;
  }
  p.padre = std::uint32_t(v[0]);
  p.usuario = ticks_a_100ns(v[10]);
  p.nucleo = ticks_a_100ns(v[11]);
  // What reached the storage: io_uring and direct I/O move read_bytes and
  // write_bytes but not rchar and wchar, and a page-cache hit the reverse.
  std::uint64_t leidos = 0, escritos = 0;
  bool hay_r = false, hay_w = false;
  for (std::size_t at = 0; at < io.size();) {
    const auto fin = io.find('\n', at);
    const std::string_view linea =
        std::string_view(io).substr(at, fin == std::string::npos ? std::string::npos : fin - at);
    if (linea.starts_with("read_bytes: ")) leidos = std::strtoull(linea.data() + 12, nullptr, 10), hay_r = true;
    else if (linea.starts_with("write_bytes: ")) escritos = std::strtoull(linea.data() + 13, nullptr, 10), hay_w = true;
    if (fin == std::string::npos) break;
    at = fin + 1;
  }
  if (!hay_r || !hay_w) return std::nullopt;
  p.lee = leidos;
  p.escribe = escritos;
  return p;
}

}  // namespace

std::optional<std::string> disk_performance_of_device(unsigned major, unsigned minor) {
  const std::string base = raiz();
  std::ifstream f(base + "/diskstats");
  std::string linea;
  while (std::getline(f, linea)) {
    std::istringstream in(linea);
    unsigned ma = 0, mi = 0;
    std::string nombre;
    std::uint64_t c[11] = {};
    if (!(in >> ma >> mi >> nombre)) continue;
    if (ma != major || mi != minor) continue;
    for (auto& x : c) in >> x;
    if (!in) return std::nullopt;
    // reads, merged, sectors read, ms reading, writes, merged, sectors
    // written, ms writing, in flight, ms doing I/O, weighted ms.
    std::string up;
    double segundos = 0;
    if (leer(base + "/uptime", up)) segundos = std::strtod(up.c_str(), nullptr);
    const std::uint64_t transcurrido_ms = std::uint64_t(segundos * 1000.0);
    const std::uint64_t ocioso_ms = transcurrido_ms > c[9] ? transcurrido_ms - c[9] : 0;
    std::string r(kDiskPerformanceSize, '\0');
    put(r, 0, c[2] * 512, 8);
    put(r, 8, c[6] * 512, 8);
    put(r, 16, c[3] * 10'000, 8);
    put(r, 24, c[7] * 10'000, 8);
    put(r, 32, ocioso_ms * 10'000, 8);
    put(r, 40, std::uint32_t(c[0]), 4);
    put(r, 44, std::uint32_t(c[4]), 4);
    put(r, 48, std::uint32_t(c[8]), 4);
    put(r, 56, transcurrido_ms * 10'000, 8);
    return r;
  }
  return std::nullopt;
}

bool GetSystemTimes(std::uint64_t& idle, std::uint64_t& kernel, std::uint64_t& user) {
  std::ifstream f(raiz() + "/stat");
  std::string cpu;
  std::uint64_t us = 0, ni = 0, sy = 0, id = 0, io = 0, irq = 0, sirq = 0, steal = 0;
  if (!(f >> cpu >> us >> ni >> sy >> id >> io >> irq >> sirq) || cpu != "cpu") return false;
  f >> steal;  // absent on old kernels
  idle = ticks_a_100ns(id + io);
  kernel = ticks_a_100ns(sy + irq + sirq + steal) + idle;
  user = ticks_a_100ns(us + ni);
  return true;
}

DWORD NtQuerySystemInformation(std::uint32_t clase, void* buffer, std::uint32_t tam, std::uint32_t* devuelto) {
  if (clase != kSystemProcessInformation) return kStatusInvalidInfoClass;
  const std::string base = raiz();
  std::vector<ProcesoLeido> lista;
  ProcesoLeido ocioso;  // the idle process Windows lists first
  lista.push_back(ocioso);
  if (DIR* d = ::opendir(base.c_str())) {
    while (dirent* e = ::readdir(d)) {
      char* fin = nullptr;
      const unsigned long pid = std::strtoul(e->d_name, &fin, 10);
      if (!*e->d_name || *fin || pid == 0) continue;
      if (auto p = leer_proceso(base, std::uint32_t(pid))) lista.push_back(std::move(*p));
    }
    ::closedir(d);
  }
  std::size_t total = 0;
  for (const auto& p : lista) total += kProcessEntrySize + ((p.nombre.size() * 2 + 2 + 7) & ~std::size_t(7));
  if (devuelto) *devuelto = std::uint32_t(total);
  if (!buffer || total > tam) return kStatusInfoLengthMismatch;
  auto* b = static_cast<unsigned char*>(buffer);
  std::memset(b, 0, total);
  std::size_t at = 0;
  std::string e(kProcessEntrySize, '\0');
  for (std::size_t i = 0; i < lista.size(); ++i) {
    const auto& p = lista[i];
    const std::size_t nombre_bytes = p.nombre.size() * 2;
    const std::size_t largo = kProcessEntrySize + ((nombre_bytes + 2 + 7) & ~std::size_t(7));
    std::fill(e.begin(), e.end(), '\0');
    put(e, kSpiNextEntryOffset, i + 1 < lista.size() ? largo : 0, 4);
    put(e, kSpiUserTime, p.usuario, 8);
    put(e, kSpiKernelTime, p.nucleo, 8);
    put(e, kSpiImageNameLength, nombre_bytes, 2);
    put(e, kSpiImageNameLength + 2, nombre_bytes + 2, 2);
    put(e, kSpiImageNameBuffer, nombre_bytes ? reinterpret_cast<std::uintptr_t>(b + at + kProcessEntrySize) : 0, 8);
    put(e, kSpiUniqueProcessId, p.pid, 8);
    put(e, kSpiInheritedFromUniqueProcessId, p.padre, 8);
    put(e, kSpiReadTransferCount, p.lee, 8);
    put(e, kSpiWriteTransferCount, p.escribe, 8);
    std::memcpy(b + at, e.data(), kProcessEntrySize);
    for (std::size_t k = 0; k < p.nombre.size(); ++k) {
      b[at + kProcessEntrySize + 2 * k] = std::uint8_t(p.nombre[k]);
      b[at + kProcessEntrySize + 2 * k + 1] = std::uint8_t(p.nombre[k] >> 8);
    }
    at += largo;
  }
  return kStatusSuccess;
}

}  // namespace win
