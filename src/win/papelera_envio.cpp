#include "win/papelera_envio.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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
#include "win/unidades.h"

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

DWORD escribir_todo(int fd, const std::string& texto) {
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? error_from_errno(errno) : kErrorWriteFault;
    hecho += static_cast<std::size_t>(n);
  }
  return kErrorSuccess;
}

DWORD escribir_info(int fd, const std::string& texto) {
  if (DWORD f = injected_failure(Operacion::escribir)) return f;
  return escribir_todo(fd, texto);
}

// The journal of one call's sends into one trash, in the trash folder: each
// info file the call made, by name and file id, one a line ("<id> <Path=
// escaped name>"), written before the file gets its contents. The call holds
// it locked and removes it at its end; one whose lock anybody can take is a
// killed call's, and its info files whose items never arrived go.
constexpr std::string_view kDiario = ".quorvane-envio-";
constexpr std::string_view kDiarioNuevo = ".quorvane-envio-nuevo-";

class Diario {
 public:
  Diario() = default;
  Diario(Diario&& o) noexcept
      : carpeta_(std::exchange(o.carpeta_, -1)), fd_(std::exchange(o.fd_, -1)), nombre_(std::move(o.nombre_)) {}
  Diario& operator=(Diario&& o) noexcept {
    std::swap(carpeta_, o.carpeta_);
    std::swap(fd_, o.fd_);
    std::swap(nombre_, o.nombre_);
    return *this;
  }
  ~Diario() {
    if (fd_ >= 0) {
      ::unlinkat(carpeta_, nombre_.c_str(), 0);
      ::close(fd_);
    }
    if (carpeta_ >= 0) ::close(carpeta_);
  }
  // Made under a name no cleaner reads, locked, then named: never seen unlocked.
  bool open(const std::string& papelera) {
    static std::atomic<unsigned> serie{0};
    carpeta_ = ::open(papelera.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (carpeta_ < 0) return false;
    const std::string cola = std::to_string(::getpid()) + "-" + std::to_string(serie++);
    const std::string nuevo = std::string(kDiarioNuevo) + cola;
    fd_ = ::openat(carpeta_, nuevo.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) return false;
    nombre_ = nuevo;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return false;
    const std::string nombre = std::string(kDiario) + cola;
    if (::renameat2(carpeta_, nuevo.c_str(), carpeta_, nombre.c_str(), RENAME_NOREPLACE) != 0) return false;
    nombre_ = nombre;
    return true;
  }
  DWORD note(const std::string& info, ino_t id) const {
    const std::string linea = std::to_string(id) + " " + codificar(info) + "\n";
    return escribir_todo(fd_, linea);
  }
  DWORD flush() const { return ::fsync(fd_) == 0 ? kErrorSuccess : error_from_errno(errno); }

 private:
  int carpeta_ = -1, fd_ = -1;
  std::string nombre_;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decodificar(std::string_view t) {
  std::string r;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '%') {
      r += t[i];
      continue;
    }
    if (i + 2 >= t.size()) return std::nullopt;
    const int a = hex_value(t[i + 1]), b = hex_value(t[i + 2]);
    if (a < 0 || b < 0) return std::nullopt;
    r += static_cast<char>(a * 16 + b);
    i += 2;
  }
  return r;
}

bool ours(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid();
}

