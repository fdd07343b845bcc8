#include "win/papelera_envio.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <variant>

#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/rutas.h"

namespace win {
namespace {

using interno::injected_failure;
using pruebas::Operacion;

struct Destino {
  std::string papelera;  // the trash folder (holds files/ and info/)
  std::string arriba;    // the mount top Path= is relative to; "" for an absolute Path=
};

std::optional<dev_t> dispositivo(const std::string& host) {
  struct stat st {};
  if (::stat(host.c_str(), &st) != 0) return std::nullopt;
  return st.st_dev;
}

// The highest folder above `host` still on the same file system.
std::string cima_del_montaje(const std::string& host, dev_t dev) {
  std::string r = interno::parent_of(host);
  while (r != "/") {
    const std::string arriba = interno::parent_of(r);
    auto d = dispositivo(arriba);
    if (!d || *d != dev) break;
    r = arriba;
  }
  return r;
}

// A folder of ours, made 0700 when missing; never a link or someone else's.
bool carpeta_nuestra(const std::string& p) {
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid();
}

bool carpeta_nuestra_con_padres(const std::string& p) {
  if (p.empty() || p == "/") return true;
  struct stat st {};
  if (::lstat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return carpeta_nuestra_con_padres(interno::parent_of(p)) && carpeta_nuestra(p);
}

std::optional<Destino> papelera_para(const std::string& host, dev_t dev) {
  std::string casa;
  if (auto v = host_variable("XDG_DATA_HOME"); v && !v->empty()) casa = *v + "/Trash";
  else if (auto h = host_variable("HOME"); h && !h->empty()) casa = *h + "/.local/share/Trash";
  if (!casa.empty()) {
    // The device the home trash is (or would be) on.
    std::string p = casa;
    std::optional<dev_t> d;
    while (!(d = dispositivo(p)) && p != "/") p = interno::parent_of(p);
    if (d && *d == dev) {
      if (!carpeta_nuestra_con_padres(interno::parent_of(casa)) || !carpeta_nuestra(casa)) return std::nullopt;
      return Destino{casa, ""};
    }
  }
  const std::string cima = cima_del_montaje(host, dev);
  const std::string base = cima == "/" ? "" : cima;
  const std::string uid = std::to_string(::getuid());
  struct stat st {};
  // <top>/.Trash counts only as a real sticky folder, never a link someone planted.
  if (::lstat((base + "/.Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string p = base + "/.Trash/" + uid;
    if (carpeta_nuestra(p)) return Destino{p, cima};
  }
  const std::string p = base + "/.Trash-" + uid;
  if (carpeta_nuestra(p)) return Destino{p, cima};
  return std::nullopt;
}

// Path= as the freedesktop trash format escapes it: every byte but the unreserved
// ones and "/" as %XX, so newlines, "%" and non-ASCII names survive.
std::string codificar(std::string_view ruta) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string r;
  for (const unsigned char c : ruta) {
    const bool libre = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '.' || c == '_' || c == '~' || c == '/';
    if (libre) {
      r += static_cast<char>(c);
    } else {
      r += '%';
      r += HEX[c >> 4];
      r += HEX[c & 15];
    }
  }
  return r;
}

std::string fecha_local() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  return b;
}

// One file system's trash, checked once per call; its two folders held, so
// a link put in their place later cannot redirect the info files or items.
struct Lugar {
  Destino destino;
  std::string files, info;
  CarpetaAbierta files_c, info_c;
};

bool nuestra_y_en(const CarpetaAbierta& c, dev_t dev) {
  struct stat st {};
  return ::fstat(c.descriptor_for_layer(), &st) == 0 && st.st_uid == ::getuid() && st.st_dev == dev;
}

class Papeleras {
 public:
  // The trash for an item on `dev`, or the code to refuse it with.
  std::variant<const Lugar*, DWORD> para(const std::string& host, dev_t dev) {
    auto it = lugares_.find(dev);
    // The same device can be mounted twice: a top that is not above this item is looked up again.
    if (it != lugares_.end()) {
      const auto* l = std::get_if<Lugar>(&it->second);
      if (l && !(l->destino.arriba.empty() || l->destino.arriba == "/" || host.starts_with(l->destino.arriba + "/")))
        it = lugares_.end();
    }
    if (it == lugares_.end()) it = lugares_.insert_or_assign(dev, buscar(host, dev)).first;
    if (const auto* l = std::get_if<Lugar>(&it->second)) return l;
    return std::get<DWORD>(it->second);
  }
  // Every info folder written to in this call.
  std::vector<std::string> carpetas_info() const {
    std::vector<std::string> r;
    for (const auto& [dev, b] : lugares_)
      if (const auto* l = std::get_if<Lugar>(&b); l && std::find(r.begin(), r.end(), l->info) == r.end())
        r.push_back(l->info);
    return r;
  }

 private:
  static std::variant<Lugar, DWORD> buscar(const std::string& host, dev_t dev) {
    auto d = papelera_para(host, dev);
    if (!d) return kErrorAccessDenied;
    Lugar l{*d, d->papelera + "/files", d->papelera + "/info", {}, {}};
    if (!carpeta_nuestra(l.files) || !carpeta_nuestra(l.info)) return kErrorAccessDenied;
    auto f = CarpetaAbierta::hold_host_folder_for_layer(l.files);
    auto i = CarpetaAbierta::hold_host_folder_for_layer(l.info);
    if (!f || !i) return kErrorAccessDenied;
    // The trash folder must be on the item's own file system: no copy.
    struct stat st {};
    if (::fstat(f->descriptor_for_layer(), &st) == 0 && st.st_dev != dev) return kErrorNotSameDevice;
    if (!nuestra_y_en(*f, dev) || !nuestra_y_en(*i, dev)) return kErrorAccessDenied;
    l.files_c = std::move(*f);
    l.info_c = std::move(*i);
    return l;
  }
  std::map<dev_t, std::variant<Lugar, DWORD>> lugares_;
};

// An item whose info file is written, waiting for its rename.
struct Listo {
  const ItemAbierto* item = nullptr;
  const Lugar* lugar = nullptr;
  std::string nombre;  // in files/
  std::string info;    // in info/
};

void soltar_info(const Listo& l) { ::unlinkat(l.lugar->info_c.descriptor_for_layer(), l.info.c_str(), 0); }

DWORD preparar(const ItemAbierto& item, Papeleras& papeleras, Listo& listo) {
  const std::string host = item.host_for_layer();
  if (host == "/") return kErrorPathNotFound;
  const auto hallada = papeleras.para(host, static_cast<dev_t>(item.identidad().volumen));
  if (const auto* e = std::get_if<DWORD>(&hallada)) return *e;
  const Lugar* l = std::get<const Lugar*>(hallada);
  const auto& d = l->destino;
  // Nothing inside the trash itself goes into it again.
  if (host.starts_with(d.papelera + "/") || d.papelera.starts_with(host + "/")) return kErrorAccessDenied;

  std::string relativa = host;
  if (!d.arriba.empty() && d.arriba != "/") relativa = host.substr(d.arriba.size() + 1);
  else if (!d.arriba.empty()) relativa = host.substr(1);
  const std::string texto = "[Trash Info]\nPath=" + codificar(relativa) + "\nDeletionDate=" + fecha_local() + "\n";
  const std::string& base = item.nombre();
  const int files = l->files_c.descriptor_for_layer();
  const int info = l->info_c.descriptor_for_layer();

  for (int n = 1; n < 100000; ++n) {
    const std::string nombre = n == 1 ? base : base + "." + std::to_string(n);
    const std::string archivo_info = nombre + ".trashinfo";
    struct stat ya {};
    if (::fstatat(files, nombre.c_str(), &ya, AT_SYMLINK_NOFOLLOW) == 0) continue;
    // The exclusive info file reserves the name, also against our own earlier items.
    auto a = l->info_c.create_file(archivo_info, Seguridad::solo_propietario);
    if (!a) {
      if (a.error() == kErrorFileExists) continue;
      return a.error();
    }
    const DWORD c = a->write_all(texto);
    a->close();
    if (c != kErrorSuccess) {
      ::unlinkat(info, archivo_info.c_str(), 0);
      return c;
    }
    listo = {&item, l, nombre, archivo_info};
    return kErrorSuccess;
  }
  return kErrorFileExists;
}

// The info files reach the disk before any item moves: a crash never leaves
// an item in the trash without its info file. A few are flushed one by one;
// more take one flush of each file system (which also waits for whatever else
// is pending there, so not for a single item).
constexpr std::size_t kPorArchivo = 8;

DWORD vaciar(const std::vector<Listo>& listos, const Papeleras& papeleras) {
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  const auto uno = [](int fd) {
    if (fd < 0) return error_from_errno(errno);
    const int r = ::fsync(fd);
    const int e = errno;
    ::close(fd);
    return r != 0 ? error_from_errno(e) : kErrorSuccess;
  };
  if (listos.size() < kPorArchivo) {
    for (const auto& l : listos)
      if (DWORD c =
              uno(::openat(l.lugar->info_c.descriptor_for_layer(), l.info.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)))
        return c;
    return kErrorSuccess;
  }
  for (const auto& c : papeleras.carpetas_info()) {
    const int fd = ::open(c.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return error_from_errno(errno);
    const int r = ::syncfs(fd);
    const int e = errno;
    ::close(fd);
    if (r != 0) return error_from_errno(e);
  }
  return kErrorSuccess;
}

// kErrorAlreadyExists when the name was taken since the look.
DWORD mover(const Listo& l) {
  const DWORD c = l.item->move_to(l.lugar->files_c, l.nombre);
  if (c != kErrorSuccess) soltar_info(l);
  return c;
}

DWORD enviar(const std::vector<ItemAbierto>& items, DWORD fallo) {
  Papeleras papeleras;
  std::vector<Listo> listos;
  for (const auto& it : items) {
    Listo l;
    if (DWORD c = preparar(it, papeleras, l); c != kErrorSuccess) {
      fallo = c;
      break;
    }
    listos.push_back(std::move(l));
  }
  const auto soltar = [&](std::size_t desde) {
    for (std::size_t k = desde; k < listos.size(); ++k) soltar_info(listos[k]);
  };
  if (!listos.empty())
    if (const DWORD c = vaciar(listos, papeleras)) {
      soltar(0);
      return c;
    }
  for (std::size_t k = 0; k < listos.size(); ++k) {
    DWORD c = mover(listos[k]);
    for (int vez = 0; c == kErrorAlreadyExists && vez < 8; ++vez) {
      // Someone took the name meanwhile: this one item again, on its own.
      Papeleras sola;
      Listo otra;
      if ((c = preparar(*listos[k].item, sola, otra)) != kErrorSuccess) break;
      if ((c = vaciar({otra}, sola)) != kErrorSuccess) {
        soltar_info(otra);
        break;
      }
      c = mover(otra);
    }
    if (c != kErrorSuccess) {
      soltar(k + 1);
      return c;
    }
  }
  return fallo;
}

}  // namespace

namespace interno {
DWORD send_reached_items(const std::vector<ItemAbierto>& items, DWORD fallo) { return enviar(items, fallo); }
}  // namespace interno

}  // namespace win
