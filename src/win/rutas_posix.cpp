#include "win/rutas.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <vector>

#include "win/interno.h"
#include "win/unidades.h"

namespace win {

namespace {

bool es_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::vector<std::string_view> partes(std::string_view s, char sep) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t j = s.find(sep, i);
    if (j == std::string_view::npos) j = s.size();
    r.push_back(s.substr(i, j - i));
    i = j + 1;
  }
  return r;
}

std::string unir(const std::string& carpeta, std::string_view nombre) {
  std::string r = carpeta;
  if (r.empty() || r.back() != '/') r += '/';
  r += nombre;
  return r;
}

// The entry of `carpeta` that equals `nombre` ignoring case; the smallest one
// when several do (a case-sensitive file system may hold "A" and "a").
std::optional<std::string> buscar_sin_mayusculas(const std::string& carpeta, std::string_view nombre) {
  DIR* d = ::opendir(carpeta.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> mejor;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (names_equal_ignore_case(n, nombre) && (!mejor || n < *mejor)) mejor = std::string(n);
  }
  ::closedir(d);
  return mejor;
}

UChar32 siguiente(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(s.data(), pos, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(pos);
  return c;  // negative for an invalid sequence
}

}  // namespace

bool names_equal_ignore_case(std::string_view a, std::string_view b) {
  if (es_ascii(a) && es_ascii(b)) {
    return interno::equal_ignore_ascii_case(a, b);
  }
  // NTFS compares through its up-case table: one unit against one unit, so
  // simple folding per code point ("ß" is not "SS"). Invalid bytes compare
  // as themselves.
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t i0 = i, j0 = j;
    UChar32 x = siguiente(a, i), y = siguiente(b, j);
    if (x < 0 || y < 0) {
      if (a.substr(i0, i - i0) != b.substr(j0, j - j0)) return false;
      continue;
    }
    if (x != y && u_foldCase(x, U_FOLD_CASE_DEFAULT) != u_foldCase(y, U_FOLD_CASE_DEFAULT)) return false;
  }
  return i == a.size() && j == b.size();
}

std::optional<std::string> host_path(std::string_view windows_path) {
  auto ruta = interno::read_drive_path(windows_path, false);
  if (!ruta) return std::nullopt;
  const Unidad* u = find_drive(ruta->letra);
  if (!u) return std::nullopt;
  const std::vector<std::string>& comps = ruta->nombres;

  std::string host = u->carpeta;
  // Most paths are spelled as on the disk: one lookup of the whole path
  // answers what a lookup per component would.
  {
    std::string entero = host;
    for (std::string_view c : comps) entero = unir(entero, c);
    struct stat st;
    if (::lstat(entero.c_str(), &st) == 0) return entero;
  }
  bool existe = true;
  for (std::string_view c : comps) {
    std::string exacto = unir(host, c);
    if (existe) {
      struct stat st;
      if (::lstat(exacto.c_str(), &st) == 0) {
        host = std::move(exacto);
        continue;
      }
      if (errno == ENOENT) {
        if (auto n = buscar_sin_mayusculas(host, c)) {
          host = unir(host, *n);
          continue;
        }
      }
      existe = false;
    }
    host = std::move(exacto);
  }
  return host;
}

std::optional<std::string> windows_path(std::string_view host_path) {
  if (host_path.empty() || host_path[0] != '/') return std::nullopt;
  std::vector<std::string_view> comps;
  for (std::string_view c : partes(host_path, '/')) {
    if (c.empty() || c == ".") continue;
    if (c == "..") {
      if (!comps.empty()) comps.pop_back();
      continue;
    }
    if (c.find('\\') != std::string_view::npos) return std::nullopt;  // no Windows spelling
    comps.push_back(c);
  }
  std::string limpio;
  for (auto c : comps) {
    limpio += '/';
    limpio += c;
  }
  if (limpio.empty()) limpio = "/";

  const Unidad* mejor = nullptr;
  for (const auto& u : drive_map()) {
    const std::string& f = u.carpeta;
    bool contiene = f == "/" || limpio == f ||
                    (limpio.size() > f.size() && limpio.compare(0, f.size(), f) == 0 && limpio[f.size()] == '/');
    if (!contiene) continue;
    if (!mejor || f.size() > mejor->carpeta.size() || (f.size() == mejor->carpeta.size() && mejor->subst && !u.subst))
      mejor = &u;
  }
  if (!mejor) return std::nullopt;
  std::string resto =
      mejor->carpeta == "/" ? limpio.substr(1) : limpio.substr(std::min(limpio.size(), mejor->carpeta.size() + 1));
  for (char& c : resto)
    if (c == '/') c = '\\';
  return std::string(1, mejor->letra) + ":\\" + resto;
}

}  // namespace win
