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

std::uint64_t le(const unsigned char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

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

bool es_extendida(std::uint8_t t) { return t == 0x05 || t == 0x0F || t == 0x85; }

bool leer_gpt(Lector& l, std::uint32_t sector, TablaParticiones& t) {
  unsigned char cab[92];
  if (!l.leer(sector, cab, sizeof cab) || std::memcmp(cab, "EFI PART", 8) != 0) return false;
  const std::uint64_t lba_entradas = le(cab + 72, 8);
  const std::uint32_t cuantas = std::uint32_t(le(cab + 80, 4));
  const std::uint32_t tam_entrada = std::uint32_t(le(cab + 84, 4));
  if (tam_entrada < 128 || tam_entrada > 4096 || cuantas > 4096) return false;
  std::vector<unsigned char> e(tam_entrada);
  std::uint32_t numero = 0;
  for (std::uint32_t i = 0; i < cuantas; ++i) {
    if (!l.leer(lba_entradas * sector + std::uint64_t(i) * tam_entrada, e.data(), e.size())) return false;
    static const unsigned char CERO[16] = {};
    if (std::memcmp(e.data(), CERO, 16) == 0) continue;
    EntradaParticion p;
    p.numero = ++numero;
    const std::uint64_t primera = le(e.data() + 32, 8), ultima = le(e.data() + 40, 8);
    p.inicio = primera * sector;
    p.tamano = ultima >= primera ? (ultima - primera + 1) * sector : 0;
    p.tipo_gpt = guid_text(e.data());
    t.entradas.push_back(std::move(p));
  }
  t.estilo = "GPT";
  return true;
}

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

std::string guid_text(const unsigned char* b) {
  char s[40];
  std::snprintf(s, sizeof s, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", unsigned(le(b, 4)),
                unsigned(le(b + 4, 2)), unsigned(le(b + 6, 2)), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return s;
}

Resultado<TablaParticiones> read_partition_table(const std::string& ruta_host, std::uint32_t sector) {
  int fd = ::open(ruta_host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM)
      if (auto t = desde_sysfs(ruta_host)) return *t;
    return Resultado<TablaParticiones>::fallo(error_from_errno(e));
  }
  Lector l(fd);
  if (sector < 512) sector = 512;
  TablaParticiones t;
  t.estilo = "RAW";
  unsigned char mbr[512];
  if (!l.leer(0, mbr, sizeof mbr)) return t;
  if (mbr[510] != 0x55 || mbr[511] != 0xAA) return t;
  bool protectora = false;
  for (int i = 0; i < 4; ++i)
    if (mbr[446 + 16 * i + 4] == 0xEE) protectora = true;
  if (protectora) {
    TablaParticiones g;
    if (leer_gpt(l, sector, g)) return g;
    return t;
  }
  // A boot sector of a file system also ends in 55 AA; its "slots" hold code.
  for (int i = 0; i < 4; ++i) {
    const unsigned char* s = mbr + 446 + 16 * i;
    if (s[0] != 0 && s[0] != 0x80) return t;
  }
  std::uint32_t numero = 0;
  std::uint64_t extendida = 0;
  for (int i = 0; i < 4; ++i) {
    const unsigned char* s = mbr + 446 + 16 * i;
    if (s[4] == 0) continue;
    EntradaParticion p;
    p.numero = ++numero;
    p.tipo_mbr = s[4];
    p.activa = s[0] == 0x80;
    p.inicio = le(s + 8, 4) * sector;
    p.tamano = le(s + 12, 4) * sector;
    if (es_extendida(s[4]) && !extendida) extendida = p.inicio;
    t.entradas.push_back(p);
  }
  // Each EBR holds one logical partition (relative to itself) and the link
  // to the next EBR (relative to the extended partition).
  std::uint64_t ebr = extendida;
  for (int vueltas = 0; ebr && vueltas < 128; ++vueltas) {
    unsigned char b[512];
    if (!l.leer(ebr, b, sizeof b) || b[510] != 0x55 || b[511] != 0xAA) break;
    const unsigned char* s = b + 446;
    if (s[4] != 0) {
      EntradaParticion p;
      p.numero = ++numero;
      p.tipo_mbr = s[4];
      p.activa = s[0] == 0x80;
      p.logica = true;
      p.inicio = ebr + le(s + 8, 4) * sector;
      p.tamano = le(s + 12, 4) * sector;
      t.entradas.push_back(p);
    }
    const unsigned char* sig = b + 446 + 16;
    if (!es_extendida(sig[4]) || le(sig + 8, 4) == 0) break;
    ebr = extendida + le(sig + 8, 4) * sector;
  }
  t.estilo = "MBR";
  return t;
}

}  // namespace win
