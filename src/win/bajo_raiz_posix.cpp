#include "win/bajo_raiz.h"
#include "win/bajo_raiz_comun.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/reparse.h"
#include "win/rutas.h"
#include "win/unidades.h"
#include "win/ruta_windows.h"

namespace win {

namespace {

using interno::injected_failure;
using pruebas::Operacion;

constexpr int kCarpeta = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

template <class T>
Resultado<T> fallo(DWORD e) {
  return Resultado<T>::fallo(e);
}

FileTime escrito_de(const struct stat& st) {
  const long long s = static_cast<long long>(st.st_mtim.tv_sec);
  const long long cientos = s * 10000000LL + st.st_mtim.tv_nsec / 100;
  const long long r = static_cast<long long>(kFiletimeUnixEpoch) + cientos;
  return r < 0 ? 0 : static_cast<FileTime>(r);
}

Identidad identidad_de(const struct stat& st) { return {static_cast<std::uint64_t>(st.st_dev), st.st_ino}; }

bool nombre_valido(std::string_view n) {
  return !n.empty() && n != "." && n != ".." && n.find('/') == std::string_view::npos &&
         n.find('\0') == std::string_view::npos;
}

using interno::sin_separador_final;
using interno::unir_w;

std::string unir_h(const std::string& carpeta, std::string_view nombre) {
  std::string r = carpeta;
  if (r.empty() || r.back() != '/') r += '/';
  return r + std::string(nombre);
}

// Why `nombre` in `dir` could not be opened as a folder: a link says so.
DWORD por_que(int dir, const std::string& nombre, int err) {
  struct stat st {};
  if (::fstatat(dir, nombre.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return kErrorStoppedOnSymlink;
  if (err == ENOENT || err == ENOTDIR) return kErrorPathNotFound;
  return error_from_errno(err);
}

// The mount an object lies on (0 unknown): two names of one file system
// bound at two places have one st_dev but two mounts.
std::uint64_t montura(int dir, const char* nombre, int banderas) {
  struct statx sx {};
  if (::statx(dir, nombre, banderas | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return 0;
  return (sx.stx_mask & STATX_MNT_ID) ? sx.stx_mnt_id : 0;
}
std::uint64_t montura_de(int fd) { return montura(fd, "", AT_EMPTY_PATH); }

// One component at a time, each opened without following and checked to
// be a folder; with `crear` a missing one is made first. With `misma_montura`
// a component on another mount than `base` is refused (ERROR_FILE_INVALID).
Resultado<int> bajar_uno_a_uno(int base, const std::vector<std::string>& partes, bool crear, mode_t modo,
                               bool misma_montura = false) {
  int fd = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fallo<int>(error_from_errno(errno));
  const std::uint64_t de_base = misma_montura ? montura_de(base) : 0;
  for (const auto& p : partes) {
    int n = ::openat(fd, p.c_str(), kCarpeta);
    if (n < 0 && errno == ENOENT && crear) {
      if (::mkdirat(fd, p.c_str(), modo) != 0 && errno != EEXIST) {
        const DWORD e = error_from_errno(errno);
        ::close(fd);
        return fallo<int>(e);
      }
      n = ::openat(fd, p.c_str(), kCarpeta);
    }
    if (n < 0) {
      const DWORD e = por_que(fd, p, errno);
      ::close(fd);
      return fallo<int>(e);
    }
    ::close(fd);
    fd = n;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
      const bool enlace = S_ISLNK(st.st_mode);
      ::close(fd);
      return fallo<int>(enlace ? kErrorStoppedOnSymlink : kErrorPathNotFound);
    }
    if (misma_montura && montura_de(fd) != de_base) {
      ::close(fd);
      return fallo<int>(kErrorFileInvalid);
    }
  }
  return fd;
}

// The folder `partes` below `base`: openat2 refusing every link when the
// kernel has it, else one component at a time.
Resultado<int> bajar(int base, const std::vector<std::string>& partes, bool crear, mode_t modo,
                     bool misma_montura = false) {
  if (!partes.empty() && interno::openat2_tried.load(std::memory_order_relaxed)) {
    std::string rel;
    for (const auto& p : partes) rel += (rel.empty() ? "" : "/") + p;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    if (misma_montura) how.resolve |= RESOLVE_NO_XDEV;
    const long fd = ::syscall(SYS_openat2, base, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    const int e = errno;
    if (e == ELOOP) return fallo<int>(kErrorStoppedOnSymlink);
    // Another file system, or this one bound at a second place.
    if (e == EXDEV && misma_montura) return fallo<int>(kErrorFileInvalid);
    if (e == ENOSYS || e == EINVAL || e == E2BIG || e == EPERM) {
      interno::openat2_tried.store(false, std::memory_order_relaxed);
    } else if ((e == ENOENT || e == ENOTDIR) && !crear) {
      return fallo<int>(kErrorPathNotFound);
    } else if (e != ENOENT && e != EAGAIN && e != EXDEV) {
      return fallo<int>(error_from_errno(e));
    }
  }
  return bajar_uno_a_uno(base, partes, crear, modo, misma_montura);
}

struct Partida {
  std::string carpeta_unidad;       // host folder of the drive
  std::string host;                 // host path of the whole
  std::vector<std::string> partes;  // components below the drive's folder
  const Unidad* unidad = nullptr;
};

// "\\?\C:\a\b" -> the drive's folder and [a, b] on the host, each existing
// component matched as host_path matches it (for folders a user names).
Resultado<Partida> partir(std::string_view ruta) {
  std::string_view r = ruta;
  if (r.starts_with("\\\\?\\")) r.remove_prefix(4);
  if (r.size() < 2 || r[1] != ':') return fallo<Partida>(kErrorPathNotFound);
  const Unidad* u = find_drive(r[0]);
  auto host = host_path(ruta);
  if (!u || !host) return fallo<Partida>(kErrorPathNotFound);
  Partida p{u->carpeta, *host, {}, u};
  std::string_view resto = *host;
  if (u->carpeta != "/") {
    if (!resto.starts_with(u->carpeta) || (resto.size() > u->carpeta.size() && resto[u->carpeta.size()] != '/'))
      return fallo<Partida>(kErrorPathNotFound);
    resto.remove_prefix(u->carpeta.size());
  }
  std::size_t i = 0;
  while (i < resto.size()) {
    std::size_t j = resto.find('/', i);
    if (j == std::string_view::npos) j = resto.size();
    if (j > i) p.partes.emplace_back(resto.substr(i, j - i));
    i = j + 1;
  }
  return p;
}

// The same with each name as written (interno::split_exact), and the host
// path they make below the drive's folder.
Resultado<Partida> partir_exacto(std::string_view ruta) {
  auto e = interno::split_exact(ruta);
  if (!e) return fallo<Partida>(e.error());
  Partida p{e->unidad->carpeta, e->unidad->carpeta, std::move(e->partes), e->unidad};
  for (const auto& c : p.partes) p.host = unir_h(p.host, c);
  return p;
}

// A drive's folder, checked to be the object the map found there.
Resultado<int> abrir_unidad(const Unidad& u) {
  if (u.carpeta_enlace) return fallo<int>(kErrorStoppedOnSymlink);
  const int fd = ::open(u.carpeta.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fallo<int>(errno == ELOOP || errno == ENOTDIR ? kErrorStoppedOnSymlink : error_from_errno(errno));
  struct stat st {};
  if (u.carpeta_nodo != 0 &&
      (::fstat(fd, &st) != 0 || st.st_dev != u.carpeta_dispositivo || st.st_ino != u.carpeta_nodo)) {
    ::close(fd);
    return fallo<int>(kErrorFileInvalid);
  }
  return fd;
}

std::string padre_w(const std::string& ruta) {
  const auto barra = ruta.find_last_of("\\/");
  if (barra == std::string::npos) return ruta;
  std::string p = ruta.substr(0, barra);
  if (p.size() == 2 && p[1] == ':') p += '\\';
  return p;
}

}  // namespace

CarpetaAbierta::~CarpetaAbierta() {
  if (fd_ >= 0) ::close(fd_);
}

Resultado<ItemAbierto> CarpetaAbierta::item(std::string_view nombre, const Visto& visto) const {
  if (!nombre_valido(nombre)) return fallo<ItemAbierto>(kErrorInvalidName);
  const std::string n(nombre);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return fallo<ItemAbierto>(errno == ENOENT ? kErrorFileNotFound : error_from_errno(errno));
  if (S_ISLNK(st.st_mode) && !visto.admite_enlace) return fallo<ItemAbierto>(kErrorStoppedOnSymlink);
  // Something mounted on the name (a volume, or a folder or file bound
  // there) is not the object the folder held.
  if (!S_ISLNK(st.st_mode) && montura(fd_, n.c_str(), 0) != montura_de(fd_))
    return fallo<ItemAbierto>(kErrorFileInvalid);
  const Clase clase = S_ISLNK(st.st_mode) ? Clase::enlace : S_ISDIR(st.st_mode) ? Clase::carpeta : Clase::archivo;
  if (visto.clase != Clase::desconocida && visto.clase != clase) return fallo<ItemAbierto>(kErrorFileInvalid);
  const Identidad id = identidad_de(st);
  if (visto.identidad.id_archivo != 0 && visto.identidad != id) return fallo<ItemAbierto>(kErrorFileInvalid);
  const int copia = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copia < 0) return fallo<ItemAbierto>(error_from_errno(errno));
  ItemAbierto r;
  r.padre_ = CarpetaAbierta(copia, ruta_, host_, id_);
  r.nombre_ = n;
  r.clase_ = clase;
  r.id_ = id;
  r.tam_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  r.enlaces_ = static_cast<std::uint32_t>(st.st_nlink);
  r.solo_lectura_ = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
  r.escrito_ = escrito_de(st);
  return r;
}

Resultado<CarpetaAbierta> CarpetaAbierta::subfolder(std::string_view nombre, bool crear, Seguridad seguridad) const {
  if (!nombre_valido(nombre)) return fallo<CarpetaAbierta>(kErrorInvalidName);
  const std::vector<std::string> partes{std::string(nombre)};
  auto fd = bajar_uno_a_uno(fd_, partes, crear, seguridad == Seguridad::solo_propietario ? 0700 : 0777);
  if (!fd) return fallo<CarpetaAbierta>(fd.error());
  struct stat st {};
  ::fstat(*fd, &st);
  return CarpetaAbierta(*fd, unir_w(ruta_, nombre), unir_h(host_, nombre), identidad_de(st));
}

Resultado<std::vector<CarpetaAbierta::Entrada>> CarpetaAbierta::list() const {
  using R = std::vector<Entrada>;
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fallo<R>(error_from_errno(errno));
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const DWORD e = error_from_errno(errno);
    ::close(fd);
    return fallo<R>(e);
  }
  R r;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;  // gone meanwhile
      const DWORD c = error_from_errno(errno);
      ::closedir(d);
      return fallo<R>(c);
    }
    Entrada en;
    en.nombre = std::string(n);
    en.clase = S_ISDIR(st.st_mode) ? Clase::carpeta : Clase::archivo;
    // A volume mounted on a folder is a reparse point too: never entered.
    en.enlace = S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && st.st_dev != id_.volumen);
    en.solo_lectura = S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR);
    en.tam = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    en.escrito = escrito_de(st);
    if (S_ISLNK(st.st_mode)) en.etiqueta = link_tag_at(fd, e->d_name);
    else if (en.enlace) en.etiqueta = kIoReparseTagMountPoint;
    r.push_back(std::move(en));
    errno = 0;
  }
  const int e = errno;
  ::closedir(d);
  if (e != 0) return fallo<R>(error_from_errno(e));
  return r;
}

