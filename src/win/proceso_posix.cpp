#include "win/proceso.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/rutas.h"

extern char** environ;

namespace win {

namespace {

// The child's descriptor that carries its whole exit code back (see ExitProcess).
constexpr int FD_CODIGO = 3;
constexpr int FD_PROGRAMA = 4;  // a held executable, started through it
constexpr const char* VARIABLE_CODIGO = "QUORVANE_CODIGO_FD";

struct MensajeCodigo {
  std::uint32_t pid;
  std::uint32_t codigo;
};

void cerrar(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A close-on-exec copy at 10 or above, so no end ever sits on 0..3 where the
// child's dup2 targets are.
int apartar(int fd) {
  int nuevo = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return nuevo;
}

bool crear_tuberia(int extremos[2]) {
  if (::pipe2(extremos, O_CLOEXEC) != 0) return false;
  extremos[0] = apartar(extremos[0]);
  extremos[1] = apartar(extremos[1]);
  if (extremos[0] < 0 || extremos[1] < 0) {
    cerrar(extremos[0]);
    cerrar(extremos[1]);
    return false;
  }
  return true;
}

std::string_view nombre_de(std::string_view entrada) {
  auto igual = entrada.find('=');
  return igual == std::string_view::npos ? entrada : entrada.substr(0, igual);
}

// Windows names are case-insensitive: a new value replaces any spelling.
void poner_variable(std::vector<std::string>& entorno, std::string_view nombre,
                    const std::optional<std::string>& valor) {
  const std::string clave = interno::upper_ascii(nombre);
  std::erase_if(entorno, [&](const std::string& e) { return interno::upper_ascii(nombre_de(e)) == clave; });
  if (valor) entorno.push_back(std::string(nombre) + "=" + *valor);
}

std::vector<std::string> entorno_del_hijo(const InicioProceso& inicio, ino_t ino_codigo) {
  std::vector<std::string> entorno;
  for (char** e = environ; e && *e; ++e) entorno.emplace_back(*e);
  for (const auto& [nombre, valor] : environment_overrides()) poner_variable(entorno, nombre, valor);
  for (const auto& [nombre, valor] : inicio.entorno) poner_variable(entorno, nombre, valor);
  poner_variable(entorno, VARIABLE_CODIGO,
                 std::to_string(FD_CODIGO) + ":" + std::to_string(static_cast<unsigned long long>(ino_codigo)));
  return entorno;
}

// Death by a signal as the status a Windows parent would have seen.
DWORD codigo_de_senal(int senal) {
  switch (senal) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005;  // access violation
    case SIGILL:
      return 0xC000001D;
    case SIGFPE:
      return 0xC0000094;
    case SIGABRT:
      return 3;  // abort()
    case SIGINT:
      return 0xC000013A;  // Ctrl+C
    default:
      return 1;
  }
}

DWORD error_de_arranque(int e) { return e == ENOEXEC ? kErrorBadExeFormat : error_from_errno(e); }

}  // namespace

// ---- Tuberia ----

void Tuberia::close() { cerrar(fd_); }

Resultado<std::size_t> Tuberia::ReadFile(void* datos, std::size_t tam) {
  if (fd_ < 0) return Resultado<std::size_t>::fallo(kErrorInvalidHandle);
  for (;;) {
    ssize_t n = ::read(fd_, datos, tam);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return Resultado<std::size_t>::fallo(error_from_errno(errno));
  }
}

// ---- Proceso ----

struct Proceso::Impl {
  std::mutex m;
  pid_t pid = -1;
  int pidfd = -1;
  int codigo_fd = -1;  // read end of the exit-code pipe, non-blocking
  bool cosechado = false;
  bool perdido = false;  // reaped by someone else: the code is unknown
  DWORD codigo = 0;
  std::optional<DWORD> terminado;
  std::optional<Tuberia> salida, errores;

