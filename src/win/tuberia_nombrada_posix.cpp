#include "win/tuberia_nombrada.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "win/archivos.h"
#include "win/entorno.h"

#include "win/interno.h"

namespace win {
namespace {

constexpr std::string_view PREFIJO = "\\\\.\\pipe\\";

std::string carpeta_privada() { return interno::private_runtime_folder("quorvane-tuberias-"); }

CodigoError preparar_carpeta(const std::string& carpeta) { return interno::preparar_carpeta_privada(carpeta); }

// "\\.\pipe\Name-1" -> "<folder>/name-1"; pipe names ignore case.
Resultado<std::string> ruta_de(std::string_view nombre) {
  if (nombre.size() <= PREFIJO.size()) return Resultado<std::string>::fallo(kErrorInvalidName);
  if (!interno::equal_ignore_ascii_case(nombre.substr(0, PREFIJO.size()), PREFIJO))
    return Resultado<std::string>::fallo(kErrorInvalidName);
  std::string_view resto = nombre.substr(PREFIJO.size());
  std::string archivo;
  for (char c : resto) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_') archivo += interno::lower_ascii(c);
    else archivo += '~';
  }
  if (archivo == "." || archivo == "..") return Resultado<std::string>::fallo(kErrorInvalidName);
  std::string carpeta = carpeta_privada() + "/";
  constexpr std::size_t CABE = sizeof(sockaddr_un{}.sun_path) - 1;
  if (carpeta.size() + archivo.size() > CABE) {
    // A long name keeps its start and a digest of the whole, so that it still fits a socket path.
    std::uint64_t h = 1469598103934665603ull;
    for (char c : archivo) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    if (carpeta.size() + 17 + 8 > CABE) return Resultado<std::string>::fallo(kErrorFilenameExcedRange);
    archivo = archivo.substr(0, CABE - carpeta.size() - 17) + "~" + hex;
  }
  return carpeta + archivo;
}

sockaddr_un direccion(const std::string& ruta) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::memcpy(a.sun_path, ruta.c_str(), ruta.size());
  return a;
}

int conectar(const std::string& ruta) { return interno::connect_unix_socket(ruta); }

// Binds a fresh socket; whoever holds the name's lock owns the path, so a
// socket file left there is stale and goes.
int escuchar(const std::string& ruta) {
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  auto a = direccion(ruta);
  ::unlink(ruta.c_str());
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 1) != 0) {
    int e = errno;
    ::close(s);
    errno = e;
    return -1;
  }
  return s;
}

