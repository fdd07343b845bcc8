#include "win/interno.h"

#include <sys/stat.h>

#include <cerrno>

namespace win::interno {

std::string upper_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string lower_ascii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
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
    if (::stat(padre.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
    return ERROR_FILE_NOT_FOUND;
  }
  return error_from_errno(errnum);
}

}  // namespace win::interno