namespace {
// fsync or syncfs of an opened descriptor, which is then closed.
CodigoError sync_and_close(int fd, bool todo_el_sistema) {
  if (fd < 0) return error_from_errno(errno);
  const int r = todo_el_sistema ? ::syncfs(fd) : ::fsync(fd);
  const int e = errno;
  ::close(fd);
  return r == 0 ? kErrorSuccess : error_from_errno(e);
}
int open_listing(int carpeta) { return ::openat(carpeta, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
}  // namespace

CodigoError CarpetaAbierta::flush() const {
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  return sync_and_close(open_listing(fd_), false);
}

CodigoError CarpetaAbierta::flush_file_system() const {
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  if (DWORD f = interno::file_system_flush_failure()) return f;
  return sync_and_close(open_listing(fd_), true);
}

Resultado<bool> CarpetaAbierta::is_empty() const {
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fallo<bool>(error_from_errno(errno));
  DIR* d = ::fdopendir(fd);
  if (!d) {
    const DWORD e = error_from_errno(errno);
    ::close(fd);
    return fallo<bool>(e);
  }
  bool vacia = true;
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") {
      vacia = false;
      break;
    }
  }
  const int e = errno;
  ::closedir(d);
  if (vacia && e != 0) return fallo<bool>(error_from_errno(e));
  return vacia;
}

