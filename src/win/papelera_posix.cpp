#include "win/papelera.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <thread>

#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/rutas.h"
#include "win/unidades.h"

namespace win {
namespace {

// Apparent size of a file, or of a folder and everything below it (the
// folders' own sizes included, links not followed), as du -sb gives it.
// `propio` is the item's own lstat.
std::uint64_t tam_aparente(const std::string& ruta, const struct stat& propio) {
  if (!S_ISDIR(propio.st_mode)) return static_cast<std::uint64_t>(propio.st_size);
  std::uint64_t total = 0;
  std::vector<std::string> pendientes{ruta};
  while (!pendientes.empty()) {
    const std::string r = std::move(pendientes.back());
    pendientes.pop_back();
    struct stat st {};
    if (::lstat(r.c_str(), &st) != 0) continue;
    total += static_cast<std::uint64_t>(st.st_size);
    if (!S_ISDIR(st.st_mode)) continue;
    if (DIR* d = ::opendir(r.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") pendientes.push_back(r + "/" + n);
      }
      ::closedir(d);
    }
  }
  return total;
}

int valor_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "YYYY-MM-DDThh:mm:ss" in local time to Unix seconds; 0 when it is not that.
// Each minute is converted once (mktime reads the time zone every call):
// local time never jumps inside a minute.
class Fechas {
 public:
  std::int64_t segundos(std::string_view v) {
    int a = 0, m = 0, d = 0, h = 0, mi = 0, s = 0;
    char resto = 0;
    const std::string t(v.substr(0, 32));
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &a, &m, &d, &h, &mi, &s, &resto) != 6) return 0;
    if (m < 1 || m > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return 0;
    const std::int64_t clave = ((((static_cast<std::int64_t>(a) * 13 + m) * 32 + d) * 24 + h) * 60) + mi;
    if (clave != clave_) {
      std::tm tm{};
      tm.tm_year = a - 1900;
      tm.tm_mon = m - 1;
      tm.tm_mday = d;
      tm.tm_hour = h;
      tm.tm_min = mi;
      tm.tm_isdst = -1;
      const std::time_t r = std::mktime(&tm);
      minuto_ = r == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(r);
      clave_ = clave;
    }
    return minuto_ < 0 ? 0 : minuto_ + s;
  }

 private:
  std::int64_t clave_ = -1, minuto_ = -1;
};

// The Path= of an info file, percent-decoded; nothing when it has none.
// With `fecha`, its DeletionDate goes there through `fechas`.
std::optional<std::string> ruta_de_info(const std::string& archivo, Fechas* fechas = nullptr,
                                        std::int64_t* fecha = nullptr) {
  const int fd = ::open(archivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // An info file is a few lines; a Path= of the longest path, every byte
  // escaped, stays far below 64 KiB, and what is past that is not read.
  char b[65536];
  std::size_t leido = 0;
  while (leido < sizeof b) {
    const ssize_t n = ::read(fd, b + leido, sizeof b - leido);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    leido += static_cast<std::size_t>(n);
  }
  ::close(fd);
  std::string_view resto(b, leido);
  std::optional<std::string> ruta;
  bool seccion = false;
  for (int k = 0; k < 64 && !resto.empty(); ++k) {
    const auto fin = resto.find('\n');
    std::string_view linea = resto.substr(0, fin);
    resto.remove_prefix(fin == std::string_view::npos ? resto.size() : fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    if (linea.starts_with("[")) {
      seccion = linea == "[Trash Info]";
      continue;
    }
    if (seccion && fecha && fechas && linea.starts_with("DeletionDate=")) *fecha = fechas->segundos(linea.substr(13));
    if (!seccion || !linea.starts_with("Path=") || ruta) continue;
    std::string r;
    const std::string_view v = linea.substr(5);
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i] == '%' && i + 2 < v.size() && valor_hex(v[i + 1]) >= 0 && valor_hex(v[i + 2]) >= 0) {
        r += static_cast<char>(valor_hex(v[i + 1]) * 16 + valor_hex(v[i + 2]));
        i += 2;
      } else {
        r += v[i];
      }
    }
    ruta = std::move(r);
  }
  return ruta;
}

