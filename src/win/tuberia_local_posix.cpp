#include "win/tuberia_local.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "win/interno.h"

namespace win {
namespace {

// Every launch of this user meets at one place whatever its environment says
// (as a logon session's pipe names do): the login's runtime folder when it
// exists and is this user's, else /tmp; never TMPDIR or XDG_RUNTIME_DIR.
std::string carpeta_privada() {
  const std::string uid = std::to_string(::getuid());
  std::string base = "/tmp";
  const std::string sesion = "/run/user/" + uid;
  struct stat st {};
  if (::stat(sesion.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) base = sesion;
  return base + "/quorvane-" + uid;
}

CodigoError preparar_carpeta(const std::string& carpeta) { return interno::preparar_carpeta_privada(carpeta); }

std::string nombre_seguro(std::string_view nombre) {
  std::string r;
  for (char c : nombre) r += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
  return r.substr(0, 80);
}

bool direccion(const std::string& ruta, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (ruta.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, ruta.c_str(), ruta.size());
  return true;
}

int conectar(const std::string& ruta) { return interno::connect_unix_socket(ruta); }

bool mismo_usuario(int s) {
  ucred c{};
  socklen_t l = sizeof c;
  return ::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &c, &l) == 0 && c.uid == ::getuid();
}

}  // namespace

struct CanalLocal::Impl {
  int escucha = -1;
  int despertar[2] = {-1, -1};
  std::string ruta;
  std::thread hilo;
  ~Impl() {
    if (despertar[1] >= 0) {
      char c = 0;
      (void)!::write(despertar[1], &c, 1);
    }
    if (hilo.joinable()) hilo.join();
    if (escucha >= 0) {
      ::close(escucha);
      ::unlink(ruta.c_str());
    }
    for (int fd : despertar)
      if (fd >= 0) ::close(fd);
  }
};

CanalLocal::CanalLocal(CanalLocal&&) noexcept = default;
CanalLocal& CanalLocal::operator=(CanalLocal&&) noexcept = default;
CanalLocal::~CanalLocal() = default;

Resultado<CanalLocal> CanalLocal::escuchar(std::string_view nombre) {
  const std::string carpeta = carpeta_privada();
  if (CodigoError e = preparar_carpeta(carpeta); e != kErrorSuccess) return Resultado<CanalLocal>::fallo(e);
  const std::string ruta = carpeta + "/" + nombre_seguro(nombre) + ".sock";
  // Two first launches at once: the lock makes the check-and-bind one step.
  const std::string cerrojo = ruta + ".lock";
  int fl = ::open(cerrojo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fl < 0) return Resultado<CanalLocal>::fallo(error_from_errno(errno));
  ::flock(fl, LOCK_EX);
  auto soltar = [&] {
    ::flock(fl, LOCK_UN);
    ::close(fl);
  };
  if (int s = conectar(ruta); s >= 0) {
    ::close(s);
    soltar();
    return Resultado<CanalLocal>::fallo(kErrorAlreadyExists);
  }
  ::unlink(ruta.c_str());  // left by a process that is gone
  sockaddr_un a;
  if (!direccion(ruta, a)) {
    soltar();
    return Resultado<CanalLocal>::fallo(kErrorInvalidName);
  }
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
    CodigoError e = error_from_errno(errno);
    if (s >= 0) ::close(s);
    soltar();
    return Resultado<CanalLocal>::fallo(e);
  }
  soltar();
  CanalLocal c;
  c.impl_ = std::make_unique<Impl>();
  c.impl_->escucha = s;
  c.impl_->ruta = ruta;
  if (::pipe2(c.impl_->despertar, O_CLOEXEC) != 0) return Resultado<CanalLocal>::fallo(error_from_errno(errno));
  return c;
}

void CanalLocal::atender(std::function<void(std::string)> manejador) {
  Impl* im = impl_.get();
  if (!im || im->hilo.joinable()) return;
  im->hilo = std::thread([im, manejador = std::move(manejador)] {
    for (;;) {
      pollfd p[2] = {{im->escucha, POLLIN, 0}, {im->despertar[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (p[1].revents) return;
      int c = ::accept4(im->escucha, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (!mismo_usuario(c)) {
        ::close(c);
        continue;
      }
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string m;
      char buf[4096];
      bool completo = false;
      while (m.size() < (1u << 20)) {
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          completo = n == 0;
          break;
        }
        m.append(buf, static_cast<std::size_t>(n));
      }
      // Taken only once the sender hears so: a second launch's probe of the
      // name closes without waiting, and is no message.
      const bool oido = completo && ::send(c, "ok", 2, MSG_NOSIGNAL) == 2;
      ::close(c);
      if (oido) manejador(std::move(m));
    }
  });
}

CodigoError enviar_a_canal(std::string_view nombre, std::string_view mensaje) {
  const std::string ruta = carpeta_privada() + "/" + nombre_seguro(nombre) + ".sock";
  int s = conectar(ruta);
  if (s < 0) return kErrorFileNotFound;
  if (!mismo_usuario(s)) {
    ::close(s);
    return kErrorAccessDenied;
  }
  std::size_t hecho = 0;
  while (hecho < mensaje.size()) {
    ssize_t n = ::send(s, mensaje.data() + hecho, mensaje.size() - hecho, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      CodigoError e = error_from_errno(errno);
      ::close(s);
      return e;
    }
    hecho += static_cast<std::size_t>(n);
  }
  ::shutdown(s, SHUT_WR);
  timeval tv{5, 0};
  ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char ok[2] = {};
  ssize_t n = ::read(s, ok, 2);
  ::close(s);
  return n == 2 ? kErrorSuccess : kErrorBrokenPipe;
}

}  // namespace win
