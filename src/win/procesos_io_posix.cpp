#include "win/procesos_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "win/proceso.h"
#include "win/rutas.h"

namespace win {

namespace {

DWORD desde_errno(int e) {
  switch (e) {
    case ENOENT:
    case ESRCH:
      return kErrorInvalidParameter;
    case EACCES:
    case EPERM:
      return kErrorAccessDenied;
    case EMFILE:
    case ENFILE:
      return kErrorTooManyOpenFiles;
    case ENOMEM:
      return kErrorNotEnoughMemory;
    default:
      return kErrorGenFailure;
  }
}

bool leer_en(int dir, const char* nombre, std::string& out) {
  const int fd = ::openat(dir, nombre, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char b[1024];
  out.clear();
  bool bien = true;
  for (;;) {
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) bien = false;
    if (n <= 0) break;
    out.append(b, std::size_t(n));
  }
  const int e = errno;
  ::close(fd);
  errno = e;
  return bien;
}

bool campo(std::string_view io, std::string_view clave, std::uint64_t& v) {
  for (std::size_t at = 0; at < io.size();) {
    const auto fin = io.find('\n', at);
    const auto linea = io.substr(at, fin == std::string_view::npos ? std::string_view::npos : fin - at);
    if (linea.size() > clave.size() && linea.starts_with(clave) && linea[clave.size()] == ':') {
      const std::string numero(linea.substr(clave.size() + 1));
      char* resto = nullptr;
      errno = 0;
      v = std::strtoull(numero.c_str(), &resto, 10);
      return errno == 0 && resto != numero.c_str();
    }
    if (fin == std::string_view::npos) break;
    at = fin + 1;
  }
  return false;
}

}  // namespace

void ManejadorProceso::CloseHandle() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

CodigoError K32EnumProcesses(DWORD* ids, DWORD cb, DWORD* devueltos) {
  if (!devueltos || (cb && !ids)) return kErrorInvalidParameter;
  DIR* d = ::opendir("/proc");
  if (!d) return desde_errno(errno);
  const DWORD cabe = cb / 4;
  DWORD n = 0;
  while (n < cabe) {
    const dirent* e = ::readdir(d);
    if (!e) break;
    // Only thread-group leaders are listed at the top of /proc: processes.
    char* fin = nullptr;
    const unsigned long pid = std::strtoul(e->d_name, &fin, 10);
    if (fin == e->d_name || *fin || pid == 0 || pid > 0xFFFFFFFFul) continue;
    ids[n++] = DWORD(pid);
  }
  ::closedir(d);
  *devueltos = n * 4;
  return kErrorSuccess;
}

Resultado<ManejadorProceso> OpenProcess(DWORD acceso, bool heredar, DWORD pid) {
  if (pid == 0 || (acceso & ~kProcessQueryLimitedInformation))
    return Resultado<ManejadorProceso>::fallo(kErrorInvalidParameter);
  const std::string ruta = "/proc/" + std::to_string(pid);
  const int fd = ::open(ruta.c_str(), O_RDONLY | O_DIRECTORY | (heredar ? 0 : O_CLOEXEC));
  if (fd < 0) return Resultado<ManejadorProceso>::fallo(desde_errno(errno));
  return ManejadorProceso(fd, pid);
}

Resultado<IoCounters> GetProcessIoCounters(const ManejadorProceso& proceso) {
  if (proceso.descriptor() < 0) return Resultado<IoCounters>::fallo(kErrorInvalidHandle);
  std::string io;
  if (!leer_en(proceso.descriptor(), "io", io) || io.empty())
    return Resultado<IoCounters>::fallo(io.empty() && errno == 0 ? kErrorInvalidParameter : desde_errno(errno));
  IoCounters c;
  if (!campo(io, "rchar", c.ReadTransferCount) || !campo(io, "wchar", c.WriteTransferCount))
    return Resultado<IoCounters>::fallo(kErrorGenFailure);
  campo(io, "syscr", c.ReadOperationCount);
  campo(io, "syscw", c.WriteOperationCount);
  return c;
}

CodigoError QueryFullProcessImageNameW(const ManejadorProceso& proceso, DWORD flags, char16_t* buffer, DWORD* tam) {
  if (proceso.descriptor() < 0) return kErrorInvalidHandle;
  if (flags != 0 || !tam || (*tam && !buffer)) return kErrorInvalidParameter;
  char b[4096];
  const ssize_t n = ::readlinkat(proceso.descriptor(), "exe", b, sizeof b);
  if (n < 0) return errno == ENOENT ? kErrorAccessDenied : desde_errno(errno);
  if (std::size_t(n) >= sizeof b) return kErrorFilenameExcedRange;
  std::string_view destino(b, std::size_t(n));
  // A replaced or deleted image keeps its old path with this mark.
  if (destino.ends_with(" (deleted)")) destino.remove_suffix(10);
  const auto w = windows_path(destino);
  if (!w) return kErrorPathNotFound;
  const std::u16string u = MultiByteToWideChar(*w);
  if (u.size() + 1 > *tam) return kErrorInsufficientBuffer;
  std::copy(u.begin(), u.end(), buffer);
  buffer[u.size()] = u'\0';
  *tam = DWORD(u.size());
  return kErrorSuccess;
}

}  // namespace win