Resultado<Archivo> CarpetaAbierta::create_file(std::string_view nombre, Seguridad seguridad) const {
  if (!nombre_valido(nombre)) return fallo<Archivo>(kErrorInvalidName);
  if (DWORD f = injected_failure(Operacion::abrir)) return fallo<Archivo>(f);
  const std::string n(nombre);
  mode_t modo = seguridad == Seguridad::solo_propietario ? 0600 : 0666;
  // Windows runs any .exe, as CreateFileW makes it: a program we unpack must be startable.
  if (n.size() >= 4 && interno::equal_ignore_ascii_case(std::string_view(n).substr(n.size() - 4), ".exe"))
    modo |= (modo & 0444) >> 2;
  const int fd = ::openat(fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, modo);
  if (fd < 0) return fallo<Archivo>(errno == EEXIST ? kErrorFileExists : error_from_errno(errno));
  Archivo a(fd, unir_h(host_, nombre));
  a.letra_ = ruta_.size() >= 2 && ruta_[1] == ':' ? interno::upper_ascii(ruta_[0]) : 0;
  return a;
}

Resultado<Archivo> CarpetaAbierta::create_folder(std::string_view nombre, Seguridad seguridad) const {
  if (!nombre_valido(nombre)) return fallo<Archivo>(kErrorInvalidName);
  const std::string n(nombre);
  if (::mkdirat(fd_, n.c_str(), seguridad == Seguridad::solo_propietario ? 0700 : 0777) != 0)
    return fallo<Archivo>(errno == EEXIST ? kErrorAlreadyExists : error_from_errno(errno));
  const int fd = ::openat(fd_, n.c_str(), kCarpeta);
  if (fd < 0) return fallo<Archivo>(error_from_errno(errno));
  const int padre = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (padre < 0) {
    const DWORD e = error_from_errno(errno);
    ::close(fd);
    return fallo<Archivo>(e);
  }
  Archivo a(fd, unir_h(host_, nombre));
  a.letra_ = ruta_.size() >= 2 && ruta_[1] == ':' ? static_cast<char>(ruta_[0] & ~0x20) : 0;
  a.padre_fd_ = padre;
  a.nombre_en_padre_ = n;
  return a;
}

