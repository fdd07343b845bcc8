#include "win/reparse.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "win/interno.h"
#include "win/proceso.h"
#include "win/rutas.h"
#include "win/ruta_windows.h"

namespace win {
namespace {

std::uint16_t u16(std::string_view b, std::size_t en) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[en]) | static_cast<unsigned char>(b[en + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t en) {
  return u16(b, en) | static_cast<std::uint32_t>(u16(b, en + 2)) << 16;
}
void put16(std::string& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
std::u16string from_le(std::string_view b) {
  std::u16string r;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) r += static_cast<char16_t>(u16(b, i));
  return r;
}
void put_le(std::string& b, std::u16string_view t) {
  for (char16_t c : t) put16(b, static_cast<std::uint16_t>(c));
}

// The substitute name of a valid mount-point buffer, as UTF-8 ("\??\X:\...").
Resultado<std::string> substitute_of(std::string_view b) {
  using R = Resultado<std::string>;
  if (b.size() < 16 || b.size() > kMaximumReparseDataBufferSize) return R::fallo(kErrorInvalidReparseData);
  if (u32(b, 0) != kIoReparseTagMountPoint) return R::fallo(kErrorInvalidReparseData);
  const std::size_t datos = u16(b, 4);
  if (datos + 8 != b.size() || datos < 8) return R::fallo(kErrorInvalidReparseData);
  const std::size_t ruta = datos - 8;
  const std::size_t so = u16(b, 8), sl = u16(b, 10), po = u16(b, 12), pl = u16(b, 14);
  if ((so | sl | po | pl) & 1 || so + sl > ruta || po + pl > ruta || sl == 0) return R::fallo(kErrorInvalidReparseData);
  const std::string sub = WideCharToMultiByte(from_le(b.substr(16 + so, sl)));
  if (sub.size() < 7 || sub.compare(0, 4, "\\??\\") != 0 || !is_drive_letter(sub[4]) || sub[5] != ':' || sub[6] != '\\')
    return R::fallo(kErrorInvalidReparseData);
  return sub;
}

}  // namespace

DWORD link_tag_at(int dir, const char* nombre) {
  char buf[PATH_MAX];
  const ssize_t n = ::readlinkat(dir, nombre, buf, sizeof buf);
  return n > 1 && buf[0] == '/' && buf[n - 1] == '/' ? kIoReparseTagMountPoint : kIoReparseTagSymlink;
}

CodigoError DeviceIoControl(const Archivo& carpeta, DWORD codigo, std::string_view entrada, std::string* salida) {
  const int fd = carpeta.descriptor_for_layer();
  if (fd < 0) return kErrorInvalidHandle;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return error_from_errno(errno);
  if (codigo == kFsctlGetReparsePoint) {
    if (!salida) return kErrorInvalidParameter;
    char buf[PATH_MAX];
    const ssize_t n = S_ISLNK(st.st_mode) ? ::readlinkat(fd, "", buf, sizeof buf) : -1;
    if (n < 2 || buf[0] != '/' || buf[n - 1] != '/') return kErrorNotAReparsePoint;
    auto w = windows_path(std::string(buf, static_cast<std::size_t>(n - 1)));
    if (!w) return kErrorNotAReparsePoint;
    std::string impresa = *w;
    impresa = std::string(trim_trailing_backslashes_keep_root(impresa));
    const std::u16string print = MultiByteToWideChar(impresa);
    const std::u16string sub = MultiByteToWideChar("\\??\\" + impresa + (impresa.back() == '\\' ? "" : "\\"));
    const std::size_t ruta = (sub.size() + 1 + print.size() + 1) * 2;
    std::string r;
    put32(r, kIoReparseTagMountPoint);
    put16(r, static_cast<std::uint16_t>(ruta + 8));
    put16(r, 0);
    put16(r, 0);
    put16(r, static_cast<std::uint16_t>(sub.size() * 2));
    put16(r, static_cast<std::uint16_t>(sub.size() * 2 + 2));
    put16(r, static_cast<std::uint16_t>(print.size() * 2));
    put_le(r, sub);
    put16(r, 0);
    put_le(r, print);
    put16(r, 0);
    *salida = std::move(r);
    return kErrorSuccess;
  }
  if (codigo != kFsctlSetReparsePoint) return kErrorInvalidFunction;
  if (S_ISLNK(st.st_mode)) return kErrorInvalidReparseData;  // already one: NTFS wants the same tag and data
  if (!S_ISDIR(st.st_mode)) return kErrorDirectory;
  auto sub = substitute_of(entrada);
  if (!sub) return sub.error();
  std::string destino = sub->substr(4);
  destino = std::string(trim_trailing_backslashes_keep_root(destino));
  auto host = host_path(destino);
  if (!host) return kErrorNotSupported;  // a drive the map lacks has no host folder to name
  {
    const int d = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d < 0) return error_from_errno(errno);
    DIR* dir = ::fdopendir(d);
    if (!dir) {
      ::close(d);
      return kErrorAccessDenied;
    }
    bool vacia = true;
    while (dirent* e = ::readdir(dir))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) vacia = false;
    ::closedir(dir);
    if (!vacia) return kErrorDirNotEmpty;
  }
  // The folder this handle holds, by its parent: still the same object? A
  // folder made beneath a held one is reached through that one; one opened
  // by path, through its path's parent.
  int padre = -1;
  std::string nombre = carpeta.name_in_parent_for_layer();
  if (carpeta.parent_for_layer() >= 0) {
    padre = ::fcntl(carpeta.parent_for_layer(), F_DUPFD_CLOEXEC, 0);
  } else {
    const std::string& h = carpeta.host_for_layer();
    const auto barra = h.find_last_of('/');
    if (barra == std::string::npos || barra + 1 >= h.size()) return kErrorAccessDenied;
    nombre = h.substr(barra + 1);
    padre = ::open(barra == 0 ? "/" : h.substr(0, barra).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (padre < 0) return error_from_errno(errno);
  struct stat ahora {};
  CodigoError r = kErrorSuccess;
  if (::fstatat(padre, nombre.c_str(), &ahora, AT_SYMLINK_NOFOLLOW) != 0 || ahora.st_ino != st.st_ino ||
      ahora.st_dev != st.st_dev) {
    r = kErrorFileInvalid;
  } else if (::unlinkat(padre, nombre.c_str(), AT_REMOVEDIR) != 0) {
    r = errno == ENOTEMPTY || errno == EEXIST ? kErrorDirNotEmpty : error_from_errno(errno);
  } else if (::symlinkat((*host + (host->back() == '/' ? "" : "/")).c_str(), padre, nombre.c_str()) != 0) {
    r = error_from_errno(errno);
    ::mkdirat(padre, nombre.c_str(), st.st_mode & 07777);  // the empty folder back, as it was
  }
  ::close(padre);
  return r;
}

}  // namespace win
