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
    const std::string impresa(trim_trailing_backslashes_keep_root(*w));
    std::string r = interno::mount_point_buffer("\\??\\" + impresa + (impresa.back() == '\\' ? "" : "\\"), impresa);
    *salida = std::move(r);
    return kErrorSuccess;
  }
  if (codigo != kFsctlSetReparsePoint) return kErrorInvalidFunction;
  if (S_ISLNK(st.st_mode)) return kErrorInvalidReparseData;  // already one: NTFS wants the same tag and data
  if (!S_ISDIR(st.st_mode)) return kErrorDirectory;
  auto nombres = interno::mount_point_names(entrada);
  if (!nombres) return nombres.error();
  std::string destino = nombres->sustituto.substr(4);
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
