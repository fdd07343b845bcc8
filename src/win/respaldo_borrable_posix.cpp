// The Linux side: mounts, loop devices, swap and holders from /proc and /sys.
#include "win/respaldo_borrable.h"

#include "win/respaldo_borrable_interno.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/loop.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "win/entorno.h"
#include "win/rutas.h"
#include "win/titulares.h"
#include "win/unidades.h"

namespace win {

namespace {

constexpr unsigned kMayorLazo = 7;

using Identidad = std::pair<dev_t, ino_t>;

std::string real(const std::string& ruta) {
  char r[PATH_MAX];
  if (!::realpath(ruta.c_str(), r)) return ruta;
  return r;
}

std::string linea(const std::string& archivo) {
  std::ifstream in(archivo);
  std::string s;
  std::getline(in, s);
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::vector<std::string> entradas(const std::string& carpeta) {
  std::vector<std::string> r;
  if (DIR* d = ::opendir(carpeta.c_str())) {
    while (auto* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") r.push_back(n);
    }
    ::closedir(d);
  }
  return r;
}

std::string numeros(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

std::optional<dev_t> numeros_de(const std::string& mm) {
  unsigned a = 0, b = 0;
  char fin = 0;
  if (std::sscanf(mm.c_str(), "%u:%u%c", &a, &b, &fin) != 2) return std::nullopt;
  return makedev(a, b);
}

// mountinfo and /proc/swaps write a space, tab, newline and backslash as \ooo.
std::string sin_escapes(const std::string& s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      r.push_back(char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}

// The file behind a loop device: what LOOP_GET_STATUS64 says through `fd`,
// else (a device this process cannot open) the file its sysfs path names now.
std::optional<Identidad> detras_del_lazo(int fd, dev_t rdev, std::uint64_t* desplazamiento = nullptr) {
  loop_info64 info{};
  if (fd >= 0 && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0) {
    if (desplazamiento) *desplazamiento = info.lo_offset;
    return Identidad{dev_t(info.lo_device), ino_t(info.lo_inode)};
  }
  std::string ruta = linea("/sys/dev/block/" + numeros(rdev) + "/loop/backing_file");
  if (ruta.empty() || ruta.ends_with(" (deleted)")) return std::nullopt;
  struct stat st {};
  if (::stat(ruta.c_str(), &st) != 0) return std::nullopt;
  return Identidad{st.st_dev, st.st_ino};
}

std::optional<Identidad> detras_del_lazo_en(const std::string& nombre, dev_t rdev) {
  // Only when /dev/<name> is that very device.
  int fd = ::open(("/dev/" + nombre).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode) || st.st_rdev != rdev)) {
    ::close(fd);
    fd = -1;
  }
  auto r = detras_del_lazo(fd, rdev);
  if (fd >= 0) ::close(fd);
  return r;
}

// What the target is: its block devices (with their partitions) and the
// files that hold its bytes.
struct Objetivo {
  std::set<dev_t> dispositivos;
  std::set<Identidad> archivos;
  std::vector<std::string> carpetas;  // sysfs folders, for holders

  void agregar_dispositivo(dev_t dev) {
    if (!dispositivos.insert(dev).second) return;
    const std::string base = real("/sys/dev/block/" + numeros(dev));
    carpetas.push_back(base);
    for (const auto& n : entradas(base)) {
      const std::string c = base + "/" + n;
      struct stat st {};
      if (::stat((c + "/partition").c_str(), &st) != 0) continue;
      carpetas.push_back(c);
      if (auto d = numeros_de(linea(c + "/dev"))) dispositivos.insert(*d);
    }
  }
  bool es(const struct stat& st) const {
    if (S_ISBLK(st.st_mode)) return dispositivos.count(st.st_rdev) > 0;
    if (S_ISREG(st.st_mode)) return archivos.count({st.st_dev, st.st_ino}) > 0;
    return false;
  }
  bool es(const std::string& ruta) const {
    struct stat st {};
    return !ruta.empty() && ruta[0] == '/' && ::stat(ruta.c_str(), &st) == 0 && es(st);
  }
  // A folder whose file system lives on the target.
  bool aloja(const std::string& ruta) const {
    struct stat st {};
    return !ruta.empty() && ::stat(ruta.c_str(), &st) == 0 && dispositivos.count(st.st_dev) > 0;
  }
};

// Every loop device over one of the target's files joins it, so a second
// loop over a mounted image is the mounted disk. True when such a loop other
// than `propio` exists (a mount behind it may be in any mount namespace), or
// a bound loop whose file cannot be told.
bool agregar_lazos(Objetivo& o, std::optional<dev_t> propio) {
  bool otro = false;
  for (const auto& n : entradas("/sys/block")) {
    if (!n.starts_with("loop")) continue;
    auto dev = numeros_de(linea("/sys/block/" + n + "/dev"));
    if (!dev) continue;
    auto a = detras_del_lazo_en(n, *dev);
    if (!a) {
      otro = otro || (dev != propio && !linea("/sys/block/" + n + "/loop/backing_file").empty());
      continue;
    }
    if (!o.archivos.count(*a)) continue;
    o.agregar_dispositivo(*dev);
    otro = otro || dev != propio;
  }
  return otro;
}

bool montado(const Objetivo& o) {
  std::ifstream in("/proc/self/mountinfo");
  std::string l;
  while (std::getline(in, l)) {
    std::istringstream campos(l);
    std::string id, padre, mm;
    campos >> id >> padre >> mm;
    if (auto d = numeros_de(mm); d && o.dispositivos.count(*d)) return true;
    const auto guion = l.find(" - ");
    if (guion == std::string::npos) continue;
    std::istringstream resto(l.substr(guion + 3));
    std::string tipo, fuente;
    resto >> tipo >> fuente;
    if (o.es(sin_escapes(fuente))) return true;
  }
  return false;
}

bool intercambio(const Objetivo& o) {
  std::ifstream in("/proc/swaps");
  std::string l;
  std::getline(in, l);  // header
  while (std::getline(in, l)) {
    std::istringstream campos(l);
    std::string ruta;
    campos >> ruta;
    if (o.es(sin_escapes(ruta))) return true;
  }
  return false;
}

// The drive map's letters (their folder's device, their volume) and the
// program's own folders (data, temporary, the executable's) must not sit on
// it. A letter's "disco" image only lays out its partitions: its files are
// in the folder.
bool lo_usa_el_programa(const Objetivo& o) {
  for (const auto& u : drive_map()) {
    if (o.aloja(u.carpeta)) return true;
    if (u.volumen && o.es(*u.volumen)) return true;
  }
  for (const char* v : {"APPDATA", "LOCALAPPDATA", "TEMP", "ProgramData"})
    if (auto w = GetEnvironmentVariableW(v))
      if (auto h = host_path(*w); h && o.aloja(*h)) return true;
  if (auto exe = executable_path())
    if (auto h = host_path(*exe); h && o.aloja(*h)) return true;
  return false;
}

bool con_titulares(const Objetivo& o) {
  for (const auto& c : o.carpetas)
    if (!entradas(c + "/holders").empty()) return true;
  return false;
}

}  // namespace

namespace {

// `exclusivo`: for a block device, whether `fd` is an O_EXCL open.
HechosRespaldo hechos_de(int fd, bool exclusivo, std::uint32_t numero, const std::string& respaldo) {
  HechosRespaldo h;
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return h;
  h.existe = true;
  h.archivo_regular = S_ISREG(st.st_mode);
  h.dispositivo_de_bloque = S_ISBLK(st.st_mode);
  h.en_lista_explicita = interno::named_in_explicit_list(numero, respaldo);
  Objetivo o;
  if (h.archivo_regular) o.archivos.insert({st.st_dev, st.st_ino});
  if (h.dispositivo_de_bloque) {
    o.agregar_dispositivo(st.st_rdev);
    h.lazo = major(st.st_rdev) == kMayorLazo;
    if (h.lazo) {
      if (auto a = detras_del_lazo(fd, st.st_rdev)) {
        o.archivos.insert(*a);
        // Regular, as far as the sysfs path tells: a loop over a disk is not a test image.
        const std::string ruta = linea("/sys/dev/block/" + numeros(st.st_rdev) + "/loop/backing_file");
        struct stat sb {};
        h.lazo_sobre_archivo =
            ::stat(ruta.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_dev == a->first && sb.st_ino == a->second;
      }
    }
  }
  if (!o.archivos.empty())
    h.servido_por_lazo = agregar_lazos(o, h.dispositivo_de_bloque ? std::optional(st.st_rdev) : std::nullopt);
  h.montado = montado(o) || intercambio(o) || lo_usa_el_programa(o);
  h.con_titulares = con_titulares(o);
  h.abierto_por_otro = held_by_another_process(o.dispositivos, o.archivos);
  if (h.archivo_regular) h.sin_exclusiva = !sole_open_of_file(fd);
  if (h.dispositivo_de_bloque) h.sin_exclusiva = !exclusivo;
  return h;
}

}  // namespace

HechosRespaldo backing_facts_of(int fd, std::uint32_t numero, const std::string& respaldo) {
  return hechos_de(fd, true, numero, respaldo);
}

HechosRespaldo backing_facts(std::uint32_t numero, const std::string& respaldo) {
  HechosRespaldo h;
  if (respaldo.empty()) return h;
  const int fd = ::open(respaldo.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat st {};
    if (errno == ELOOP && ::lstat(respaldo.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) h.existe = h.enlace = true;
    return h;
  }
  // A block device is looked at through an exclusive open of that very
  // node, which fails while it is mounted or claimed in any namespace.
  struct stat st {};
  int exclusivo = -1;
  if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode))
    exclusivo = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  h = hechos_de(exclusivo >= 0 ? exclusivo : fd, exclusivo >= 0, numero, respaldo);
  if (exclusivo >= 0) ::close(exclusivo);
  ::close(fd);
  return h;
}

std::string backing_unique_id_of(int fd) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  if (S_ISBLK(st.st_mode)) {
    std::string que = "b:" + numeros(st.st_rdev);
    std::uint64_t desde = 0;
    if (major(st.st_rdev) == kMayorLazo)
      if (auto a = detras_del_lazo(fd, st.st_rdev, &desde))
        que += ":" + std::to_string(a->first) + ":" + std::to_string(a->second) + ":" + std::to_string(desde);
    return interno::unique_id_of(que);
  }
  return interno::unique_id_of("f:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
}

std::string backing_unique_id(const std::string& respaldo) {
  if (respaldo.empty()) return {};
  const int fd = ::open(respaldo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    std::string r = backing_unique_id_of(fd);
    ::close(fd);
    return r;
  }
  // A device this process may not open: its number alone.
  struct stat st {};
  if (::stat(respaldo.c_str(), &st) != 0) return {};
  if (S_ISBLK(st.st_mode)) {
    std::string que = "b:" + numeros(st.st_rdev);
    if (major(st.st_rdev) == kMayorLazo)
      if (auto a = detras_del_lazo(-1, st.st_rdev))
        que += ":" + std::to_string(a->first) + ":" + std::to_string(a->second) + ":0";
    return interno::unique_id_of(que);
  }
  return interno::unique_id_of("f:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino));
}

}  // namespace win