CodigoError CarpetaAbierta::remove_link(std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  const std::string n(nombre);
  struct stat st {};
  if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kErrorFileNotFound : error_from_errno(errno);
  int banderas = 0;
  if (S_ISDIR(st.st_mode) && st.st_dev != id_.volumen) banderas = AT_REMOVEDIR;
  else if (!S_ISLNK(st.st_mode)) return kErrorFileInvalid;
  if (DWORD f = injected_failure(Operacion::borrar)) return f;
  return ::unlinkat(fd_, n.c_str(), banderas) == 0 ? kErrorSuccess : error_from_errno(errno);
}

Resultado<CarpetaAbierta> CarpetaAbierta::hold_host_folder_for_layer(const std::string& host) {
  const int fd = ::open(host.c_str(), kCarpeta);
  if (fd < 0) return fallo<CarpetaAbierta>(errno == ENOTDIR ? kErrorStoppedOnSymlink : error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fallo<CarpetaAbierta>(kErrorStoppedOnSymlink);
  }
  return CarpetaAbierta(fd, windows_path(host).value_or(std::string()), host, identidad_de(st));
}

std::string ItemAbierto::ruta() const { return unir_w(padre_.ruta_, nombre_); }
std::string ItemAbierto::host_for_layer() const { return unir_h(padre_.host_, nombre_); }

