#include "win/interno.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <cstdlib>
#include <unistd.h>

namespace win::interno {

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = upper_ascii(c);
  return r;
}

std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = lower_ascii(c);
  return r;
}

bool equal_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return true;
}

std::string parent_of(const std::string& host) {
  auto p = host.find_last_of('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return host.substr(0, p);
}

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