  ~Impl() {
    bool corre;
    {
      std::lock_guard<std::mutex> g(m);
      corre = !cosechar(WNOHANG);
    }
    if (corre) {
      // CloseHandle on a running child: it runs on and is reaped when it ends.
      pid_t p = pid;
      try {
        std::thread([p] {
          int st;
          while (::waitpid(p, &st, 0) < 0 && errno == EINTR) {}
        }).detach();
      } catch (...) {}
    }
    cerrar(pidfd);
    cerrar(codigo_fd);
  }

  // The whole code the child sent through ExitProcess, if it did.
  std::optional<DWORD> codigo_enviado(int estado) {
    std::optional<DWORD> hallado;
    MensajeCodigo msj;
    for (;;) {
      ssize_t n = ::read(codigo_fd, &msj, sizeof msj);
      if (n == static_cast<ssize_t>(sizeof msj)) {
        if (msj.pid == static_cast<std::uint32_t>(pid) && (msj.codigo & 0xFF) == static_cast<DWORD>(estado))
          hallado = msj.codigo;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return hallado;
    }
  }

  // Under m. True once the child is reaped.
  bool cosechar(int flags) {
    if (cosechado) return true;
    int st = 0;
    pid_t r;
    do r = ::waitpid(pid, &st, flags);
    while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    cosechado = true;
    if (r < 0) {
      perdido = true;
      return true;
    }
    if (terminado && WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) {
      codigo = *terminado;
    } else if (WIFEXITED(st)) {
      const int estado = WEXITSTATUS(st);
      codigo = codigo_enviado(estado).value_or(static_cast<DWORD>(estado));
    } else if (WIFSIGNALED(st)) {
      codigo = codigo_de_senal(WTERMSIG(st));
    }
    return true;
  }
};

Resultado<Proceso> Proceso::CreateProcessW(const InicioProceso& inicio) {
  using R = Resultado<Proceso>;
  std::optional<std::string> programa;
  // The held file, copied above the numbers the child's handles take; it
  // reaches the child as FD_PROGRAMA and starts through that descriptor
  // (a script's interpreter reads it from there too).
  int programa_fd = -1;
  if (inicio.programa_abierto) {
    if (!inicio.programa_abierto->is_open()) return R::fallo(kErrorInvalidHandle);
    programa_fd = ::fcntl(inicio.programa_abierto->descriptor_for_layer(), F_DUPFD_CLOEXEC, FD_PROGRAMA + 1);
    if (programa_fd < 0) return R::fallo(error_from_errno(errno));
    programa = "/proc/self/fd/" + std::to_string(FD_PROGRAMA);
  } else {
    programa = host_path(inicio.programa);
    if (!programa) return R::fallo(kErrorPathNotFound);
  }
  struct Cerrar {
    int& fd;
    ~Cerrar() {
      if (fd >= 0) ::close(fd);
    }
  } cerrar_programa{programa_fd};
  std::optional<std::string> carpeta;
  if (inicio.carpeta) {
    carpeta = host_path(*inicio.carpeta);
    if (!carpeta) return R::fallo(kErrorDirectory);
  }
  if (inicio.entrada == Manejador::tuberia) return R::fallo(kErrorInvalidParameter);

  int t_salida[2] = {-1, -1}, t_errores[2] = {-1, -1}, t_codigo[2] = {-1, -1};
  auto cerrar_todo = [&] {
    for (int* t : {t_salida, t_errores, t_codigo}) {
      cerrar(t[0]);
      cerrar(t[1]);
    }
  };
  if ((inicio.salida == Manejador::tuberia && !crear_tuberia(t_salida)) ||
      (inicio.errores == Manejador::tuberia && !crear_tuberia(t_errores)) || !crear_tuberia(t_codigo)) {
    DWORD e = error_from_errno(errno);
    cerrar_todo();
    return R::fallo(e);
  }
  ::fcntl(t_codigo[0], F_SETFL, O_NONBLOCK);
  struct stat st_codigo {};
  ::fstat(t_codigo[1], &st_codigo);

  posix_spawn_file_actions_t acciones;
  posix_spawnattr_t atributos;
  posix_spawn_file_actions_init(&acciones);
  posix_spawnattr_init(&atributos);

  // First, before any descriptor is moved onto the held folder's number.
  if (inicio.carpeta_abierta)
    posix_spawn_file_actions_addfchdir_np(&acciones, inicio.carpeta_abierta->descriptor_for_layer());
  if (inicio.entrada == Manejador::nulo) posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
  auto conectar = [&](Manejador m, int destino, int tuberia_escritura) {
    if (m == Manejador::nulo) posix_spawn_file_actions_addopen(&acciones, destino, "/dev/null", O_WRONLY, 0);
    if (m == Manejador::tuberia) posix_spawn_file_actions_adddup2(&acciones, tuberia_escritura, destino);
  };
  conectar(inicio.salida, 1, t_salida[1]);
  conectar(inicio.errores, 2, t_errores[1]);
  posix_spawn_file_actions_adddup2(&acciones, t_codigo[1], FD_CODIGO);
  if (programa_fd >= 0) posix_spawn_file_actions_adddup2(&acciones, programa_fd, FD_PROGRAMA);
  // Nothing else of ours reaches the child, even a descriptor someone opened
  // without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&acciones, (programa_fd >= 0 ? FD_PROGRAMA : FD_CODIGO) + 1);
  if (carpeta) posix_spawn_file_actions_addchdir_np(&acciones, carpeta->c_str());

  sigset_t vacio, todas;
  sigemptyset(&vacio);
  sigfillset(&todas);
  posix_spawnattr_setsigmask(&atributos, &vacio);
  posix_spawnattr_setsigdefault(&atributos, &todas);  // undo SIG_IGN of SIGPIPE, SIGCHLD...
  posix_spawnattr_setpgroup(&atributos, 0);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argumentos;
  // A held program's name is only what the child sees as its own.
  argumentos.push_back(inicio.programa_abierto ? host_path(inicio.programa).value_or(inicio.programa) : *programa);
  argumentos.insert(argumentos.end(), inicio.argumentos.begin(), inicio.argumentos.end());
  std::vector<char*> argv;
  for (auto& a : argumentos) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto entorno = entorno_del_hijo(inicio, st_codigo.st_ino);
  std::vector<char*> envp;
  for (auto& e : entorno) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int e = ::posix_spawn(&pid, programa->c_str(), &acciones, &atributos, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&acciones);
  posix_spawnattr_destroy(&atributos);
  cerrar(t_salida[1]);
  cerrar(t_errores[1]);
  cerrar(t_codigo[1]);
  if (e != 0) {
    cerrar_todo();
    return R::fallo(error_de_arranque(e));
  }

  Proceso p;
  p.impl_ = std::make_shared<Impl>();
  p.impl_->pid = pid;
  p.impl_->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (p.impl_->pidfd >= 0) ::fcntl(p.impl_->pidfd, F_SETFD, FD_CLOEXEC);
  p.impl_->codigo_fd = std::exchange(t_codigo[0], -1);
  if (t_salida[0] >= 0) p.impl_->salida.emplace(std::exchange(t_salida[0], -1));
  if (t_errores[0] >= 0) p.impl_->errores.emplace(std::exchange(t_errores[0], -1));
  return p;
}

DWORD Proceso::GetProcessId() const { return impl_ ? static_cast<DWORD>(impl_->pid) : 0; }

Resultado<DWORD> Proceso::GetExitCodeProcess() {
  if (!impl_) return Resultado<DWORD>::fallo(kErrorInvalidHandle);
  std::lock_guard<std::mutex> g(impl_->m);
  if (!impl_->cosechar(WNOHANG)) return kStillActive;
  if (impl_->perdido) return Resultado<DWORD>::fallo(kErrorInvalidHandle);
  return impl_->codigo;
}

DWORD Proceso::WaitForSingleObject(DWORD milisegundos) {
  if (!impl_) return kWaitFailed;
  auto termino = [&] {
    std::lock_guard<std::mutex> g(impl_->m);
    return impl_->cosechar(WNOHANG);
  };
  if (termino()) return kWaitObject0;
  using reloj = std::chrono::steady_clock;
  const bool sin_fin = milisegundos == kInfinite;
  const auto fin = reloj::now() + std::chrono::milliseconds(milisegundos);
  for (;;) {
    long resta = sin_fin ? -1 : std::chrono::duration_cast<std::chrono::milliseconds>(fin - reloj::now()).count();
    if (!sin_fin && resta <= 0) return termino() ? kWaitObject0 : kWaitTimeout;
    if (impl_->pidfd >= 0) {
      pollfd pf{impl_->pidfd, POLLIN, 0};
      int espera = resta < 0 || resta > INT_MAX ? (sin_fin ? -1 : INT_MAX) : static_cast<int>(resta);
      if (::poll(&pf, 1, espera) < 0 && errno != EINTR) return kWaitFailed;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (termino()) return kWaitObject0;
  }
}

CodigoError Proceso::TerminateProcess(DWORD codigo) {
  if (!impl_) return kErrorInvalidHandle;
  std::lock_guard<std::mutex> g(impl_->m);
  if (impl_->cosechado) return kErrorAccessDenied;
  // Not yet reaped, so the pid (and the group it leads) is still ours.
  impl_->terminado = codigo;
  ::kill(impl_->pid, SIGKILL);
  ::killpg(impl_->pid, SIGKILL);
  return kErrorSuccess;
}

CodigoError Proceso::SuspendProcess() {
  if (!impl_) return kErrorInvalidHandle;
  std::lock_guard<std::mutex> g(impl_->m);
  if (impl_->cosechado) return kErrorAccessDenied;
  return ::kill(impl_->pid, SIGSTOP) == 0 ? kErrorSuccess : error_from_errno(errno);
}

CodigoError Proceso::ResumeProcess() {
  if (!impl_) return kErrorInvalidHandle;
  std::lock_guard<std::mutex> g(impl_->m);
  if (impl_->cosechado) return kErrorAccessDenied;
  return ::kill(impl_->pid, SIGCONT) == 0 ? kErrorSuccess : error_from_errno(errno);
}

std::optional<Tuberia> Proceso::take_stdout() {
  if (!impl_ || !impl_->salida) return std::nullopt;
  return std::exchange(impl_->salida, std::nullopt);
}

std::optional<Tuberia> Proceso::take_stderr() {
  if (!impl_ || !impl_->errores) return std::nullopt;
  return std::exchange(impl_->errores, std::nullopt);
}

void ExitProcess(DWORD codigo) {
  // Only into the pipe the parent made: the descriptor must still be that pipe
  // (same inode), not something a program in between put at the same number.
  if (const char* v = std::getenv(VARIABLE_CODIGO)) {
    int fd = -1;
    unsigned long long ino = 0;
    struct stat st {};
    if (std::sscanf(v, "%d:%llu", &fd, &ino) == 2 && fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode) &&
        st.st_ino == ino) {
      MensajeCodigo msj{static_cast<std::uint32_t>(::getpid()), codigo};
      ssize_t escrito = ::write(fd, &msj, sizeof msj);
      (void)escrito;
    }
  }
  std::exit(static_cast<int>(codigo & 0xFF));
}

// ---- Texto ----

std::u16string MultiByteToWideChar(std::string_view utf8) {
  if (utf8.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t largo = 0;
  u_strFromUTF8WithSub(nullptr, 0, &largo, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  std::u16string r(static_cast<std::size_t>(largo), u'\0');
  err = U_ZERO_ERROR;
  u_strFromUTF8WithSub(r.data(), largo, &largo, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  return U_FAILURE(err) ? std::u16string() : r;
}

std::string WideCharToMultiByte(std::u16string_view utf16) {
  if (utf16.empty()) return {};
  UErrorCode err = U_ZERO_ERROR;
  int32_t largo = 0;
  u_strToUTF8WithSub(nullptr, 0, &largo, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &err);
  std::string r(static_cast<std::size_t>(largo), '\0');
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(r.data(), largo, &largo, utf16.data(), static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &err);
  return U_FAILURE(err) ? std::string() : r;
}

}  // namespace win