CodigoError ItemAbierto::still_the_same() const {
  struct stat st {};
  if (::fstatat(padre_.fd_, nombre_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? kErrorFileNotFound : error_from_errno(errno);
  // The kind too: a freed inode number is soon given to the next new object.
  const Clase ahora = S_ISLNK(st.st_mode) ? Clase::enlace : S_ISDIR(st.st_mode) ? Clase::carpeta : Clase::archivo;
  if (ahora != clase_ || identidad_de(st) != id_) return kErrorFileInvalid;
  return kErrorSuccess;
}

CodigoError ItemAbierto::remove() const {
  if (CodigoError e = still_the_same()) return e;
  if (DWORD f = injected_failure(Operacion::borrar)) return f;
  const int banderas = clase_ == Clase::carpeta ? AT_REMOVEDIR : 0;
  if (::unlinkat(padre_.fd_, nombre_.c_str(), banderas) == 0) return kErrorSuccess;
  if (errno == ENOTEMPTY || errno == EEXIST) return kErrorDirNotEmpty;
  return error_from_errno(errno);
}

CodigoError ItemAbierto::move_to(const CarpetaAbierta& destino, std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  if (CodigoError e = still_the_same()) return e;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  const std::string n(nombre);
  if (::renameat2(padre_.fd_, nombre_.c_str(), destino.fd_, n.c_str(), RENAME_NOREPLACE) != 0) {
    const int e = errno;
    return e == EEXIST ? kErrorAlreadyExists : e == EXDEV ? kErrorNotSameDevice : error_from_errno(e);
  }
  // Swapped between the look and the rename: the other object goes back.
  struct stat st {};
  if (::fstatat(destino.fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (identidad_de(st) != id_ || S_ISDIR(st.st_mode) != (clase_ == Clase::carpeta))) {
    ::renameat2(destino.fd_, n.c_str(), padre_.fd_, nombre_.c_str(), RENAME_NOREPLACE);
    return kErrorFileInvalid;
  }
  return kErrorSuccess;
}

CodigoError ItemAbierto::replace_into(const CarpetaAbierta& destino, std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  if (CodigoError e = still_the_same()) return e;
  const std::string n(nombre);
  struct stat st {};
  if (::fstatat(destino.fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
    return kErrorAccessDenied;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  if (::renameat(padre_.fd_, nombre_.c_str(), destino.fd_, n.c_str()) != 0) {
    const int e = errno;
    return e == EXDEV ? kErrorNotSameDevice : e == EISDIR ? kErrorAccessDenied : error_from_errno(e);
  }
  return kErrorSuccess;
}

CodigoError ItemAbierto::link_to(const CarpetaAbierta& destino, std::string_view nombre) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  if (CodigoError e = still_the_same()) return e;
  if (DWORD f = injected_failure(Operacion::enlazar)) return f;
  const std::string n(nombre);
  if (::linkat(padre_.fd_, nombre_.c_str(), destino.fd_, n.c_str(), 0) != 0) {
    const int e = errno;
    return e == EEXIST ? kErrorAlreadyExists : e == EXDEV ? kErrorNotSameDevice : error_from_errno(e);
  }
  struct stat st {};
  if (::fstatat(destino.fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && identidad_de(st) != id_) {
    ::unlinkat(destino.fd_, n.c_str(), 0);
    return kErrorFileInvalid;
  }
  return kErrorSuccess;
}

CodigoError ItemAbierto::replace_with(const ItemAbierto& nuevo) const {
  if (clase_ != Clase::archivo || nuevo.clase_ != Clase::archivo) return kErrorAccessDenied;
  if (nuevo.padre_.id_ != padre_.id_ || nuevo.nombre_ == nombre_) return kErrorInvalidParameter;
  if (CodigoError e = still_the_same()) return e;
  if (CodigoError e = nuevo.still_the_same()) return e;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  // Exchanged, so what left the name can be checked and put back.
  const int d = padre_.fd_;
  if (::renameat2(d, nuevo.nombre_.c_str(), d, nombre_.c_str(), RENAME_EXCHANGE) != 0) return error_from_errno(errno);
  struct stat st {};
  if (::fstatat(d, nuevo.nombre_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || identidad_de(st) != id_ ||
      !S_ISREG(st.st_mode)) {
    ::renameat2(d, nuevo.nombre_.c_str(), d, nombre_.c_str(), RENAME_EXCHANGE);
    return kErrorFileInvalid;
  }
  // The replaced file now bears the other's old name; left there, it is only
  // one more name of that file.
  if (injected_failure(Operacion::borrar) == kErrorSuccess) ::unlinkat(d, nuevo.nombre_.c_str(), 0);
  return kErrorSuccess;
}

CodigoError ItemAbierto::copy_to(const CarpetaAbierta& destino, std::string_view nombre, const ProgresoCopia& progreso,
                                 const std::atomic<bool>* cancelar) const {
  if (!nombre_valido(nombre)) return kErrorInvalidName;
  auto origen = open_for_reading();
  if (!origen) return origen.error();
  if (DWORD f = injected_failure(Operacion::copiar)) return f;
  const int src = origen->descriptor_for_layer();
  struct stat st {};
  if (::fstat(src, &st) != 0) return error_from_errno(errno);
  if (DWORD f = injected_failure(Operacion::abrir)) return f;
  const std::string n(nombre);
  const int dst = ::openat(destino.fd_, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (dst < 0) return errno == EEXIST ? kErrorFileExists : error_from_errno(errno);
  // The copy reads the whole source: one hooked read, noted for tests.
  const auto inicio = std::chrono::steady_clock::now();
  CodigoError r = injected_failure(Operacion::leer);
  if (r == kErrorSuccess) r = interno::copy_open_file(src, st, dst, &progreso, cancelar);
  // The disk starts on the copy now, so the flush that follows (often of
  // many copies at once) mostly finds it written.
  if (r == kErrorSuccess) ::sync_file_range(dst, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (interno::reads_recorded() && r == kErrorSuccess)
    interno::record_read(host_for_layer(), 0, static_cast<std::size_t>(st.st_size),
                         static_cast<std::size_t>(st.st_size), inicio);
  if (::close(dst) != 0 && r == kErrorSuccess) r = error_from_errno(errno);
  if (r != kErrorSuccess) ::unlinkat(destino.fd_, n.c_str(), 0);
  return r;
}

namespace {
// The file itself, checked: its descriptor or -1 with the code in `e`.
int abrir_archivo(int padre, const std::string& nombre, const Identidad& id, DWORD& e) {
  const int fd = ::openat(padre, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    e = errno == ELOOP ? kErrorStoppedOnSymlink : error_from_errno(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || identidad_de(st) != id || !S_ISREG(st.st_mode)) {
    ::close(fd);
    e = kErrorFileInvalid;
    return -1;
  }
  return fd;
}
}  // namespace

CodigoError ItemAbierto::flush() const {
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  DWORD e = kErrorSuccess;
  const int fd = abrir_archivo(padre_.fd_, nombre_, id_, e);
  if (fd < 0) return e;
  const int r = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  return r == 0 ? kErrorSuccess : error_from_errno(err);
}

CodigoError ItemAbierto::set_read_only(bool solo_lectura) const {
  if (clase_ != Clase::archivo) return kErrorAccessDenied;
  DWORD e = kErrorSuccess;
  const int fd = abrir_archivo(padre_.fd_, nombre_, id_, e);
  if (fd < 0) return e;
  struct stat st {};
  int r = ::fstat(fd, &st);
  if (r == 0) r = ::fchmod(fd, solo_lectura ? (st.st_mode & 07777 & ~0222) : ((st.st_mode & 07777) | S_IWUSR));
  const int err = errno;
  ::close(fd);
  return r == 0 ? kErrorSuccess : error_from_errno(err);
}

Resultado<CarpetaAbierta> ItemAbierto::open_folder() const {
  if (clase_ != Clase::carpeta) return fallo<CarpetaAbierta>(kErrorDirectory);
  const int fd = ::openat(padre_.fd_, nombre_.c_str(), kCarpeta);
  if (fd < 0) return fallo<CarpetaAbierta>(por_que(padre_.fd_, nombre_, errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || identidad_de(st) != id_) {
    ::close(fd);
    return fallo<CarpetaAbierta>(kErrorFileInvalid);
  }
  return CarpetaAbierta(fd, ruta(), unir_h(padre_.host_, nombre_), id_);
}

Resultado<Archivo> ItemAbierto::open_for_reading() const {
  if (clase_ != Clase::archivo) return fallo<Archivo>(kErrorAccessDenied);
  // Non-blocking so a fifo put there cannot hold the open.
  const int fd = ::openat(padre_.fd_, nombre_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fallo<Archivo>(errno == ELOOP ? kErrorStoppedOnSymlink : error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || identidad_de(st) != id_ || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fallo<Archivo>(kErrorFileInvalid);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Archivo a(fd, unir_h(padre_.host_, nombre_));
  const std::string& w = padre_.ruta_;
  a.letra_ = w.size() >= 2 && w[1] == ':' ? interno::upper_ascii(w[0]) : 0;
  return a;
}

// In tam_comprimido.cpp: the size on disk of an open file, as GetCompressedFileSizeW gives it.
std::uint64_t compressed_size_of(int fd, const struct stat& st);

Resultado<std::uint64_t> ItemAbierto::compressed_size() const {
  if (clase_ != Clase::archivo) return fallo<std::uint64_t>(kErrorAccessDenied);
  const int fd = ::openat(padre_.fd_, nombre_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fallo<std::uint64_t>(errno == ELOOP ? kErrorStoppedOnSymlink : error_from_errno(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || identidad_de(st) != id_ || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fallo<std::uint64_t>(kErrorFileInvalid);
  }
  const std::uint64_t r = compressed_size_of(fd, st);
  ::close(fd);
  return r;
}

CodigoError ItemAbierto::set_write_time(FileTime ultima_escritura) const {
  auto f = open_for_reading();
  if (!f) return f.error();
  const CodigoError e = f->SetFileTime(ultima_escritura);
  const CodigoError c = f->close();
  return e != kErrorSuccess ? e : c;
}

Resultado<ItemAbierto> interno::item_below_held(const CarpetaAbierta& base, std::vector<std::string> partes,
                                                const Visto& visto) {
  if (partes.empty()) return fallo<ItemAbierto>(kErrorAccessDenied);
  const std::string nombre = partes.back();
  partes.pop_back();
  if (partes.empty()) return base.item(nombre, visto);
  auto fd = bajar(base.descriptor_for_layer(), partes, false, 0, true);
  if (!fd) return fallo<ItemAbierto>(fd.error());
  struct stat st {};
  ::fstat(*fd, &st);
  std::string w = base.ruta(), h = base.host_for_layer();
  for (const auto& p : partes) {
    w = unir_w(w, p);
    h = unir_h(h, p);
  }
  return CarpetaAbierta::held_for_layer(*fd, std::move(w), std::move(h), identidad_de(st)).item(nombre, visto);
}

namespace {
// The folder a whole path names, from its drive's folder down without links.
Resultado<int> abrir_carpeta(const Partida& p) {
  auto unidad = abrir_unidad(*p.unidad);
  if (!unidad || p.partes.empty()) return unidad;
  auto fd = bajar(*unidad, p.partes, false, 0);
  ::close(*unidad);
  return fd;
}
}  // namespace

Resultado<CarpetaAbierta> open_analysed_root(std::string_view ruta, const Identidad& identidad) {
  const std::string limpia = sin_separador_final(ruta);
  auto p = partir_exacto(limpia);
  if (!p) return fallo<CarpetaAbierta>(p.error());
  auto fd = abrir_carpeta(*p);
  if (!fd) return fallo<CarpetaAbierta>(fd.error());
  struct stat st {};
  if (::fstat(*fd, &st) != 0 || (identidad.id_archivo != 0 && identidad_de(st) != identidad)) {
    ::close(*fd);
    return fallo<CarpetaAbierta>(kErrorFileInvalid);
  }
  return CarpetaAbierta(*fd, limpia, p->host, identidad_de(st));
}

Resultado<RaizVista> identify_root(std::string_view ruta) {
  auto p = partir(sin_separador_final(ruta));
  if (!p) return fallo<RaizVista>(p.error());
  RaizVista r;
  r.ruta = std::string(1, p->unidad->letra) + ":\\";
  for (std::size_t i = 0; i < p->partes.size(); ++i) r.ruta += (i ? "\\" : "") + p->partes[i];
  auto fd = abrir_carpeta(*p);
  if (!fd) return fallo<RaizVista>(fd.error());
  struct stat st {};
  const int e = ::fstat(*fd, &st) == 0 ? 0 : errno;
  ::close(*fd);
  if (e != 0) return fallo<RaizVista>(error_from_errno(e));
  r.identidad = identidad_de(st);
  return r;
}

Resultado<Identidad> identity_as_named(std::string_view ruta) {
  auto p = partir_exacto(sin_separador_final(ruta));
  if (!p) return fallo<Identidad>(p.error());
  struct stat st {};
  if (::lstat(p->host.c_str(), &st) != 0) return fallo<Identidad>(error_from_errno(errno));
  return identidad_de(st);
}

Resultado<ItemAbierto> interno::item_beneath_drive(const std::string& limpia, const Visto& visto) {
  auto p = partir_exacto(limpia);
  if (!p) return fallo<ItemAbierto>(p.error());
  if (p->partes.empty()) return fallo<ItemAbierto>(kErrorAccessDenied);
  auto unidad = abrir_unidad(*p->unidad);
  if (!unidad) return fallo<ItemAbierto>(unidad.error());
  const std::string nombre = p->partes.back();
  p->partes.pop_back();
  auto fd = bajar(*unidad, p->partes, false, 0);
  ::close(*unidad);
  if (!fd) return fallo<ItemAbierto>(fd.error());
  struct stat st {};
  ::fstat(*fd, &st);
  const std::string host = p->host.substr(0, p->host.rfind('/'));
  return CarpetaAbierta::held_for_layer(*fd, padre_w(limpia), host.empty() ? "/" : host, identidad_de(st))
      .item(nombre, visto);
}

Resultado<CarpetaAbierta> open_folder_beneath(std::string_view ruta, bool crear, Seguridad seguridad) {
  const std::string limpia = sin_separador_final(ruta);
  auto p = partir(limpia);
  if (!p) return fallo<CarpetaAbierta>(p.error());
  auto unidad = abrir_unidad(*p->unidad);
  if (!unidad) return fallo<CarpetaAbierta>(unidad.error());
  auto fd = bajar(*unidad, p->partes, crear, seguridad == Seguridad::solo_propietario ? 0700 : 0777);
  ::close(*unidad);
  if (!fd) return fallo<CarpetaAbierta>(fd.error());
  struct stat st {};
  ::fstat(*fd, &st);
  return CarpetaAbierta(*fd, limpia, p->host, identidad_de(st));
}

}  // namespace win
