#include "win/montajes.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>

#include "win/interno.h"
#include "win/montajes_lado.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/volumenes.h"

namespace win {

using montajes_lado::con_barra;

namespace {

// Kernel file systems are no volumes; tmpfs and the like are (a RAM disk
// mounted in a folder is a volume on Windows too).
bool es_del_nucleo(const std::string& tipo) {
  static const char* const nucleo[] = {"proc",        "sysfs",      "devtmpfs",  "devpts",     "cgroup",
                                       "cgroup2",     "securityfs", "debugfs",   "tracefs",    "pstore",
                                       "bpf",         "mqueue",     "hugetlbfs", "configfs",   "fusectl",
                                       "binfmt_misc", "nsfs",       "efivarfs",  "rpc_pipefs", "autofs"};
  for (const char* n : nucleo)
    if (tipo == n) return true;
  return false;
}

bool forma_guid(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const bool guion = i == 8 || i == 13 || i == 18 || i == 23;
    if (guion ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

std::optional<std::string> uuid_de(const std::string& origen) {
  char real[PATH_MAX];
  if (origen.rfind("/dev/", 0) != 0 || !::realpath(origen.c_str(), real)) return std::nullopt;
  DIR* d = ::opendir("/dev/disk/by-uuid");
  if (!d) return std::nullopt;
  std::optional<std::string> r;
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    char destino[PATH_MAX];
    const std::string enlace = std::string("/dev/disk/by-uuid/") + e->d_name;
    if (::realpath(enlace.c_str(), destino) && std::strcmp(destino, real) == 0) {
      r = interno::lower_ascii(e->d_name);
      break;
    }
  }
  ::closedir(d);
  return r;
}

// ext2/3/4 keep their UUID in the superblock; reading it needs the right to
// read the device (else the fsid names the volume).
std::optional<std::string> uuid_del_superbloque(const std::string& origen) {
  const int fd = ::open(origen.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  unsigned char magia[2] = {}, u[16] = {};
  const bool ext = ::pread(fd, magia, 2, 1024 + 0x38) == 2 && magia[0] == 0x53 && magia[1] == 0xEF &&
                   ::pread(fd, u, 16, 1024 + 0x68) == 16;
  ::close(fd);
  if (!ext) return std::nullopt;
  char b[40];
  std::snprintf(b, sizeof b, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1], u[2],
                u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return std::string(b);
}

std::string nombre_de(const interno::Montaje& m) {
  auto u = uuid_de(m.origen);
  if (!u || !forma_guid(*u)) u = uuid_del_superbloque(m.origen);
  if (u && forma_guid(*u)) return "\\\\?\\Volume{" + *u + "}\\";
  // The file system id as `stat -f` prints it (its first word, then its
  // second), then the device number.
  std::uint64_t primero = 0, segundo = 0;
  struct statvfs sv;
  if (::statvfs(m.punto.c_str(), &sv) == 0) {
    const std::uint64_t id = sv.f_fsid;
    primero = id & 0xFFFFFFFFu;
    segundo = id >> 32;
  }
  char b[80];
  std::snprintf(b, sizeof b, "\\\\?\\Volume{%08llx-%04llx-%04llx-0000-%012llx}\\",
                static_cast<unsigned long long>(primero), static_cast<unsigned long long>(segundo >> 16),
                static_cast<unsigned long long>(segundo & 0xFFFF),
                static_cast<unsigned long long>(m.dispositivo) & 0xFFFFFFFFFFFFull);
  return b;
}

bool es_bloque(const std::string& origen) {
  struct stat st;
  return origen.rfind("/dev/", 0) == 0 && ::stat(origen.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

bool es_carpeta_de_unidad(const std::string& carpeta) {
  for (const auto& u : drive_map())
    if (u.carpeta == carpeta) return true;
  return false;
}

bool empieza_sin_caso(std::string_view ruta, std::string_view prefijo) {
  return ruta.size() >= prefijo.size() && names_equal_ignore_case(ruta.substr(0, prefijo.size()), prefijo);
}

std::optional<const Unidad*> unidad_raiz(std::string_view raiz) {
  if ((raiz.size() == 2 || (raiz.size() == 3 && raiz[2] == '\\')) && raiz[1] == ':')
    if (const Unidad* u = find_drive(raiz[0])) return u;
  return std::nullopt;
}

CodigoError cabe(const std::string& s, std::size_t largo) {
  return s.size() + 1 > largo ? kErrorFilenameExcedRange : kErrorSuccess;
}

}  // namespace

std::vector<VolumenEnCarpeta> folder_mounted_volumes() {
  std::vector<VolumenEnCarpeta> r;
  for (const auto& m : interno::read_mountinfo()) {
    if (es_del_nucleo(m.tipo) || es_carpeta_de_unidad(m.punto) || !es_bloque(m.origen)) continue;
    auto w = windows_path(m.punto);
    if (!w || w->size() <= 3) continue;  // on no drive, or a drive root
    // A folder (not a file) holding another file system than its drive's:
    // bind mounts of the drive's own disk are the same volume.
    struct stat punto, unidad;
    const Unidad* u = find_drive((*w)[0]);
    if (!u || ::stat(m.punto.c_str(), &punto) != 0 || !S_ISDIR(punto.st_mode) ||
        ::stat(u->carpeta.c_str(), &unidad) != 0 || unidad.st_dev == m.dispositivo)
      continue;
    VolumenEnCarpeta v{nombre_de(m), con_barra(*w), m.punto, m.dispositivo, m.tipo};
    // A later mount over the same folder hides the earlier one.
    std::erase_if(r, [&](const VolumenEnCarpeta& x) { return x.carpeta == v.carpeta; });
    r.push_back(std::move(v));
  }
  return r;
}

Resultado<std::string> GetVolumeNameForVolumeMountPointW(std::string_view punto, std::size_t largo) {
  using R = Resultado<std::string>;
  if (punto.empty() || punto.back() != '\\') return R::fallo(kErrorInvalidParameter);
  std::string nombre;
  if (auto u = unidad_raiz(punto)) {
    auto b = BusquedaVolumenes::FindFirstVolumeW(nombre, 300);
    for (bool hay = b.ok(); hay; hay = b->FindNextVolumeW(nombre, 300) == kErrorSuccess)
      if (drive_of_volume_name(nombre.substr(0, nombre.size() - 1)) == (*u)->letra) {
        if (auto e = cabe(nombre, largo)) return R::fallo(e);
        return nombre;
      }
    return R::fallo(kErrorInvalidParameter);  // a network or SUBST drive has no volume of its own
  }
  for (const auto& v : folder_mounted_volumes())
    if (names_equal_ignore_case(v.punto, punto)) {
      if (auto e = cabe(v.nombre, largo)) return R::fallo(e);
      return v.nombre;
    }
  return R::fallo(kErrorNotAReparsePoint);
}

DWORD montajes_lado::folder_drive_type(std::string_view raiz) {
  for (const auto& v : folder_mounted_volumes()) {
    if (!names_equal_ignore_case(v.punto, raiz)) continue;
    if (v.sistema == "iso9660" || v.sistema == "udf") return kDriveCdrom;
    char base[96];
    std::snprintf(base, sizeof base, "/sys/dev/block/%u:%u/removable", major(v.dispositivo), minor(v.dispositivo));
    std::ifstream f(base);
    std::string s;
    std::getline(f, s);
    return s == "1" ? kDriveRemovable : kDriveFixed;
  }
  return kDriveNoRootDir;
}

std::optional<std::string> montajes_lado::mount_point_holding(const std::string& ruta, const std::string& raiz) {
  std::optional<std::string> r;
  const std::string con = con_barra(ruta);
  for (const auto& v : folder_mounted_volumes())
    if (v.punto.size() > r.value_or(raiz).size() && empieza_sin_caso(con, v.punto)) r = v.punto;
  return r;
}

}  // namespace win
