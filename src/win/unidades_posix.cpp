#include "win/unidades.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "win/entorno.h"
#include "win/interno.h"
#include "win/unidades_archivo.h"

namespace win {

namespace interno {

namespace {
// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string sin_escapes(const std::string& s) {
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) && octal(s[i + 2]) && octal(s[i + 3])) {
      r += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      r += s[i];
    }
  }
  return r;
}
}  // namespace

bool parse_mountinfo_line(const std::string& linea, Montaje& m) {
  std::istringstream in(linea);
  std::vector<std::string> campos;
  std::string c;
  while (in >> c) campos.push_back(c);
  auto guion = std::find(campos.begin(), campos.end(), "-");
  if (campos.size() < 7 || guion == campos.end() || guion - campos.begin() < 6 || campos.end() - guion < 3)
    return false;
  unsigned mayor = 0, menor = 0;
  if (std::sscanf(campos[2].c_str(), "%u:%u", &mayor, &menor) != 2) return false;
  m.dispositivo = makedev(mayor, menor);
  m.raiz = sin_escapes(campos[3]);
  m.punto = sin_escapes(campos[4]);
  m.tipo = *(guion + 1);
  m.origen = sin_escapes(*(guion + 2));
  return true;
}

std::vector<Montaje> read_mountinfo() {
  std::vector<Montaje> r;
  std::ifstream f("/proc/self/mountinfo");
  std::string linea;
  while (std::getline(f, linea)) {
    Montaje m;
    if (parse_mountinfo_line(linea, m)) r.push_back(std::move(m));
  }
  return r;
}

}  // namespace interno

