#include "win/interno.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace win::interno {

void end_process_now() { ::kill(::getpid(), SIGKILL); }

DWORD error_for_path(int errnum, const std::string& host) {
  if (errnum == ENOENT) {
    struct stat st;
    std::string padre = parent_of(host);
    if (::stat(padre.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kErrorPathNotFound;
    return kErrorFileNotFound;
  }
  return error_from_errno(errnum);
}

std::string private_runtime_folder(std::string_view prefijo) {
  std::string base;
  if (const char* r = std::getenv("XDG_RUNTIME_DIR"); r && *r) {
    base = r;
  } else {
    const char* t = std::getenv("TMPDIR");
    base = (t && *t) ? t : "/tmp";
  }
  return base + "/" + std::string(prefijo) + std::to_string(::getuid());
}

DWORD preparar_carpeta_privada(const std::string& c) {
  if (::mkdir(c.c_str(), 0700) != 0 && errno != EEXIST) return error_from_errno(errno);
  struct stat st {};
  if (::lstat(c.c_str(), &st) != 0) return error_from_errno(errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return kErrorAccessDenied;
  if ((st.st_mode & 0077) != 0 && ::chmod(c.c_str(), 0700) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

int connect_unix_socket(const std::string& ruta) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (ruta.size() >= sizeof a.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(a.sun_path, ruta.c_str(), ruta.size());
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    ::close(s);
    errno = e;
    return -1;
  }
  return s;
}

}  // namespace win::interno