// One entry of a trash, from its info file's name; nothing when its item is
// gone. With `huerfana`, the other way round: only an info file whose item
// is not there.
std::optional<EntradaPapelera> leer_entrada(const std::string& papelera, const std::string& arriba,
                                            const std::string& nombre, Fechas& fechas, bool huerfana = false) {
  struct stat st {};
  const std::string archivo = papelera + "/files/" + nombre;
  const bool esta = ::lstat(archivo.c_str(), &st) == 0;
  if (huerfana ? esta || errno != ENOENT : !esta) return std::nullopt;
  EntradaPapelera x;
  x.papelera = papelera;
  x.nombre = nombre;
  x.bytes = esta ? tam_aparente(archivo, st) : 0;
  if (auto p = ruta_de_info(papelera + "/info/" + nombre + ".trashinfo", &fechas, &x.fecha); p && !p->empty()) {
    const std::string host = p->front() == '/' ? *p : (arriba == "/" ? "/" : arriba + "/") + *p;
    if (auto w = windows_path(host)) {
      x.original = *w;
      if (w->size() >= 2 && (*w)[1] == ':') x.unidad = interno::upper_ascii((*w)[0]);
    }
  }
  return x;
}

void leer_papelera(const std::string& papelera, const std::string& arriba, std::vector<EntradaPapelera>& r,
                   bool huerfanas) {
  std::vector<std::string> nombres;
  if (DIR* d = ::opendir((papelera + "/info").c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      constexpr std::string_view EXT = ".trashinfo";
      if (n.size() > EXT.size() && n.ends_with(EXT)) nombres.emplace_back(n.substr(0, n.size() - EXT.size()));
    }
    ::closedir(d);
  }
  // A full bin is tens of thousands of small reads: they go side by side, in the folder's order.
  std::vector<std::optional<EntradaPapelera>> hechas(nombres.size());
  const std::size_t hilos =
      std::clamp<std::size_t>(nombres.size() / 2048, 1, std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::atomic<std::size_t> siguiente{0};
  const auto trabajar = [&] {
    Fechas fechas;
    constexpr std::size_t kTramo = 256;
    for (std::size_t desde; (desde = siguiente.fetch_add(kTramo)) < nombres.size();)
      for (std::size_t k = desde; k < std::min(desde + kTramo, nombres.size()); ++k)
        hechas[k] = leer_entrada(papelera, arriba, nombres[k], fechas, huerfanas);
  };
  std::vector<std::thread> otros;
  for (std::size_t k = 1; k < hilos; ++k) otros.emplace_back(trabajar);
  trabajar();
  for (auto& t : otros) t.join();
  for (auto& h : hechas)
    if (h) r.push_back(std::move(*h));
}

std::optional<std::string> papelera_de_casa() {
  if (auto v = host_variable("XDG_DATA_HOME"); v && !v->empty()) return *v + "/Trash";
  if (auto h = host_variable("HOME"); h && !h->empty()) return *h + "/.local/share/Trash";
  return std::nullopt;
}

}  // namespace

namespace interno {
bool holds_recycle_bin(std::string_view carpeta, std::string_view nombre, bool pegajosa) {
  if (nombre == ".Trash") return pegajosa;
  if (nombre.starts_with(".Trash-")) return nombre.substr(7) == std::to_string(::getuid());
  if (nombre != "Trash") return false;
  auto casa = papelera_de_casa();
  if (!casa) return false;
  while (carpeta.size() > 1 && carpeta.back() == '/') carpeta.remove_suffix(1);
  while (casa->size() > 1 && casa->back() == '/') casa->pop_back();
  return casa->size() == carpeta.size() + (carpeta == "/" ? 0 : 1) + nombre.size() && casa->starts_with(carpeta) &&
         casa->ends_with(nombre) && (*casa)[casa->size() - nombre.size() - 1] == '/';
}
}  // namespace interno