namespace {

struct Mapa {
  std::vector<Unidad> unidades;
  std::vector<unsigned long> dispositivos;  // parallel to unidades
  std::string error;
};

bool es_pseudo(const std::string& tipo) {
  static const char* const pseudo[] = {"proc",    "sysfs",      "tmpfs",    "devtmpfs", "devpts",   "cgroup",
                                       "cgroup2", "securityfs", "debugfs",  "tracefs",  "pstore",   "bpf",
                                       "mqueue",  "hugetlbfs",  "configfs", "fusectl",  "autofs",   "binfmt_misc",
                                       "overlay", "squashfs",   "nsfs",     "ramfs",    "efivarfs", "rpc_pipefs"};
  for (const char* p : pseudo)
    if (tipo == p) return true;
  return false;
}

bool es_bloque(const std::string& origen) {
  struct stat st;
  return origen.rfind("/dev/", 0) == 0 && ::stat(origen.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::string nombre_windows_del_sistema(const std::string& tipo) {
  if (tipo == "ntfs" || tipo == "ntfs3") return "NTFS";
  if (tipo == "vfat" || tipo == "msdos") return "FAT32";
  if (tipo == "exfat") return "exFAT";
  if (tipo == "udf") return "UDF";
  if (tipo == "iso9660") return "CDFS";
  return tipo;
}

std::string tipo_del_dispositivo(const interno::Montaje& m) {
  if (m.tipo == "iso9660" || m.tipo == "udf") return "cdrom";
  char base[64];
  std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u", major(m.dispositivo), minor(m.dispositivo));
  std::string r = interno::first_line_of(std::string(base) + "/removable");
  if (r.empty()) r = interno::first_line_of(std::string(base) + "/../removable");
  return r == "1" ? "extraible" : "fijo";
}

// /dev/disk/by-label holds one link per labelled device; cheaper than blkid.
std::optional<std::string> etiqueta_del_dispositivo(const std::string& origen) {
  char real[PATH_MAX];
  if (!::realpath(origen.c_str(), real)) return std::nullopt;
  DIR* d = ::opendir("/dev/disk/by-label");
  if (!d) return std::nullopt;
  std::optional<std::string> r;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::string enlace = std::string("/dev/disk/by-label/") + e->d_name;
    char destino[PATH_MAX];
    if (!::realpath(enlace.c_str(), destino) || std::strcmp(destino, real) != 0) continue;
    // udev writes unsafe bytes as \xNN.
    std::string nombre = e->d_name, limpio;
    for (std::size_t i = 0; i < nombre.size(); ++i) {
      unsigned v = 0;
      if (nombre[i] == '\\' && i + 3 < nombre.size() && nombre[i + 1] == 'x' &&
          std::sscanf(nombre.substr(i + 2, 2).c_str(), "%2x", &v) == 1) {
        limpio += static_cast<char>(v);
        i += 3;
      } else {
        limpio += nombre[i];
      }
    }
    r = limpio;
    break;
  }
  ::closedir(d);
  return r;
}

std::optional<std::uint32_t> serie_de(const std::string& carpeta) {
  struct statvfs sv;
  if (::statvfs(carpeta.c_str(), &sv) != 0) return std::nullopt;
  std::uint64_t id = sv.f_fsid;
  return static_cast<std::uint32_t>(id ^ (id >> 32));
}

const interno::Montaje* montaje_de(const std::vector<interno::Montaje>& ms, const std::string& carpeta) {
  const interno::Montaje* mejor = nullptr;
  for (const auto& m : ms) {
    bool contiene = m.punto == "/" || carpeta == m.punto || carpeta.rfind(m.punto + "/", 0) == 0;
    if (contiene && (!mejor || m.punto.size() >= mejor->punto.size())) mejor = &m;
  }
  return mejor;
}

// Fills what the map left out from the host; never fails.
void completar(Unidad& u, const std::vector<interno::Montaje>& ms) {
  const interno::Montaje* m = montaje_de(ms, u.carpeta);
  bool es_punto = m && m->punto == u.carpeta;
  if (m) {
    if (!u.sistema) u.sistema = nombre_windows_del_sistema(m->tipo);
    if (!u.tipo) u.tipo = es_punto && es_bloque(m->origen) ? tipo_del_dispositivo(*m) : "fijo";
    if (es_punto && es_bloque(m->origen)) {
      if (!u.volumen) u.volumen = m->origen;
      if (!u.etiqueta) u.etiqueta = etiqueta_del_dispositivo(m->origen);
    }
  }
  if (!u.tipo) u.tipo = "fijo";
  if (!u.serie) u.serie = serie_de(u.carpeta);
}

std::vector<Unidad> mapa_por_defecto(const std::vector<interno::Montaje>& ms) {
  std::vector<Unidad> r;
  Unidad c;
  c.letra = 'C';
  c.carpeta = "/";
  r.push_back(c);
  std::vector<unsigned long> vistos;
  for (const auto& m : ms)
    if (m.punto == "/") vistos.push_back(m.dispositivo);
  char letra = 'D';
  for (const auto& m : ms) {
    if (letra > 'Z') break;
    if (m.punto == "/" || es_pseudo(m.tipo) || !es_bloque(m.origen)) continue;
    if (std::find(vistos.begin(), vistos.end(), m.dispositivo) != vistos.end()) continue;  // bind mounts
    vistos.push_back(m.dispositivo);
    Unidad u;
    u.letra = letra++;
    u.carpeta = m.punto;
    r.push_back(u);
  }
  return r;
}

std::string quitar_barras_finales(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

// A host folder as the map keeps it: absolute, no trailing slash but "/".
std::optional<std::string> carpeta_del_host(const std::string& c) {
  if (c.empty() || c[0] != '/') return std::nullopt;
  return quitar_barras_finales(c);
}

std::unique_ptr<Mapa> cargar() {
  auto mapa = std::make_unique<Mapa>();
  auto ms = interno::read_mountinfo();
  std::optional<std::vector<Unidad>> desde_archivo;
  auto archivo = host_variable("QUORVANE_UNIDADES");
  if (archivo && !archivo->empty()) {
    desde_archivo = interno::drive_map_file(*archivo, carpeta_del_host, mapa->error);
    if (!desde_archivo) {
      mapa->error = "QUORVANE_UNIDADES (" + *archivo + "): " + mapa->error;
      std::fprintf(stderr, "quorvane: %s; using the default drive map\n", mapa->error.c_str());
    }
  }
  mapa->unidades = desde_archivo ? std::move(*desde_archivo) : mapa_por_defecto(ms);
  std::sort(mapa->unidades.begin(), mapa->unidades.end(),
            [](const Unidad& a, const Unidad& b) { return a.letra < b.letra; });
  for (auto& u : mapa->unidades) {
    completar(u, ms);
    struct stat st;
    mapa->dispositivos.push_back(::stat(u.carpeta.c_str(), &st) == 0 ? st.st_dev : 0);
    const int fd = ::open(u.carpeta.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
      u.carpeta_dispositivo = st.st_dev;
      u.carpeta_nodo = st.st_ino;
    } else if (::lstat(u.carpeta.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      u.carpeta_enlace = true;
    }
    if (fd >= 0) ::close(fd);
  }
  return mapa;
}

interno::CargasDelMapa<Mapa>& cargas() {
  static interno::CargasDelMapa<Mapa> c;
  return c;
}

const Mapa& mapa() { return cargas().actual(cargar); }

}  // namespace

const std::vector<Unidad>& drive_map() { return mapa().unidades; }

void reload_drive_map() { cargas().recargar(cargar); }

std::string drive_map_error() { return mapa().error; }

std::uint32_t GetLogicalDrives() {
  std::uint32_t bits = 0;
  for (const auto& u : drive_map())
    if (u.letra >= 'A' && u.letra <= 'Z') bits |= 1u << (u.letra - 'A');
  return bits;
}

namespace interno {
unsigned long drive_device(char letra) {
  const Mapa& m = mapa();
  const char l = interno::upper_ascii(letra);
  for (std::size_t i = 0; i < m.unidades.size(); ++i)
    if (m.unidades[i].letra == l) return m.dispositivos[i];
  return 0;
}
}  // namespace interno

}  // namespace win
