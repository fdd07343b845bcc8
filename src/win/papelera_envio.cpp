#include "win/papelera_envio.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <optional>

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
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%S", &tm);
  return b;
}

DWORD escribir_info(int fd, const std::string& texto) {
  if (DWORD f = injected_failure(Operacion::escribir)) return f;
  std::size_t hecho = 0;
  while (hecho < texto.size()) {
    const ssize_t n = ::write(fd, texto.data() + hecho, texto.size() - hecho);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? error_from_errno(errno) : kErrorWriteFault;
    hecho += static_cast<std::size_t>(n);
  }
  if (DWORD f = injected_failure(Operacion::vaciar)) return f;
  if (::fsync(fd) != 0) return error_from_errno(errno);
  return kErrorSuccess;
}

DWORD enviar_uno(const std::string& ruta) {
  const auto host = host_path(ruta);
  if (!host || *host == "/") return kErrorPathNotFound;
  struct stat st {};
  if (::lstat(host->c_str(), &st) != 0) return interno::error_for_path(errno, *host);
  const auto d = papelera_para(*host, st.st_dev);
  if (!d) return kErrorAccessDenied;
  const std::string files = d->papelera + "/files", info = d->papelera + "/info";
  if (!carpeta_nuestra(files) || !carpeta_nuestra(info)) return kErrorAccessDenied;
  // Nothing inside the trash itself goes into it again.
  if (host->starts_with(d->papelera + "/") || d->papelera.starts_with(*host + "/")) return kErrorAccessDenied;
  // The trash folder must be on the item's own file system: no copy.
  if (auto dp = dispositivo(files); !dp || *dp != st.st_dev) return kErrorNotSameDevice;

  std::string relativa = *host;
  if (!d->arriba.empty() && d->arriba != "/") relativa = host->substr(d->arriba.size() + 1);
  else if (!d->arriba.empty()) relativa = host->substr(1);
  const std::string texto = "[Trash Info]\nPath=" + codificar(relativa) + "\nDeletionDate=" + fecha_local() + "\n";
  const std::string base = host->substr(host->rfind('/') + 1);

  for (int n = 1; n < 100000; ++n) {
    const std::string nombre = n == 1 ? base : base + "." + std::to_string(n);
    const std::string archivo_info = info + "/" + nombre + ".trashinfo";
    struct stat ya {};
    if (::lstat((files + "/" + nombre).c_str(), &ya) == 0) continue;
    if (DWORD f = injected_failure(Operacion::abrir)) return f;
    const int fd = ::open(archivo_info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return error_from_errno(errno);
    }
    DWORD c = escribir_info(fd, texto);
    ::close(fd);
    if (c == kErrorSuccess) {
      c = injected_failure(Operacion::renombrar);
      if (c == kErrorSuccess &&
          ::renameat2(AT_FDCWD, host->c_str(), AT_FDCWD, (files + "/" + nombre).c_str(), RENAME_NOREPLACE) != 0) {
        const int e = errno;
        ::unlink(archivo_info.c_str());
        if (e == EEXIST) continue;  // a name taken since the look: the next one
        if (e == EXDEV) return kErrorNotSameDevice;
        return interno::error_for_path(e, *host);
      }
    }
    if (c != kErrorSuccess) {
      ::unlink(archivo_info.c_str());
      return c;
    }
    return kErrorSuccess;
  }
  return kErrorFileExists;
}

}  // namespace

int SHFileOperationW(SHFILEOPSTRUCTW& op) {
  op.fAnyOperationsAborted = false;
  if (op.wFunc != kFoDelete || !(op.fFlags & kFofAllowUndo)) return static_cast<int>(kErrorInvalidParameter);
  for (const auto& r : op.pFrom) {
    if (const DWORD c = enviar_uno(r)) {
      op.fAnyOperationsAborted = true;
      return static_cast<int>(c);
    }
  }
  return 0;
}

}  // namespace win