bool is_recycle_bin_path(std::string_view ruta) {
  const std::string uid = ".trash-" + std::to_string(::getuid());
  for (std::size_t i = 0; i <= ruta.size();) {
    const auto fin = std::min(ruta.find('\\', i), ruta.size());
    const std::string parte = interno::lower_ascii(ruta.substr(i, fin - i));
    if (parte == "$recycle.bin" || parte == uid || parte == ".trash") return true;
    i = fin + 1;
  }
  const auto host = host_path(ruta);
  auto casa = papelera_de_casa();
  if (!host || !casa) return false;
  while (casa->size() > 1 && casa->back() == '/') casa->pop_back();
  return *host == *casa || host->starts_with(*casa + "/");
}

namespace {

// Every trash of this user read for its entries, or with `huerfanas` for its
// info files without an item.
std::vector<EntradaPapelera> read_trashes(bool huerfanas) {
  std::vector<EntradaPapelera> r;
  std::vector<std::string> vistas;
  auto una_vez = [&](const std::string& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return false;
    const std::string clave = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    for (const auto& v : vistas)
      if (v == clave) return false;
    vistas.push_back(clave);
    return true;
  };
  if (auto casa = papelera_de_casa(); casa && una_vez(*casa)) leer_papelera(*casa, "/", r, huerfanas);
  const std::string uid = std::to_string(::getuid());
  // Each drive's folder, and the top of the file system that holds it: a
  // send puts an item in the trash at its mount's top.
  std::vector<std::string> cimas;
  for (const auto& u : drive_map()) {
    const std::string c = u.carpeta.empty() ? "/" : u.carpeta;
    cimas.push_back(c);
    struct stat st {};
    if (::stat(c.c_str(), &st) != 0) continue;
    std::string r = c;
    while (r != "/") {
      const std::string arriba = interno::parent_of(r);
      struct stat sa {};
      if (::stat(arriba.c_str(), &sa) != 0 || sa.st_dev != st.st_dev) break;
      r = arriba;
    }
    if (r != c) cimas.push_back(r);
  }
  for (const auto& arriba : cimas) {
    const std::string base = arriba == "/" ? "" : arriba;
    // <top>/.Trash must be a real sticky folder, never a link someone planted.
    struct stat st {};
    if (::lstat((base + "/.Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
      const std::string p = base + "/.Trash/" + uid;
      if (una_vez(p)) leer_papelera(p, arriba, r, huerfanas);
    }
    const std::string p = base + "/.Trash-" + uid;
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && una_vez(p)) leer_papelera(p, arriba, r, huerfanas);
  }
  return r;
}

}  // namespace

std::vector<EntradaPapelera> list_trash_entries() { return read_trashes(false); }

namespace {
// An entry of the bin's own folders, acted on even when it is a link.
Visto enlace_admitido() {
  Visto v;
  v.admite_enlace = true;
  return v;
}
}  // namespace

std::vector<EntradaPapelera> list_trash_info_without_item() { return read_trashes(true); }

CodigoError remove_trash_info_without_item(const EntradaPapelera& e) {
  if (e.nombre.empty() || e.nombre.find('/') != std::string::npos || e.original.empty()) return kErrorFileNotFound;
  auto info = CarpetaAbierta::hold_host_folder_for_layer(e.papelera + "/info");
  auto archivos = CarpetaAbierta::hold_host_folder_for_layer(e.papelera + "/files");
  if (!info || !archivos) return kErrorFileNotFound;
  struct stat st {};
  if (::fstatat(archivos->descriptor_for_layer(), e.nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return kErrorAlreadyExists;
  if (errno != ENOENT) return error_from_errno(errno);
  // Still the file that was listed: the same former path and time.
  const std::string archivo = e.nombre + ".trashinfo";
  Fechas fechas;
  std::int64_t fecha = 0;
  const auto ruta = ruta_de_info(e.papelera + "/info/" + archivo, &fechas, &fecha);
  const auto host = host_path(e.original);
  if (!ruta || ruta->empty() || !host || fecha != e.fecha) return kErrorFileNotFound;
  if (ruta->front() == '/' ? windows_path(*ruta) != e.original : !host->ends_with("/" + *ruta))
    return kErrorFileNotFound;
  auto entrada = info->item(archivo, enlace_admitido());
  if (!entrada) return entrada.error();
  return entrada->remove();
}

CodigoError restore_from_recycle_bin(const std::vector<EntradaPapelera>& entradas) {
  std::vector<std::string> destinos, claves;
  for (const auto& e : entradas) {
    auto host = e.original.empty() ? std::nullopt : host_path(e.original);
    if (!host) return kErrorPathNotFound;
    const std::string clave = interno::lower_ascii(e.original);
    for (const auto& c : claves)
      if (c == clave) return kErrorInvalidParameter;
    claves.push_back(clave);
    struct stat st {};
    if (::lstat(host->c_str(), &st) == 0) return kErrorAlreadyExists;
    destinos.push_back(std::move(*host));
  }
  for (std::size_t i = 0; i < entradas.size(); ++i) {
    const auto& e = entradas[i];
    const std::string archivo = e.papelera + "/files/" + e.nombre;
    const std::string info = e.papelera + "/info/" + e.nombre + ".trashinfo";
    struct stat st {};
    if (e.nombre.empty() || e.nombre.find('/') != std::string::npos || ::lstat(archivo.c_str(), &st) != 0)
      return kErrorFileNotFound;
    // The bin may have changed since it was listed: the name must still be this item.
    const auto ruta = ruta_de_info(info);
    if (!ruta || ruta->empty()) return kErrorFileNotFound;
    const std::string host = ruta->front() == '/' ? *ruta : "";
    if (!host.empty() ? windows_path(host) != e.original
                      : !destinos[i].ends_with("/" + *ruta) && destinos[i] != "/" + *ruta)
      return kErrorFileNotFound;
    // Put back beneath its former folder, held without following links (as
    // the send reached it): a folder above it swapped for a link since
    // refuses, never redirects. The bin's side is held the same way.
    const auto barra = e.original.find_last_of('\\');
    const auto corte = destinos[i].find_last_of('/');
    if (barra == std::string::npos || corte == std::string::npos || corte + 1 >= destinos[i].size())
      return kErrorPathNotFound;
    auto carpeta = open_folder_beneath(std::string_view(e.original).substr(0, barra + 1));
    if (!carpeta) {
      const DWORD c = carpeta.error();
      return c == kErrorFileNotFound || c == kErrorDirectory ? kErrorPathNotFound : c;
    }
    auto archivos = CarpetaAbierta::hold_host_folder_for_layer(e.papelera + "/files");
    if (!archivos) return kErrorFileNotFound;
    auto item = archivos->item(e.nombre, enlace_admitido());
    if (!item) return kErrorFileNotFound;
    if (CodigoError c = item->move_to(*carpeta, destinos[i].substr(corte + 1))) return c;
    // An info file left behind by a failure here names nothing: listings skip it.
    if (auto infos = CarpetaAbierta::hold_host_folder_for_layer(e.papelera + "/info")) {
      if (auto entrada = infos->item(e.nombre + ".trashinfo", enlace_admitido())) (void)entrada->remove();
    }
  }
  return kErrorSuccess;
}

HRESULT SHQueryRecycleBinW(std::string_view raiz, SHQUERYRBINFO& info) {
  if (info.cbSize != 24) return kEInvalidArg;
  const auto letra = interno::recycle_bin_root_letter(raiz);
  if (!letra) return kEInvalidArg;
  interno::sum_listed_entries(*letra, info);
  return kSOk;
}

}  // namespace win