// The name's owner holds "<socket>.lock"; a dead owner's lock is free again.
int tomar_nombre(const std::string& ruta) {
  int fd = ::open((ruta + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

}  // namespace

struct TuberiaServidor::Impl {
  std::string ruta;
  int candado = -1;
  int escucha = -1;
  int cliente = -1;
  ~Impl() {
    if (cliente >= 0) ::close(cliente);
    cerrar_escucha();
    if (candado >= 0) {
      ::unlink((ruta + ".lock").c_str());
      ::close(candado);
    }
  }
  void cerrar_escucha() {
    if (escucha < 0) return;
    ::close(escucha);
    escucha = -1;
    ::unlink(ruta.c_str());
  }
};

TuberiaServidor::~TuberiaServidor() = default;

Resultado<std::unique_ptr<TuberiaServidor>> TuberiaServidor::CreateNamedPipeW(std::string_view nombre, DWORD abrir,
                                                                              DWORD, DWORD instancias, DWORD, DWORD,
                                                                              DWORD) {
  using R = Resultado<std::unique_ptr<TuberiaServidor>>;
  if ((abrir & 0x3) != kPipeAccessInbound || instancias != 1) return R::fallo(kErrorInvalidParameter);
  auto ruta = ruta_de(nombre);
  if (!ruta) return R::fallo(ruta.error());
  if (auto e = preparar_carpeta(carpeta_privada()); e != kErrorSuccess) return R::fallo(e);
  int candado = tomar_nombre(*ruta);
  if (candado < 0) {
    if (errno != EACCES) return R::fallo(error_from_errno(errno));
    return R::fallo((abrir & kFileFlagFirstPipeInstance) ? kErrorAccessDenied : kErrorPipeBusy);
  }
  std::unique_ptr<TuberiaServidor> t(new TuberiaServidor);
  t->impl_ = std::make_unique<Impl>();
  t->impl_->ruta = *ruta;
  t->impl_->candado = candado;
  t->impl_->escucha = escuchar(*ruta);
  if (t->impl_->escucha < 0) return R::fallo(error_from_errno(errno));
  return R(std::move(t));
}

CodigoError TuberiaServidor::ConnectNamedPipe() {
  if (impl_->cliente >= 0) return kErrorPipeConnected;
  if (impl_->escucha < 0) {
    impl_->escucha = escuchar(impl_->ruta);
    if (impl_->escucha < 0) return error_from_errno(errno);
  }
  pollfd p{impl_->escucha, POLLIN, 0};
  // Already waiting in the queue: the client came before the wait.
  bool antes = ::poll(&p, 1, 0) == 1;
  for (;;) {
    int c = ::accept4(impl_->escucha, nullptr, nullptr, SOCK_CLOEXEC);
    if (c >= 0) {
      impl_->cliente = c;
      break;
    }
    if (errno != EINTR) return error_from_errno(errno);
  }
  // One instance: the name is taken while this client is connected.
  impl_->cerrar_escucha();
  return antes ? kErrorPipeConnected : kErrorSuccess;
}

Resultado<std::size_t> TuberiaServidor::ReadFile(void* datos, std::size_t tam) {
  if (impl_->cliente < 0) return Resultado<std::size_t>::fallo(kErrorInvalidHandle);
  for (;;) {
    ssize_t n = ::recv(impl_->cliente, datos, tam, 0);
    if (n > 0) return std::size_t(n);
    if (n == 0) return Resultado<std::size_t>::fallo(kErrorBrokenPipe);
    if (errno != EINTR)
      return Resultado<std::size_t>::fallo(errno == ECONNRESET ? kErrorBrokenPipe : error_from_errno(errno));
  }
}

Resultado<DWORD> TuberiaServidor::GetNamedPipeClientProcessId() {
  ucred c{};
  socklen_t l = sizeof c;
  if (impl_->cliente < 0 || ::getsockopt(impl_->cliente, SOL_SOCKET, SO_PEERCRED, &c, &l) != 0)
    return Resultado<DWORD>::fallo(kErrorInvalidHandle);
  return DWORD(c.pid);
}

CodigoError TuberiaServidor::DisconnectNamedPipe() {
  if (impl_->cliente >= 0) ::close(impl_->cliente);
  impl_->cliente = -1;
  return kErrorSuccess;
}

TuberiaCliente::~TuberiaCliente() {
  if (fd_ >= 0) ::close(fd_);
}

Resultado<std::unique_ptr<TuberiaCliente>> TuberiaCliente::CreateFileW(std::string_view nombre, DWORD acceso, DWORD,
                                                                       DWORD) {
  using R = Resultado<std::unique_ptr<TuberiaCliente>>;
  if (acceso != kGenericWrite) return R::fallo(kErrorAccessDenied);
  auto ruta = ruta_de(nombre);
  if (!ruta) return R::fallo(ruta.error());
  int s = conectar(*ruta);
  if (s < 0) return R::fallo(errno == ENOENT || errno == ECONNREFUSED ? kErrorFileNotFound : error_from_errno(errno));
  ::shutdown(s, SHUT_RD);
  std::unique_ptr<TuberiaCliente> t(new TuberiaCliente);
  t->fd_ = s;
  return R(std::move(t));
}

Resultado<std::size_t> TuberiaCliente::WriteFile(const void* datos, std::size_t tam) {
  for (;;) {
    ssize_t n = ::send(fd_, datos, tam, MSG_NOSIGNAL);
    if (n >= 0) return std::size_t(n);
    if (errno == EINTR) continue;
    return Resultado<std::size_t>::fallo(errno == EPIPE || errno == ECONNRESET ? kErrorNoData
                                                                               : error_from_errno(errno));
  }
}

bool process_descends_from(DWORD pid, DWORD ancestro) {
  for (int paso = 0; paso < 64 && pid > 1; ++paso) {
    if (pid == ancestro) return true;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    if (!std::getline(f, linea)) return false;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses.
    auto cierre = linea.rfind(')');
    if (cierre == std::string::npos) return false;
    std::istringstream in(linea.substr(cierre + 1));
    std::string estado;
    long padre = 0;
    if (!(in >> estado >> padre)) return false;
    pid = DWORD(padre);
  }
  return pid == ancestro;
}

}  // namespace win
