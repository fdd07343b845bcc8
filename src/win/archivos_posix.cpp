#include "win/archivos.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <memory>
#include <vector>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/reparse.h"
#include "win/rutas.h"
#include "win/unidades.h"

namespace win {

namespace {

constexpr const char* kXattr = "user.quorvane.atributos";
// A creation time Linux cannot set back: decimal Unix seconds.
constexpr const char* kXattrCreado = "user.quorvane.creado";
// STATX_MNT_ID_UNIQUE (Linux 6.8): a mount's id, never given to another.
constexpr unsigned kStatxMontajeUnico = 0x4000;
constexpr unsigned kMascaraStatx = STATX_BASIC_STATS | STATX_BTIME | kStatxMontajeUnico;
// Bits the host itself answers; never stored in the extended attribute.
constexpr DWORD kBitsDelHost =
    kFileAttributeDirectory | kFileAttributeReparsePoint | kFileAttributeDevice | kFileAttributeNormal;

using interno::error_for_path;
using interno::injected_failure;
using pruebas::Operacion;

template <class T>
Resultado<T> fallo(DWORD e) {
  return Resultado<T>::fallo(e);
}

struct Ubicada {
  std::string host;
  char letra = 0;
};

// Windows path -> host path and drive letter; unmapped paths are not found.
std::optional<Ubicada> ubicar(std::string_view ruta) {
  auto h = host_path(ruta);
  if (!h) return std::nullopt;
  std::string_view r = ruta;
  if (r.size() >= 4 && (r.substr(0, 4) == "\\\\?\\" || r.substr(0, 4) == "\\\\.\\" || r.substr(0, 4) == "//?/"))
    r.remove_prefix(4);
  return Ubicada{*h, interno::upper_ascii(r[0])};
}

FileTime a_filetime(const struct statx_timestamp& t) {
  __int128 v = static_cast<__int128>(t.tv_sec) * 10000000 + t.tv_nsec / 100 + kFiletimeUnixEpoch;
  return v < 0 ? 0 : static_cast<FileTime>(v);
}

bool es_solo_lectura(mode_t modo) { return (modo & S_IWUSR) == 0; }

// What Windows demands of a read on an unbuffered handle, whatever the host
// would take.
bool en_sectores(std::uint64_t desde, const void* datos, std::size_t tam) {
  constexpr std::uint64_t kSector = 512;
  return desde % kSector == 0 && tam % kSector == 0 && reinterpret_cast<std::uintptr_t>(datos) % kSector == 0;
}

DWORD extra_de_texto(char* buf, long n) {
  if (n <= 0) return 0;
  buf[n] = 0;
  char* fin = nullptr;
  unsigned long v = std::strtoul(buf, &fin, 10);
  return static_cast<DWORD>(v) & ~kBitsDelHost;
}

// Decimal Unix seconds; anything else (or a time before 1601) is no time.
std::optional<FileTime> creado_de_texto(const char* buf, long n) {
  if (n <= 0) return std::nullopt;
  std::int64_t s = 0;
  const auto [fin, ec] = std::from_chars(buf, buf + n, s);
  if (ec != std::errc{} || fin != buf + n) return std::nullopt;
  const __int128 v = static_cast<__int128>(s) * 10000000 + kFiletimeUnixEpoch;
  if (v < 0 || v > static_cast<__int128>(std::numeric_limits<FileTime>::max())) return std::nullopt;
  return static_cast<FileTime>(v);
}

// What the extended attributes keep of what Linux lacks.
struct Guardado {
  DWORD extra = 0;
  std::optional<FileTime> creado;
};

bool nombra(const char* lista, long n, std::string_view nombre) {
  for (long i = 0; i < n;) {
    const std::string_view uno(lista + i);
    if (uno == nombre) return true;
    i += static_cast<long>(uno.size()) + 1;
  }
  return false;
}

// `lista` is listxattr's answer, `leer` getxattr of one name. One call for
// an entry without attributes, as nearly all are; the values only when named.
template <class Lista, class Leer>
Guardado leer_guardado(bool bits, Lista&& lista, Leer&& leer) {
  char nombres[512];
  const long n = lista(nombres, sizeof nombres - 1);
  if (n == 0 || (n < 0 && errno != ERANGE)) return {};
  if (n > 0) nombres[n] = 0;
  Guardado g;
  char buf[32];
  if (bits && (n < 0 || nombra(nombres, n, kXattr))) g.extra = extra_de_texto(buf, leer(kXattr, buf, sizeof buf - 1));
  if (n < 0 || nombra(nombres, n, kXattrCreado)) g.creado = creado_de_texto(buf, leer(kXattrCreado, buf, sizeof buf));
  return g;
}

// `seguir`: of a link's target, else of the name itself.
Guardado guardado_por_ruta(const std::string& host, bool bits, bool seguir = false) {
  return leer_guardado(
      bits,
      [&](char* l, std::size_t t) {
        return seguir ? ::listxattr(host.c_str(), l, t) : ::llistxattr(host.c_str(), l, t);
      },
      [&](const char* x, char* b, std::size_t t) {
        return seguir ? ::getxattr(host.c_str(), x, b, t) : ::lgetxattr(host.c_str(), x, b, t);
      });
}

Guardado guardado_por_descriptor(int fd) {
  return leer_guardado(
      true, [&](char* l, std::size_t t) { return ::flistxattr(fd, l, t); },
      [&](const char* x, char* b, std::size_t t) { return ::fgetxattr(fd, x, b, t); });
}

// listxattrat(2) and getxattrat(2) (Linux 6.13): the same reads relative to
// the listed folder's descriptor, so the kernel looks up one name instead of
// the whole path. New system calls share one number on every architecture.
constexpr long kSysGetxattrat = 464;
constexpr long kSysListxattrat = 465;
struct ArgsXattr {
  std::uint64_t valor;
  std::uint32_t tam;
  std::uint32_t flags;
};
std::atomic<bool> sin_xattrat{false};

Guardado guardado_en(int dirfd, const char* nombre, const std::string& carpeta_host, bool bits) {
  if (!sin_xattrat.load(std::memory_order_relaxed)) {
    // An older kernel answers ENOSYS; a sandbox filter may answer EPERM,
    // which reading a user attribute never gives otherwise.
    bool rehusada = false;
    auto vigilar = [&](long n) {
      if (n < 0 && (errno == ENOSYS || errno == EPERM)) rehusada = true;
      return n;
    };
    Guardado g = leer_guardado(
        bits,
        [&](char* l, std::size_t t) {
          return vigilar(::syscall(kSysListxattrat, dirfd, nombre, AT_SYMLINK_NOFOLLOW, l, t));
        },
        [&](const char* x, char* b, std::size_t t) {
          ArgsXattr a{reinterpret_cast<std::uintptr_t>(b), static_cast<std::uint32_t>(t), 0};
          return vigilar(::syscall(kSysGetxattrat, dirfd, nombre, AT_SYMLINK_NOFOLLOW, x, &a, sizeof a));
        });
    if (!rehusada) return g;
    sin_xattrat.store(true, std::memory_order_relaxed);
  }
  return guardado_por_ruta(carpeta_host + (carpeta_host == "/" ? "" : "/") + nombre, bits);
}

DWORD atributos_de(const struct statx& sx, DWORD extra) {
  DWORD a = extra;
  mode_t modo = sx.stx_mode;
  if (S_ISDIR(modo)) {
    a |= kFileAttributeDirectory;
  } else if (S_ISLNK(modo)) {
    a |= kFileAttributeReparsePoint;
  } else if (!S_ISREG(modo)) {
    a |= kFileAttributeDevice;  // fifos, sockets and devices: nothing to read as a file
  }
  if (!S_ISDIR(modo) && !S_ISLNK(modo) && es_solo_lectura(modo)) a |= kFileAttributeReadonly;
  if (a == 0) a = kFileAttributeNormal;
  return a;
}

FileTime creado_de(const struct statx& sx, const Guardado& g) {
  if (g.creado) return *g.creado;
  return (sx.stx_mask & STATX_BTIME) ? a_filetime(sx.stx_btime) : a_filetime(sx.stx_ctime);
}

struct Descripcion {
  DWORD atributos = 0;
  FileTime creado = 0, accedido = 0, escrito = 0;
  std::uint64_t tam = 0, en_disco = 0;  // 0 for folders and links, as Windows lists them
  DWORD reparse = 0;
};

// What is stored is ignored for a link: its attributes are its own.
Descripcion describir_con(const struct statx& sx, const Guardado& g) {
  Descripcion d;
  const bool enlace = S_ISLNK(sx.stx_mode);
  d.atributos = atributos_de(sx, enlace ? 0 : g.extra);
  d.creado = creado_de(sx, enlace ? Guardado{} : g);
  d.accedido = a_filetime(sx.stx_atime);
  d.escrito = a_filetime(sx.stx_mtime);
  if (!enlace && !S_ISDIR(sx.stx_mode)) {
    d.tam = sx.stx_size;
    d.en_disco = sx.stx_blocks * 512;
  }
  if (enlace) d.reparse = kIoReparseTagSymlink;
  return d;
}

// A link that is a directory junction is described, and listed, as a folder
// with the mount-point tag; `dir` and `nombre` name it for readlinkat.
void si_es_union(Descripcion& d, const struct statx& sx, int dir, const char* nombre) {
  if (S_ISLNK(sx.stx_mode) && link_tag_at(dir, nombre) == kIoReparseTagMountPoint) {
    d.reparse = kIoReparseTagMountPoint;
    d.atributos |= kFileAttributeDirectory;
  }
}

Descripcion describir(const struct statx& sx, const std::string& host, bool seguido) {
  return describir_con(sx, S_ISLNK(sx.stx_mode) ? Guardado{} : guardado_por_ruta(host, true, seguido));
}

std::uint32_t plegar(std::uint64_t v) { return static_cast<std::uint32_t>(v ^ (v >> 32)); }

// GetFileInformation and GetFileInformationByHandle alike: `dir` and
// `nombre` name the item for readlinkat when it is a link.
InfoArchivo informacion(const struct statx& sx, Descripcion d, int dir, const char* nombre, char letra) {
  si_es_union(d, sx, dir, nombre);
  InfoArchivo i;
  i.atributos = d.atributos;
  i.creado = d.creado;
  i.accedido = d.accedido;
  i.escrito = d.escrito;
  i.tam = d.tam;
  i.en_disco = d.en_disco;
  i.etiqueta_reparse = d.reparse;
  i.id_archivo = sx.stx_ino;
  i.enlaces = sx.stx_nlink;
  // The drive's serial when the file lies on the drive's own device, so it
  // agrees with GetVolumeInformationW; a file on a mount below it gets its own.
  unsigned long dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  const Unidad* unidad = letra ? find_drive(letra) : nullptr;
  if (unidad && unidad->serie && interno::drive_device(letra) == dev) i.serie_volumen = *unidad->serie;
  else i.serie_volumen = plegar(dev);
  return i;
}

#ifdef STATX_ATTR_MOUNT_ROOT
constexpr std::uint64_t kAtributoRaizMontaje = STATX_ATTR_MOUNT_ROOT;
#else
constexpr std::uint64_t kAtributoRaizMontaje = 0x00002000;
#endif

int hacer_statx(int dirfd, const char* ruta, bool seguir, struct statx& sx, unsigned mascara = kMascaraStatx) {
  int flags = AT_NO_AUTOMOUNT | (seguir ? 0 : AT_SYMLINK_NOFOLLOW);
  return ::statx(dirfd, ruta, flags, mascara, &sx);
}

constexpr unsigned kMascaraMedida =
    STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_BTIME | kStatxMontajeUnico;

// Mounts whose file system keeps no user attributes at all, where asking
// every entry would answer nothing, and those that keep them, by the
// mount's lasting id (a device number comes back for the next mount). Few
// mounts are ever listed: a full table only stops remembering.
struct AtributosDelDispositivo {
  static constexpr std::size_t kHuecos = 32;
  std::array<std::atomic<std::uint64_t>, kHuecos> dispositivo{};  // mount id + 1; 0 a free slot
  std::array<std::atomic<std::uint8_t>, kHuecos> guarda{};        // 1 keeps them, 2 keeps none
};
AtributosDelDispositivo g_atributos;

// false only where the file system refuses user attributes (EOPNOTSUPP);
// the first entry of a mount asks once for the whole mount. A kernel that
// names no mount lastingly has every entry asked.
bool guarda_atributos(const struct statx& sx, const char* nombre, const std::string& carpeta_host) {
  if (!(sx.stx_mask & kStatxMontajeUnico)) return true;
  const std::uint64_t clave = sx.stx_mnt_id + 1;
  for (std::size_t i = 0; i < AtributosDelDispositivo::kHuecos; ++i) {
    const std::uint64_t d = g_atributos.dispositivo[i].load(std::memory_order_acquire);
    if (d == 0) break;
    if (d != clave) continue;
    const std::uint8_t g = g_atributos.guarda[i].load(std::memory_order_acquire);
    if (g) return g == 1;
    break;  // being recorded by another thread: ask as it did
  }
  char b[32];
  const std::string ruta = carpeta_host + (carpeta_host == "/" ? "" : "/") + nombre;
  const int e = ::lgetxattr(ruta.c_str(), kXattr, b, sizeof b) < 0 ? errno : 0;
  // No answer for the device (the entry gone, no access): this entry is asked.
  if (e != 0 && e != ENODATA && e != ERANGE && e != EOPNOTSUPP) return true;
  const std::uint8_t g = e == EOPNOTSUPP ? 2 : 1;
  for (std::size_t i = 0; i < AtributosDelDispositivo::kHuecos; ++i) {
    std::uint64_t libre = 0;
    if (g_atributos.dispositivo[i].compare_exchange_strong(libre, clave, std::memory_order_acq_rel) || libre == clave) {
      if (libre == 0) g_atributos.guarda[i].store(g, std::memory_order_release);
      break;
    }
  }
  return g == 1;
}

struct linux_dirent64 {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

bool existe_sin_seguir(const std::string& host, struct stat& st) { return ::lstat(host.c_str(), &st) == 0; }

// Windows refuses to replace or remove a read-only file, and no rename
// replaces a device, a pipe or a socket there; the host would do both.
bool destino_protegido(const std::string& host) {
  struct stat st;
  if (!existe_sin_seguir(host, st)) return false;
  if (S_ISREG(st.st_mode)) return es_solo_lectura(st.st_mode);
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// The entry itself (links not followed), or the code for its absence.
CodigoError ubicar_existente(std::string_view ruta, std::optional<Ubicada>& u, struct stat& st) {
  u = ubicar(ruta);
  if (!u) return kErrorPathNotFound;
  if (!existe_sin_seguir(u->host, st)) return error_for_path(errno, u->host);
  return kErrorSuccess;
}

CodigoError sincronizar_carpeta(const std::string& host) {
  int fd = ::open(interno::parent_of(host).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error_from_errno(errno);
  int r = ::fsync(fd);
  int e = errno;
  ::close(fd);
  return r == 0 ? kErrorSuccess : error_from_errno(e);
}

CodigoError escribir_todo(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    if (DWORD f = injected_failure(Operacion::escribir)) return f;
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return error_from_errno(errno);
    if (w == 0) return kErrorWriteFault;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return kErrorSuccess;
}

// One piece of a copy: in the kernel where the file systems allow it, else
// through the buffer. Answers the bytes copied (0 at the end) or the code.
Resultado<std::size_t> copiar_pieza(int src, int dst, std::vector<char>& buf, bool& por_kernel) {
  if (DWORD f = injected_failure(Operacion::leer)) return fallo<std::size_t>(f);
  if (DWORD f = injected_failure(Operacion::escribir)) return fallo<std::size_t>(f);
  while (por_kernel) {
    ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, buf.size(), 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
      return fallo<std::size_t>(error_from_errno(errno));
    por_kernel = false;
  }
  for (;;) {
    ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo<std::size_t>(error_from_errno(errno));
    if (n == 0) return std::size_t{0};
    std::size_t hecho = 0;
    while (hecho < static_cast<std::size_t>(n)) {
      ssize_t w = ::write(dst, buf.data() + hecho, static_cast<std::size_t>(n) - hecho);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return fallo<std::size_t>(error_from_errno(errno));
      if (w == 0) return fallo<std::size_t>(kErrorWriteFault);
      hecho += static_cast<std::size_t>(w);
    }
    return static_cast<std::size_t>(n);
  }
}

// What CopyFileExW adds to a plain copy.
struct SeguimientoCopia {
  const ProgresoCopia* progreso = nullptr;
  const std::atomic<bool>* cancelar = nullptr;
};

}  // namespace

namespace interno {

CodigoError copy_open_file(int src, const struct stat& st, int dst, const ProgresoCopia* progreso,
                           const std::atomic<bool>* cancelar) {
  SeguimientoCopia s{progreso, cancelar};
  const SeguimientoCopia* seguimiento = progreso || cancelar ? &s : nullptr;
  CodigoError r = kErrorSuccess;
  // A buffer that stays in the core's cache: both copies through it (the
  // kernel's into it, then out to the target's pages) run at cache speed.
  std::vector<char> buf(256 << 10);
  if (seguimiento) {
    const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t hecho = 0;
    bool por_kernel = true, callado = false;
    for (;;) {
      if (seguimiento->cancelar && seguimiento->cancelar->load()) {
        r = kErrorRequestAborted;
        break;
      }
      auto n = copiar_pieza(src, dst, buf, por_kernel);
      if (!n) {
        r = n.error();
        break;
      }
      hecho += *n;
      if (seguimiento->progreso && *seguimiento->progreso && !callado) {
        DWORD v = (*seguimiento->progreso)(std::max(total, hecho), hecho);
        if (v == kProgressCancel || v == kProgressStop) {
          r = kErrorRequestAborted;
          break;
        }
        callado = v == kProgressQuiet;
      }
      if (*n == 0) break;
    }
  }
  for (; !seguimiento;) {
    ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      r = error_from_errno(errno);
      break;
    }
    if (n == 0) break;
    if ((r = escribir_todo(dst, buf.data(), static_cast<std::size_t>(n))) != kErrorSuccess) break;
  }
  if (r == kErrorSuccess) {
    struct timespec tiempos[2] = {st.st_atim, st.st_mtim};
    ::futimens(dst, tiempos);
    char extra[32];
    ssize_t n = ::fgetxattr(src, kXattr, extra, sizeof extra);
    if (n > 0) ::fsetxattr(dst, kXattr, extra, static_cast<std::size_t>(n), 0);
    ::fchmod(dst, st.st_mode & 07777);
  }
  return r;
}

}  // namespace interno

namespace {

// Copies contents, times, mode and stored attributes between host files.
CodigoError copiar_host(const std::string& desde, const std::string& hacia, bool fallar_si_existe,
                        const SeguimientoCopia* seguimiento = nullptr) {
  int src = ::open(desde.c_str(), O_RDONLY | O_CLOEXEC);
  if (src < 0) return error_for_path(errno, desde);
  struct stat st;
  if (::fstat(src, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(src);
    return kErrorAccessDenied;
  }
  if (destino_protegido(hacia)) {
    ::close(src);
    return fallar_si_existe ? kErrorFileExists : kErrorAccessDenied;
  }
  if (DWORD f = injected_failure(Operacion::abrir)) {
    ::close(src);
    return f;
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (fallar_si_existe ? O_EXCL : O_TRUNC);
  int dst = ::open(hacia.c_str(), flags, 0600);
  if (dst < 0) {
    int e = errno;
    ::close(src);
    return e == EEXIST ? kErrorFileExists : error_for_path(e, hacia);
  }
  CodigoError r = interno::copy_open_file(src, st, dst, seguimiento ? seguimiento->progreso : nullptr,
                                          seguimiento ? seguimiento->cancelar : nullptr);
  ::close(src);
  if (::close(dst) != 0 && r == kErrorSuccess) r = error_from_errno(errno);
  if (r != kErrorSuccess) ::unlink(hacia.c_str());  // as CopyFile, no half copy stays
  return r;
}

DWORD borrar_arbol(int padre, const char* nombre) {
  int fd = ::openat(padre, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(padre, nombre, 0) == 0) return kErrorSuccess;
    }
    return error_from_errno(errno);
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int e = errno;
    ::close(fd);
    return error_from_errno(e);
  }
  DWORD r = kErrorSuccess;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    bool carpeta = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      carpeta = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    DWORD x = carpeta ? borrar_arbol(fd, e->d_name)
                      : (::unlinkat(fd, e->d_name, 0) == 0 ? kErrorSuccess : error_from_errno(errno));
    if (x != kErrorSuccess && r == kErrorSuccess) r = x;
  }
  ::closedir(d);
  if (r != kErrorSuccess) return r;
  if (::unlinkat(padre, nombre, AT_REMOVEDIR) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

std::string quitar_comodin(std::string_view carpeta) {
  std::string s(carpeta);
  for (const char* sufijo : {"\\*.*", "/*.*", "\\*", "/*"}) {
    std::size_t n = std::strlen(sufijo);
    if (s.size() >= n && s.compare(s.size() - n, n, sufijo) == 0) {
      s.resize(s.size() - n);
      if (s.size() == 2 && s[1] == ':') s += '\\';
      break;
    }
  }
  return s;
}

}  // namespace

// ---- listing ----

struct FindHandle::Impl {
  int fd = -1;
  std::string host;
  DatosListado datos = DatosListado::completos;
  // Left unfilled: the kernel writes what getdents64 returns, and zeroing
  // 64 KiB for every folder cost more than listing a small one.
  static constexpr std::size_t kTamBuf = 64 * 1024;
  std::unique_ptr<char[]> buf{new char[kTamBuf]};
  long n = 0;
  long pos = 0;
};

FindHandle::~FindHandle() {
  if (impl_) {
    if (impl_->fd >= 0) ::close(impl_->fd);
    delete impl_;
  }
}

bool FindHandle::FindNextFileW(WIN32_FIND_DATAW& out) {
  if (!impl_) {
    error_ = kErrorInvalidHandle;
    return false;
  }
  for (;;) {
    if (impl_->pos >= impl_->n) {
      long n = ::syscall(SYS_getdents64, impl_->fd, impl_->buf.get(), Impl::kTamBuf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = error_from_errno(errno);
        return false;
      }
      if (n == 0) {
        error_ = kErrorNoMoreFiles;
        return false;
      }
      impl_->n = n;
      impl_->pos = 0;
    }
    auto* e = reinterpret_cast<linux_dirent64*>(impl_->buf.get() + impl_->pos);
    impl_->pos += e->d_reclen;
    const char* nombre = e->d_name;
    if (!std::strcmp(nombre, ".") || !std::strcmp(nombre, "..")) continue;
    if (impl_->datos == DatosListado::nombres && e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) {
      out = WIN32_FIND_DATAW{};
      out.cFileName = nombre;
      if (e->d_type == DT_LNK) {
        out.dwReserved0 = link_tag_at(impl_->fd, nombre);
        out.dwFileAttributes =
            kFileAttributeReparsePoint | (out.dwReserved0 == kIoReparseTagMountPoint ? kFileAttributeDirectory : 0);
      } else {
        out.dwFileAttributes = e->d_type == DT_REG ? kFileAttributeNormal : kFileAttributeDevice;
      }
      return true;
    }
    struct statx sx;
    if (hacer_statx(impl_->fd, nombre, false, sx,
                    impl_->datos == DatosListado::medida ? kMascaraMedida : kMascaraStatx) != 0) {
      if (errno == ENOENT) continue;  // gone since the directory was read
      std::memset(&sx, 0, sizeof sx);
      sx.stx_mode = e->d_type == DT_DIR ? S_IFDIR : e->d_type == DT_LNK ? S_IFLNK : S_IFREG | S_IWUSR;
    }
    // A measure needs the times but not the stored bits; a measure of bytes
    // and a list of names neither.
    const bool medida = impl_->datos == DatosListado::medida;
    const bool bits = impl_->datos == DatosListado::completos || medida;
    const bool guardado = (bits || impl_->datos == DatosListado::tamanos) && !S_ISLNK(sx.stx_mode) &&
                          guarda_atributos(sx, nombre, impl_->host);
    Descripcion d = describir_con(sx, guardado ? guardado_en(impl_->fd, nombre, impl_->host, bits) : Guardado{});
    if (medida) d.accedido = d.en_disco = 0;
    si_es_union(d, sx, impl_->fd, nombre);  // a junction lists as a folder
    out = WIN32_FIND_DATAW{};
    out.cFileName = nombre;
    out.dwFileAttributes = d.atributos;
    out.ftCreationTime = d.creado;
    out.ftLastAccessTime = d.accedido;
    out.ftLastWriteTime = d.escrito;
    out.nFileSize = d.tam;
    out.allocated = d.en_disco;
    out.dwReserved0 = d.reparse;
    // Another file system mounted on a folder is a volume mount point, as
    // Windows lists it: a name-surrogate reparse point that walks step over.
    if (S_ISDIR(sx.stx_mode) && (sx.stx_attributes_mask & kAtributoRaizMontaje) &&
        (sx.stx_attributes & kAtributoRaizMontaje)) {
      out.dwFileAttributes |= kFileAttributeReparsePoint;
      out.dwReserved0 = kIoReparseTagMountPoint;
    }
    if (S_ISDIR(sx.stx_mode) && interno::holds_recycle_bin(impl_->host, nombre, sx.stx_mode & S_ISVTX)) {
      out.cFileName = "$Recycle.Bin";
      out.dwFileAttributes |= kFileAttributeHidden | kFileAttributeSystem;
    }
    return true;
  }
}

Resultado<FindHandle> find_first_host(const std::string& host_folder, DatosListado datos) {
  interno::listing_started(host_folder);
  int fd = ::open(host_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOTDIR) return fallo<FindHandle>(kErrorDirectory);
    if (e == ENOENT) return fallo<FindHandle>(kErrorPathNotFound);
    return fallo<FindHandle>(error_from_errno(e));
  }
  FindHandle h;
  h.impl_ = new FindHandle::Impl;
  h.impl_->fd = fd;
  h.impl_->host = host_folder;
  h.impl_->datos = datos;
  return Resultado<FindHandle>(std::move(h));
}

Resultado<FindHandle> FindFirstFileExW(std::string_view windows_folder, DatosListado datos) {
  auto u = ubicar(quitar_comodin(windows_folder));
  if (!u) return fallo<FindHandle>(kErrorPathNotFound);
  return find_first_host(u->host, datos);
}

// ---- metadata ----

Resultado<InfoArchivo> GetFileInformation(std::string_view ruta, bool seguir_enlaces) {
  auto u = ubicar(ruta);
  if (!u) return fallo<InfoArchivo>(kErrorPathNotFound);
  struct statx sx;
  if (hacer_statx(AT_FDCWD, u->host.c_str(), seguir_enlaces, sx) != 0)
    return fallo<InfoArchivo>(error_for_path(errno, u->host));
  return informacion(sx, describir(sx, u->host, seguir_enlaces), AT_FDCWD, u->host.c_str(), u->letra);
}

Resultado<DWORD> GetFileAttributesW(std::string_view ruta) {
  auto i = GetFileInformation(ruta, false);
  if (!i) return fallo<DWORD>(i.error());
  return i->atributos;
}

CodigoError SetFileAttributesW(std::string_view ruta, DWORD atributos) {
  if (atributos == kInvalidFileAttributes) return kErrorInvalidParameter;
  auto u = ubicar(ruta);
  if (!u) return kErrorPathNotFound;
  struct stat st;
  if (::stat(u->host.c_str(), &st) != 0) return error_for_path(errno, u->host);
  bool carpeta = S_ISDIR(st.st_mode);
  // A folder's read-only bit is only a mark on Windows; keep it as one.
  DWORD extra = atributos & ~kBitsDelHost & ~(carpeta ? 0 : kFileAttributeReadonly);
  bool solo_lectura = !carpeta && (atributos & kFileAttributeReadonly);
  auto poner_modo = [&]() -> CodigoError {
    if (carpeta || solo_lectura == es_solo_lectura(st.st_mode)) return kErrorSuccess;
    mode_t modo = solo_lectura ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    return ::chmod(u->host.c_str(), modo & 07777) == 0 ? kErrorSuccess : error_from_errno(errno);
  };
  auto poner_extra = [&]() -> CodigoError {
    if (extra == 0) {
      if (::removexattr(u->host.c_str(), kXattr) == 0 || errno == ENODATA || errno == ENOTSUP) return kErrorSuccess;
      return error_from_errno(errno);
    }
    std::string v = std::to_string(extra);
    if (::setxattr(u->host.c_str(), kXattr, v.data(), v.size(), 0) == 0) return kErrorSuccess;
    return error_from_errno(errno);
  };
  // The xattr goes on while the file is still writable.
  CodigoError r = solo_lectura ? poner_extra() : poner_modo();
  if (r != kErrorSuccess) return r;
  return solo_lectura ? poner_modo() : poner_extra();
}

// ---- open files ----

namespace {
// A socket in the file system is opened as a connection to it (Windows's
// pipe names are opened the same way); -1 with errno otherwise.
int conectar_socket(const std::string& host) {
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
    errno = ENXIO;
    return -1;
  }
  sockaddr_un dir{};
  if (host.size() >= sizeof dir.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  dir.sun_family = AF_UNIX;
  std::memcpy(dir.sun_path, host.c_str(), host.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

bool termina_en_exe(std::string_view ruta) {
  if (ruta.size() < 4) return false;
  auto f = ruta.substr(ruta.size() - 4);
  return interno::equal_ignore_ascii_case(f, ".exe");
}
}  // namespace

Resultado<Archivo> Archivo::CreateFileW(std::string_view ruta, DWORD acceso, DWORD disposicion, DWORD banderas,
                                        Seguridad seguridad) {
  auto u = ubicar(ruta);
  if (!u) return fallo<Archivo>(kErrorPathNotFound);
  bool lee = acceso & kGenericRead, escribe = acceso & kGenericWrite;
  int flags = O_CLOEXEC | (escribe ? (lee ? O_RDWR : O_WRONLY) : O_RDONLY);
  bool truncar = false;
  switch (disposicion) {
    case kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case kCreateAlways:
      flags |= O_CREAT;
      truncar = true;
      break;
    case kOpenExisting:
      break;
    case kOpenAlways:
      flags |= O_CREAT;
      break;
    case kTruncateExisting:
      if (!escribe) return fallo<Archivo>(kErrorInvalidParameter);
      truncar = true;
      break;
    default:
      return fallo<Archivo>(kErrorInvalidParameter);
  }
  if (DWORD f = injected_failure(Operacion::abrir)) return fallo<Archivo>(f);
  if ((banderas & kFileFlagBackupSemantics) && disposicion == kOpenExisting) {
    // A folder (or, not followed, a link) held for DeviceIoControl; a plain
    // file falls through to the ordinary open.
    const int nofollow = (banderas & kFileFlagOpenReparsePoint) ? O_NOFOLLOW : 0;
    const int fd = ::open(u->host.c_str(), O_PATH | O_CLOEXEC | nofollow);
    if (fd < 0) return fallo<Archivo>(error_for_path(errno, u->host));
    struct stat st;
    if (::fstat(fd, &st) == 0 && (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode))) {
      if (escribe && S_ISDIR(st.st_mode) && ::access(u->host.c_str(), W_OK) != 0) {
        ::close(fd);
        return fallo<Archivo>(kErrorAccessDenied);
      }
      Archivo a(fd, u->host);
      a.letra_ = u->letra;
      return a;
    }
    ::close(fd);
  }
  // A fifo would block the open until a writer came (and hold a pool thread
  // with it): the open never waits, and a fifo's reads stay non-blocking.
  mode_t modo = seguridad == Seguridad::solo_propietario ? 0600 : 0666;
  // Windows runs any .exe: a program we unpack must be startable.
  if (termina_en_exe(u->host)) modo |= (modo & 0444) >> 2;
  const bool sin_cache = (banderas & kFileFlagNoBuffering) != 0;
  int fd = ::open(u->host.c_str(), flags | O_NONBLOCK | (sin_cache ? O_DIRECT : 0), modo);
  // A file system that cannot read past its cache (some FUSE ones) opens
  // without it; each read then drops the pages it brought in.
  const bool descartar = sin_cache && fd < 0 && errno == EINVAL;
  if (descartar) fd = ::open(u->host.c_str(), flags | O_NONBLOCK, modo);
  if (fd < 0 && errno == ENXIO && disposicion == kOpenExisting) fd = conectar_socket(u->host);
  if (fd < 0) {
    int e = errno;
    if (e == EEXIST) return fallo<Archivo>(kErrorFileExists);
    struct stat st;
    // A fifo opened to write while nobody reads it.
    if (e == ENXIO && escribe && ::stat(u->host.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
      return fallo<Archivo>(233);  // ERROR_PIPE_NOT_CONNECTED
    return fallo<Archivo>(error_for_path(e, u->host));
  }
  Archivo a(fd, u->host);
  a.letra_ = u->letra;
  a.sin_cache_ = sin_cache;
  a.descartar_ = descartar;
  struct stat st;
  if (::fstat(fd, &st) != 0) return fallo<Archivo>(error_from_errno(errno));
  if (S_ISDIR(st.st_mode)) return fallo<Archivo>(kErrorAccessDenied);
  // The bits of the file now open, not of whatever the name held before.
  if ((banderas & kFileFlagOpenNoRecall) && S_ISREG(st.st_mode)) {
    char buf[32];
    if (extra_de_texto(buf, ::fgetxattr(fd, kXattr, buf, sizeof buf - 1)) & kCloudAttributes)
      return fallo<Archivo>(kErrorFileOffline);
  }
  if ((banderas & kFileFlagSequentialScan) && S_ISREG(st.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // A fifo opened only to write (a reader is there, or the open failed)
  // takes what is written at the reader's pace.
  if ((!S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode)) || (S_ISFIFO(st.st_mode) && !lee)) {
    int actuales = ::fcntl(fd, F_GETFL);
    if (actuales < 0 || ::fcntl(fd, F_SETFL, actuales & ~O_NONBLOCK) != 0)
      return fallo<Archivo>(error_from_errno(errno));
  }
  // Truncation waits for this check so a read-only file is never emptied.
  if (escribe && S_ISREG(st.st_mode) && es_solo_lectura(st.st_mode)) return fallo<Archivo>(kErrorAccessDenied);
  if (truncar && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) return fallo<Archivo>(error_from_errno(errno));
  return Resultado<Archivo>(std::move(a));
}

Resultado<InfoArchivo> Archivo::GetFileInformationByHandle() const {
  if (fd_ < 0) return fallo<InfoArchivo>(kErrorInvalidHandle);
  struct statx sx;
  if (::statx(fd_, "", AT_EMPTY_PATH, kMascaraStatx, &sx) != 0) return fallo<InfoArchivo>(error_from_errno(errno));
  // A link held open is its own descriptor: "" names it for its tag.
  return informacion(sx, describir_con(sx, guardado_por_descriptor(fd_)), fd_, "", letra_);
}

Resultado<InfoArchivo> Archivo::information_without_stored_bits() const {
  if (fd_ < 0) return fallo<InfoArchivo>(kErrorInvalidHandle);
  struct statx sx;
  if (::statx(fd_, "", AT_EMPTY_PATH, kMascaraStatx, &sx) != 0) return fallo<InfoArchivo>(error_from_errno(errno));
  return informacion(sx, describir_con(sx, Guardado{}), fd_, "", letra_);
}

Resultado<std::string> Archivo::GetFinalPathNameByHandleW() const {
  if (fd_ < 0) return fallo<std::string>(kErrorInvalidHandle);
  char real[PATH_MAX];
  const std::string propio = "/proc/self/fd/" + std::to_string(fd_);
  const auto n = ::readlink(propio.c_str(), real, sizeof real);
  if (n < 0) return fallo<std::string>(error_from_errno(errno));
  if (static_cast<std::size_t>(n) == sizeof real) return fallo<std::string>(kErrorFilenameExcedRange);
  auto w = windows_path(std::string_view(real, static_cast<std::size_t>(n)));
  if (!w) return fallo<std::string>(kErrorPathNotFound);
  return *w;
}

Resultado<std::size_t> Archivo::ReadFile(void* datos, std::size_t tam) {
  if (fd_ < 0) return fallo<std::size_t>(kErrorInvalidHandle);
  if (DWORD f = injected_failure(Operacion::leer)) return fallo<std::size_t>(f);
  const bool anotar = interno::reads_recorded();
  const off_t desde = anotar ? ::lseek(fd_, 0, SEEK_CUR) : 0;
  const auto inicio = anotar ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  const off_t aqui = sin_cache_ ? ::lseek(fd_, 0, SEEK_CUR) : 0;
  if (sin_cache_ && !en_sectores(std::uint64_t(aqui), datos, tam)) return fallo<std::size_t>(kErrorInvalidParameter);
  if (descartar_) ::posix_fadvise(fd_, aqui, off_t(tam), POSIX_FADV_DONTNEED);
  for (;;) {
    ssize_t n = ::read(fd_, datos, tam);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo<std::size_t>(errno == EISDIR ? kErrorInvalidFunction : error_from_errno(errno));
    if (descartar_) ::posix_fadvise(fd_, aqui, off_t(n), POSIX_FADV_DONTNEED);
    if (anotar) interno::record_read(ruta_host_, desde < 0 ? 0 : std::uint64_t(desde), tam, std::size_t(n), inicio);
    return static_cast<std::size_t>(n);
  }
}

Resultado<std::size_t> Archivo::read_at(std::uint64_t desde, void* datos, std::size_t tam) {
  if (fd_ < 0) return fallo<std::size_t>(kErrorInvalidHandle);
  if (DWORD f = injected_failure(Operacion::leer)) return fallo<std::size_t>(f);
  const bool anotar = interno::reads_recorded();
  const auto inicio = anotar ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  if (sin_cache_ && !en_sectores(desde, datos, tam)) return fallo<std::size_t>(kErrorInvalidParameter);
  if (descartar_) ::posix_fadvise(fd_, off_t(desde), off_t(tam), POSIX_FADV_DONTNEED);
  for (;;) {
    ssize_t n = ::pread(fd_, datos, tam, static_cast<off_t>(desde));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo<std::size_t>(error_from_errno(errno));
    if (descartar_) ::posix_fadvise(fd_, off_t(desde), off_t(n), POSIX_FADV_DONTNEED);
    if (anotar) interno::record_read(ruta_host_, desde, tam, std::size_t(n), inicio);
    return static_cast<std::size_t>(n);
  }
}

Resultado<std::size_t> Archivo::WriteFile(const void* datos, std::size_t tam) {
  if (fd_ < 0) return fallo<std::size_t>(kErrorInvalidHandle);
  if (DWORD f = injected_failure(Operacion::escribir)) return fallo<std::size_t>(f);
  for (;;) {
    ssize_t n = ::write(fd_, datos, tam);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fallo<std::size_t>(errno == EBADF ? kErrorAccessDenied : error_from_errno(errno));
    return static_cast<std::size_t>(n);
  }
}

CodigoError Archivo::SetFileTime(FileTime ultima_escritura) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (ultima_escritura == 0 || ultima_escritura == ~FileTime{0}) return kErrorInvalidParameter;
  // Windows file times count 100 ns from 1601; a time before 1970 is negative here.
  const auto desde_1970 = static_cast<std::int64_t>(ultima_escritura) - static_cast<std::int64_t>(kFiletimeUnixEpoch);
  std::int64_t segundos = desde_1970 / 10'000'000, resto = desde_1970 % 10'000'000;
  if (resto < 0) {
    resto += 10'000'000;
    --segundos;
  }
  struct timespec t[2];
  t[0].tv_sec = 0;
  t[0].tv_nsec = UTIME_OMIT;
  t[1].tv_sec = static_cast<time_t>(segundos);
  t[1].tv_nsec = static_cast<long>(resto * 100);
  if (::futimens(fd_, t) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

CodigoError Archivo::FlushFileBuffers() {
  if (fd_ < 0) return kErrorInvalidHandle;
  // Windows flushes only through a handle opened for writing.
  int modo = ::fcntl(fd_, F_GETFL);
  if (modo >= 0 && (modo & O_ACCMODE) == O_RDONLY) return kErrorAccessDenied;
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  if (::fsync(fd_) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

Resultado<std::uint64_t> Archivo::GetFileSizeEx() {
  struct stat st;
  if (fd_ < 0) return fallo<std::uint64_t>(kErrorInvalidHandle);
  if (::fstat(fd_, &st) != 0) return fallo<std::uint64_t>(error_from_errno(errno));
  return static_cast<std::uint64_t>(st.st_size);
}

CodigoError Archivo::SetFilePointerEx(std::uint64_t desde_inicio) {
  if (fd_ < 0) return kErrorInvalidHandle;
  if (::lseek(fd_, static_cast<off_t>(desde_inicio), SEEK_SET) < 0) return error_from_errno(errno);
  return kErrorSuccess;
}

CodigoError Archivo::rename_open(std::string_view nueva_ruta, bool reemplazar) {
  if (fd_ < 0) return kErrorInvalidHandle;
  auto u = ubicar(nueva_ruta);
  if (!u) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  if (reemplazar && destino_protegido(u->host)) return kErrorAccessDenied;
  if (::renameat2(AT_FDCWD, ruta_host_.c_str(), AT_FDCWD, u->host.c_str(), reemplazar ? 0 : RENAME_NOREPLACE) != 0) {
    int e = errno;
    return e == ENOENT ? kErrorPathNotFound : error_from_errno(e);
  }
  ruta_host_ = u->host;
  return kErrorSuccess;
}

CodigoError Archivo::close() {
  if (padre_fd_ >= 0) ::close(padre_fd_);
  padre_fd_ = -1;
  if (fd_ < 0) return kErrorSuccess;
  int r = ::close(fd_);
  fd_ = -1;
  return r == 0 || errno == EINTR ? kErrorSuccess : error_from_errno(errno);
}

// ---- folders and names ----

namespace {
mode_t modo_carpeta(Seguridad s) { return s == Seguridad::solo_propietario ? 0700 : 0777; }
}  // namespace

CodigoError CreateDirectoryW(std::string_view ruta, Seguridad seguridad) {
  auto u = ubicar(ruta);
  if (!u) return kErrorPathNotFound;
  if (::mkdir(u->host.c_str(), modo_carpeta(seguridad)) == 0) return kErrorSuccess;
  if (errno == EEXIST) return kErrorAlreadyExists;
  if (errno == ENOENT) return kErrorPathNotFound;
  return error_from_errno(errno);
}

CodigoError create_directory_all(std::string_view ruta, Seguridad seguridad) {
  auto u = ubicar(ruta);
  if (!u) return kErrorPathNotFound;
  const std::string& h = u->host;
  // A data folder an older version left open to everyone is closed again
  // (only our own: another user's folder is never touched).
  const auto cerrar = [&](const struct stat& st) {
    if (seguridad == Seguridad::solo_propietario && (st.st_mode & 0077) != 0 && st.st_uid == ::geteuid() &&
        ::chmod(h.c_str(), st.st_mode & 0700) != 0)
      return error_from_errno(errno);
    return kErrorSuccess;
  };
  // Most calls find the folder there already: one look instead of a mkdir per level.
  if (struct stat st; ::stat(h.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return cerrar(st);
  for (std::size_t i = 1; i <= h.size(); ++i) {
    if (i != h.size() && h[i] != '/') continue;
    std::string parte = h.substr(0, i);
    if (::mkdir(parte.c_str(), modo_carpeta(seguridad)) == 0) continue;
    int e = errno;
    struct stat st;
    if (e == EEXIST && ::stat(parte.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (i == h.size()) return cerrar(st);
      continue;
    }
    if (e == EEXIST) return i == h.size() ? kErrorAlreadyExists : kErrorPathNotFound;
    return error_from_errno(e);
  }
  return kErrorSuccess;
}

CodigoError DeleteFileW(std::string_view ruta) {
  std::optional<Ubicada> u;
  struct stat st;
  if (CodigoError e = ubicar_existente(ruta, u, st)) return e;
  if (DWORD f = injected_failure(Operacion::borrar)) return f;
  if (S_ISDIR(st.st_mode)) return kErrorAccessDenied;
  if (S_ISREG(st.st_mode) && es_solo_lectura(st.st_mode)) return kErrorAccessDenied;
  if (::unlink(u->host.c_str()) != 0) return error_for_path(errno, u->host);
  return kErrorSuccess;
}

CodigoError RemoveDirectoryW(std::string_view ruta) {
  std::optional<Ubicada> u;
  struct stat st;
  if (CodigoError e = ubicar_existente(ruta, u, st)) return e;
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder is removed as a folder would be; the target stays.
    struct stat destino;
    if (::stat(u->host.c_str(), &destino) != 0 || !S_ISDIR(destino.st_mode)) return kErrorDirectory;
    return ::unlink(u->host.c_str()) == 0 ? kErrorSuccess : error_from_errno(errno);
  }
  if (!S_ISDIR(st.st_mode)) return kErrorDirectory;
  if (::rmdir(u->host.c_str()) == 0) return kErrorSuccess;
  if (errno == ENOTEMPTY || errno == EEXIST) return kErrorDirNotEmpty;
  return error_from_errno(errno);
}

CodigoError remove_directory_all(std::string_view ruta) {
  std::optional<Ubicada> u;
  struct stat st;
  if (CodigoError e = ubicar_existente(ruta, u, st)) return e;
  if (!S_ISDIR(st.st_mode)) {
    if (S_ISLNK(st.st_mode)) return ::unlink(u->host.c_str()) == 0 ? kErrorSuccess : error_from_errno(errno);
    return kErrorDirectory;
  }
  return borrar_arbol(AT_FDCWD, u->host.c_str());
}

CodigoError MoveFileExW(std::string_view desde, std::string_view hacia, DWORD flags) {
  auto a = ubicar(desde);
  auto b = ubicar(hacia);
  if (!a || !b) return kErrorPathNotFound;
  struct stat st;
  if (!existe_sin_seguir(a->host, st)) return error_for_path(errno, a->host);
  bool reemplazar = flags & kMovefileReplaceExisting;
  if (DWORD f = injected_failure(Operacion::renombrar)) return f;
  struct stat otro;
  if (reemplazar && existe_sin_seguir(b->host, otro) && a->host != b->host &&
      (S_ISDIR(otro.st_mode) || (S_ISREG(otro.st_mode) && es_solo_lectura(otro.st_mode))))
    return kErrorAccessDenied;
  if (::renameat2(AT_FDCWD, a->host.c_str(), AT_FDCWD, b->host.c_str(), reemplazar ? 0 : RENAME_NOREPLACE) != 0) {
    int e = errno;
    if (e == EXDEV && (flags & kMovefileCopyAllowed) && S_ISREG(st.st_mode)) {
      if (CodigoError c = copiar_host(a->host, b->host, !reemplazar))
        return c == kErrorFileExists ? kErrorAlreadyExists : c;
      if (::unlink(a->host.c_str()) != 0) return error_from_errno(errno);
    } else {
      if (e == ENOENT) return kErrorPathNotFound;
      if (e == EEXIST) return kErrorAlreadyExists;
      return error_from_errno(e);
    }
  }
  if (flags & kMovefileWriteThrough) return sincronizar_carpeta(b->host);
  return kErrorSuccess;
}

CodigoError CopyFileW(std::string_view desde, std::string_view hacia, bool fallar_si_existe) {
  auto a = ubicar(desde);
  auto b = ubicar(hacia);
  if (!a || !b) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::copiar)) return f;
  return copiar_host(a->host, b->host, fallar_si_existe);
}

CodigoError CopyFileExW(std::string_view desde, std::string_view hacia, const ProgresoCopia& progreso,
                        const std::atomic<bool>* cancelar, DWORD flags) {
  auto a = ubicar(desde);
  auto b = ubicar(hacia);
  if (!a || !b) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::copiar)) return f;
  SeguimientoCopia s{&progreso, cancelar};
  return copiar_host(a->host, b->host, flags & kCopyFileFailIfExists, &s);
}

Resultado<std::string> read_link_target(std::string_view ruta) {
  auto u = ubicar(ruta);
  if (!u) return fallo<std::string>(kErrorPathNotFound);
  std::string buf(PATH_MAX, '\0');
  ssize_t n = ::readlink(u->host.c_str(), buf.data(), buf.size());
  if (n < 0) {
    if (errno == EINVAL) return fallo<std::string>(kErrorNotAReparsePoint);
    return fallo<std::string>(error_for_path(errno, u->host));
  }
  buf.resize(static_cast<std::size_t>(n));
  // A junction: its substitute name as the system reads it back ("\\?\X:\...\").
  if (buf.size() > 1 && buf[0] == '/' && buf.back() == '/') {
    buf.pop_back();
    auto w = windows_path(buf);
    if (!w) return fallo<std::string>(kErrorPathNotFound);
    return "\\\\?\\" + *w + (w->back() == '\\' ? "" : "\\");
  }
  if (!buf.empty() && buf[0] == '/') {
    if (auto w = windows_path(buf)) return *w;
    return fallo<std::string>(kErrorPathNotFound);
  }
  for (char& c : buf)
    if (c == '/') c = '\\';
  return buf;
}

CodigoError CreateHardLinkW(std::string_view nuevo, std::string_view existente, bool escritura_directa) {
  auto n = ubicar(nuevo);
  auto e = ubicar(existente);
  if (!n || !e) return kErrorPathNotFound;
  if (DWORD f = injected_failure(Operacion::enlazar)) return f;
  if (::link(e->host.c_str(), n->host.c_str()) == 0) {
    // The name exists whatever the flush says; a failed flush is not a failed link.
    if (escritura_directa) sincronizar_carpeta(n->host);
    return kErrorSuccess;
  }
  int err = errno;
  if (err == ENOENT) {
    struct stat st;
    return existe_sin_seguir(e->host, st) ? kErrorPathNotFound : error_for_path(err, e->host);
  }
  return error_from_errno(err);
}

CodigoError CreateSymbolicLinkW(std::string_view enlace, std::string_view destino) {
  auto n = ubicar(enlace);
  if (!n) return kErrorPathNotFound;
  std::string objetivo;
  bool absoluta = (destino.size() >= 2 && destino[1] == ':') || destino.substr(0, 4) == "\\\\?\\";
  if (absoluta) {
    auto h = host_path(destino);
    if (!h) return kErrorPathNotFound;
    objetivo = *h;
  } else {
    objetivo = std::string(destino);
    for (char& c : objetivo)
      if (c == '\\') c = '/';
  }
  if (::symlink(objetivo.c_str(), n->host.c_str()) == 0) return kErrorSuccess;
  return errno == ENOENT ? kErrorPathNotFound : error_from_errno(errno);
}

Resultado<std::string> final_path_name(std::string_view ruta) {
  auto u = ubicar(ruta);
  if (!u) return fallo<std::string>(kErrorPathNotFound);
  char real[PATH_MAX];
  if (!::realpath(u->host.c_str(), real)) return fallo<std::string>(error_for_path(errno, u->host));
  auto w = windows_path(real);
  if (!w) return fallo<std::string>(kErrorPathNotFound);
  return *w;
}

bool path_exists(std::string_view ruta) {
  auto u = ubicar(ruta);
  struct stat st;
  return u && ::stat(u->host.c_str(), &st) == 0;
}

bool is_directory(std::string_view ruta) {
  auto u = ubicar(ruta);
  struct stat st;
  return u && ::stat(u->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Resultado<EspacioDisco> GetDiskFreeSpaceExW(std::string_view ruta) {
  auto u = ubicar(ruta);
  if (!u) return fallo<EspacioDisco>(kErrorPathNotFound);
  if (auto e = interno::given_free_space(u->host)) return *e;
  if (const Unidad* m = find_drive(u->letra); m && m->total && m->libre)
    return EspacioDisco{*m->libre, *m->total, *m->libre};
  struct statvfs sv;
  if (::statvfs(u->host.c_str(), &sv) != 0) {
    int e = errno;
    return fallo<EspacioDisco>(e == ENOENT ? kErrorPathNotFound : error_from_errno(e));
  }
  EspacioDisco r;
  std::uint64_t bloque = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
  r.libre_para_usuario = bloque * sv.f_bavail;
  r.total = bloque * sv.f_blocks;
  r.libre = bloque * sv.f_bfree;
  return r;
}

}  // namespace win
