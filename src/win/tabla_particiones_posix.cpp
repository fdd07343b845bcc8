#include "win/tabla_particiones.h"

#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "win/interno.h"

namespace win {

namespace {

class Lector {
 public:
  explicit Lector(int fd) : fd_(fd) {}
  ~Lector() { ::close(fd_); }
  bool leer(std::uint64_t desde, void* datos, std::size_t tam) {
    auto* p = static_cast<unsigned char*>(datos);
    while (tam) {
      ssize_t n = ::pread(fd_, p, tam, off_t(desde));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      desde += std::uint64_t(n);
      tam -= std::size_t(n);
    }
    return true;
  }

 private:
  int fd_;
};

// One property of udev's record of a block device ("E:KEY=value").
std::string udev(dev_t dev, const std::string& clave) {
  std::ifstream in("/run/udev/data/b" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev)));
  for (std::string l; std::getline(in, l);)
    if (l.starts_with("E:" + clave + "=")) return l.substr(clave.size() + 3);
  return {};
}

// A block device this process may not read (a container's device rules): the
// kernel's own view of its partitions, with udev's types where it has them.
std::optional<TablaParticiones> desde_sysfs(const std::string& ruta_host) {
  struct stat st {};
  if (::stat(ruta_host.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
  const std::string base =
      "/sys/dev/block/" + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
  DIR* d = ::opendir(base.c_str());
  if (!d) return std::nullopt;
  TablaParticiones t;
  const std::string tipo = udev(st.st_rdev, "ID_PART_TABLE_TYPE");
  t.estilo = tipo == "gpt" ? "GPT" : tipo == "dos" ? "MBR" : "RAW";
  while (dirent* e = ::readdir(d)) {
    const std::string carpeta = base + "/" + e->d_name;
    const std::string numero = interno::first_line_of(carpeta + "/partition");
    if (numero.empty()) continue;
    EntradaParticion p;
    p.numero = std::uint32_t(std::strtoul(numero.c_str(), nullptr, 10));
    p.inicio = std::strtoull(interno::first_line_of(carpeta + "/start").c_str(), nullptr, 10) * 512;
    p.tamano = std::strtoull(interno::first_line_of(carpeta + "/size").c_str(), nullptr, 10) * 512;
    const std::string dev = interno::first_line_of(carpeta + "/dev");
    const auto dos_puntos = dev.find(':');
    if (dos_puntos != std::string::npos) {
      const dev_t hijo =
          makedev(std::strtoul(dev.c_str(), nullptr, 10), std::strtoul(dev.c_str() + dos_puntos + 1, nullptr, 10));
      const std::string tipo_entrada = udev(hijo, "ID_PART_ENTRY_TYPE");
      if (t.estilo == "GPT" && !tipo_entrada.empty()) p.tipo_gpt = "{" + tipo_entrada + "}";
      if (t.estilo == "MBR" && tipo_entrada.starts_with("0x"))
        p.tipo_mbr = std::uint8_t(std::strtoul(tipo_entrada.c_str(), nullptr, 16));
      p.activa = udev(hijo, "ID_PART_ENTRY_FLAGS") == "0x80";
      p.logica = t.estilo == "MBR" && p.numero > 4;
    }
    t.entradas.push_back(std::move(p));
  }
  ::closedir(d);
  if (t.entradas.empty()) return std::nullopt;
  if (t.estilo == "RAW") t.estilo = "MBR";  // partitions without a known table kind
  std::sort(t.entradas.begin(), t.entradas.end(),
            [](const EntradaParticion& a, const EntradaParticion& b) { return a.numero < b.numero; });
  return t;
}

}  // namespace

Resultado<TablaParticiones> read_partition_table(const std::string& ruta_host, std::uint32_t sector) {
  int fd = ::open(ruta_host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM)
      if (auto t = desde_sysfs(ruta_host)) return *t;
    return Resultado<TablaParticiones>::fallo(error_from_errno(e));
  }
  Lector l(fd);
  return parse_partition_table(
      [&](std::uint64_t desde, void* datos, std::size_t tam) { return l.leer(desde, datos, tam); }, sector);
}

}  // namespace win