// A killed call's journal: each info file it names that is still the file
// it made (same name, same id) and whose item is not in files/ goes.
std::size_t settle_journal(int papelera, int diario) {
  std::string texto;
  char b[4096];
  ssize_t n;
  while ((n = ::read(diario, b, sizeof b)) > 0) texto.append(b, static_cast<std::size_t>(n));
  const int info = ::openat(papelera, "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  const int files = ::openat(papelera, "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  std::size_t quitados = 0;
  std::size_t i = 0;
  while (info >= 0 && files >= 0 && i < texto.size()) {
    const auto fin = texto.find('\n', i);
    if (fin == std::string::npos) break;  // a line cut by the kill names nothing
    const std::string_view linea = std::string_view(texto).substr(i, fin - i);
    i = fin + 1;
    const auto corte = linea.find(' ');
    if (corte == std::string_view::npos) continue;
    const auto nombre = decodificar(linea.substr(corte + 1));
    constexpr std::string_view kCola = ".trashinfo";
    if (!nombre || !nombre->ends_with(kCola) || nombre->find('/') != std::string::npos) continue;
    struct stat st {};
    if (::fstatat(info, nombre->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        std::to_string(st.st_ino) != linea.substr(0, corte))
      continue;
    const std::string item = nombre->substr(0, nombre->size() - kCola.size());
    struct stat ya {};
    if (::fstatat(files, item.c_str(), &ya, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) continue;
    if (::unlinkat(info, nombre->c_str(), 0) == 0) ++quitados;
  }
  if (info >= 0) ::close(info);
  if (files >= 0) ::close(files);
  return quitados;
}

// Every journal in `papelera` no running call holds.
std::size_t settle_bin(const std::string& papelera) {
  const int carpeta = ::open(papelera.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (carpeta < 0) return 0;
  std::vector<std::string> diarios;
  if (DIR* d = ::fdopendir(::dup(carpeta))) {
    while (dirent* e = ::readdir(d))
      if (std::string_view(e->d_name).starts_with(kDiario)) diarios.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::size_t quitados = 0;
  for (const auto& n : diarios) {
    const int fd = ::openat(carpeta, n.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (ours(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      if (!std::string_view(n).starts_with(kDiarioNuevo)) quitados += settle_journal(carpeta, fd);
      ::unlinkat(carpeta, n.c_str(), 0);
    }
    ::close(fd);
  }
  ::close(carpeta);
  return quitados;
}

// One file system's trash, checked once per call; its two folders held, so
// a link put in their place later cannot redirect the info files or items.
struct Lugar {
  Destino destino;
  std::string files, info;
  CarpetaAbierta files_c, info_c;
  Diario diario;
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
    Lugar l{*d, d->papelera + "/files", d->papelera + "/info", {}, {}, {}};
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
    // What a killed send left in this trash goes first.
    settle_bin(d->papelera);
    if (!l.diario.open(d->papelera)) return kErrorAccessDenied;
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
    if (DWORD f = injected_failure(Operacion::abrir)) return f;
    // The exclusive info file reserves the name, also against our own earlier items.
    const int fd = ::openat(info, archivo_info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return error_from_errno(errno);
    }
    // Journalled before it says anything: a kill from here on leaves an info
    // file the next send or start can tell as ours.
    struct stat hecho {};
    DWORD c = ::fstat(fd, &hecho) == 0 ? l->diario.note(archivo_info, hecho.st_ino) : error_from_errno(errno);
    if (c == kErrorSuccess) c = escribir_info(fd, texto);
    ::close(fd);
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
      if (DWORD c = l.lugar->diario.flush()) return c;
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

int SHFileOperationW(SHFILEOPSTRUCTW& op) {
  op.fAnyOperationsAborted = false;
  if (op.wFunc != kFoDelete || !(op.fFlags & kFofAllowUndo)) return static_cast<int>(kErrorInvalidParameter);
  // Each path reached beneath its drive: a link at the item itself goes to the
  // trash as the link, a link above it stops the list there.
  std::vector<ItemAbierto> items;
  DWORD fallo = kErrorSuccess;
  for (const auto& r : op.pFrom) {
    Visto visto;
    visto.admite_enlace = true;
    auto it = open_item_beneath("", r, visto);
    if (!it) {
      fallo = it.error();
      break;
    }
    items.push_back(std::move(*it));
  }
  const DWORD c = enviar(items, fallo);
  op.fAnyOperationsAborted = c != kErrorSuccess;
  return static_cast<int>(c);
}

std::size_t settle_interrupted_recycle_sends() {
  std::vector<std::string> papeleras;
  if (auto v = host_variable("XDG_DATA_HOME"); v && !v->empty()) papeleras.push_back(*v + "/Trash");
  else if (auto h = host_variable("HOME"); h && !h->empty()) papeleras.push_back(*h + "/.local/share/Trash");
  const std::uint32_t letras = GetLogicalDrives();
  const std::string uid = std::to_string(::getuid());
  for (int i = 0; i < 26; ++i) {
    if (!(letras & (1u << i))) continue;
    auto raiz = host_path(std::string(1, static_cast<char>('A' + i)) + ":\\");
    if (!raiz) continue;
    auto dev = dispositivo(*raiz);
    if (!dev) continue;
    // The top of the drive's file system, as a send of an item on it finds it.
    const std::string cima = *raiz == "/" ? "/" : cima_del_montaje(*raiz + "/x", *dev);
    const std::string base = cima == "/" ? "" : cima;
    papeleras.push_back(base + "/.Trash/" + uid);
    papeleras.push_back(base + "/.Trash-" + uid);
  }
  std::sort(papeleras.begin(), papeleras.end());
  papeleras.erase(std::unique(papeleras.begin(), papeleras.end()), papeleras.end());
  std::size_t quitados = 0;
  for (const auto& p : papeleras) quitados += settle_bin(p);
  return quitados;
}

int send_items_to_recycle_bin(const std::vector<ItemAbierto>& items) {
  return static_cast<int>(enviar(items, kErrorSuccess));
}

}  // namespace win
