/*
 * Small text and path helpers that fold case for ASCII letters only, cut host paths and break a
 * drive path into its letter and names. The path reader works on the text alone and never asks the
 * file system.
 */
#include "win/interno.h"

#include <cctype>
#include <fstream>
#include <string>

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
  // The root's own slash is kept: "/x" gives "/", not an empty string.
  if (p == 0) return "/";
  return host.substr(0, p);
}

std::string first_line_of(const std::string& host) {
  std::ifstream in(host);
  std::string s;
  std::getline(in, s);
  return s;
}

std::optional<RutaDeUnidad> read_drive_path(std::string_view ruta, bool nt_tambien) {
  // Windows names cannot hold NUL; the host would cut the path there.
  if (ruta.find('\0') != std::string_view::npos) return std::nullopt;
  std::string p(ruta);
  for (char& c : p)
    if (c == '/') c = '\\';
  bool literal = false;
  if (p.rfind("\\\\?\\", 0) == 0 || (nt_tambien && p.rfind("\\??\\", 0) == 0)) {
    // Both kinds of prefix are four characters long, so the drive letter is now at index 0.
    p.erase(0, 4);
    literal = true;
  } else if (p.rfind("\\\\.\\", 0) == 0) {
    p.erase(0, 4);
  }
  if (p.size() < 2 || p[1] != ':' || !std::isalpha(static_cast<unsigned char>(p[0]))) return std::nullopt;
  if (p.size() > 2 && p[2] != '\\') return std::nullopt;  // "C:x" is relative to a current folder
  RutaDeUnidad r{p[0], {}};
  std::size_t i = 3;
  // i may equal the size after a trailing backslash, giving an empty piece that is skipped.
  // "C:\a\..\b" leaves just "b", and ".." at the root is ignored.
  while (i <= p.size()) {
    std::size_t j = p.find('\\', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!r.nombres.empty()) r.nombres.pop_back();
      continue;
    }
    if (!literal) {
      std::size_t n = c.size();
      while (n > 0 && (c[n - 1] == '.' || c[n - 1] == ' ')) --n;
      // A name made only of dots and blanks, such as "...", is kept whole instead of becoming
      // empty.
      if (n > 0) c.resize(n);
    }
    r.nombres.push_back(std::move(c));
  }
  return r;
}

}  // namespace win::interno
