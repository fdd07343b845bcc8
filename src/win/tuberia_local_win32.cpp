// The per-user channel as a named pipe of this machine: "\\.\pipe\quorvane-
// <user SID>-<name>", message mode, local clients only, its DACL naming this
// user alone. The first instance claims the name; each peer's process must
// run as this user, as the Linux side checks its peer's uid.
#include <cctype>
#include <thread>
#include <vector>

#include "win/interno_win32.h"
#include "win/tuberia_local.h"

namespace win {
namespace {

constexpr std::size_t kMaximo = 1u << 20;  // the longest message taken, as on Linux
constexpr ::DWORD kEspera = 5000;          // ms a peer has for each step

const std::optional<std::wstring>& mi_sid() {
  static const std::optional<std::wstring> s = w32::sid_de_proceso(::GetCurrentProcess());
  return s;
}

bool mismo_usuario(::ULONG pid) {
  w32::Handle p(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!p.valid()) return false;
  const auto suyo = w32::sid_de_proceso(p.get());
  return suyo && mi_sid() && *suyo == *mi_sid();
}

std::optional<std::wstring> nombre_de_tuberia(std::string_view nombre) {
  if (!mi_sid()) return std::nullopt;
  std::string seguro;
  for (char c : nombre) seguro += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
  return L"\\\\.\\pipe\\quorvane-" + *mi_sid() + L"-" + w32::ancho(seguro.substr(0, 80));
}

// One instance; the first claims the name (ERROR_ACCESS_DENIED when another
// process holds it).
w32::Handle instancia(const std::wstring& nombre, bool primera) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  const std::wstring sddl = L"D:P(A;;GA;;;" + *mi_sid() + L")";
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return w32::Handle();
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  w32::Handle h(::CreateNamedPipeW(
      nombre.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (primera ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
      4096, 65536, 0, &sa));
  const ::DWORD e = ::GetLastError();
  ::LocalFree(sd);
  ::SetLastError(e);
  return h;
}

// One overlapped step (`empezar` starts it on the OVERLAPPED it is given),
// waited for up to `ms` or until `parar` is set; false when it failed, timed
// out (cancelled) or was stopped. `mas`: a message read only in part.
template <class Empezar>
bool paso(::HANDLE h, ::HANDLE parar, ::DWORD ms, Empezar empezar, ::DWORD& n, bool& mas) {
  w32::Handle ev(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!ev.valid()) return false;
  OVERLAPPED o{};
  o.hEvent = ev.get();
  n = 0;
  mas = false;
  if (!empezar(o)) {
    const ::DWORD e = ::GetLastError();
    if (e == ERROR_MORE_DATA) {
      mas = true;
      return ::GetOverlappedResult(h, &o, &n, FALSE) || ::GetLastError() == ERROR_MORE_DATA;
    }
    if (e == ERROR_PIPE_CONNECTED) return true;
    if (e != ERROR_IO_PENDING) return false;
    ::HANDLE eventos[2] = {o.hEvent, parar};
    if (::WaitForMultipleObjects(parar ? 2 : 1, eventos, FALSE, ms) != WAIT_OBJECT_0) {
      ::CancelIoEx(h, &o);
      ::GetOverlappedResult(h, &o, &n, TRUE);
      return false;
    }
  }
  if (::GetOverlappedResult(h, &o, &n, FALSE)) return true;
  mas = ::GetLastError() == ERROR_MORE_DATA;
  return mas;
}

// A whole message from a connected instance; nothing for one cut off.
std::optional<std::string> leer_mensaje(::HANDLE h, ::HANDLE parar) {
  std::string m;
  char buf[65536];
  for (;;) {
    ::DWORD n = 0;
    bool mas = false;
    const auto leer = [&](OVERLAPPED& o) { return ::ReadFile(h, buf, sizeof buf, nullptr, &o); };
    if (!paso(h, parar, kEspera, leer, n, mas)) return std::nullopt;
    m.append(buf, n);
    if (m.size() > kMaximo) return std::nullopt;
    if (!mas) return m;
  }
}

bool escribir(::HANDLE h, std::string_view datos, ::HANDLE parar) {
  ::DWORD n = 0;
  bool mas = false;
  const auto poner = [&](OVERLAPPED& o) {
    return ::WriteFile(h, datos.data(), static_cast<::DWORD>(datos.size()), nullptr, &o);
  };
  return paso(h, parar, kEspera, poner, n, mas) && n == datos.size();
}

}  // namespace

struct CanalLocal::Impl {
  std::wstring nombre;
  w32::Handle reclamo;  // the named mutex that claims the name
  w32::Handle espera;   // the instance waiting for the next peer
  w32::Handle parar{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::thread hilo;
  ~Impl() {
    if (parar.valid()) ::SetEvent(parar.get());
    if (hilo.joinable()) hilo.join();
  }
};

CanalLocal::CanalLocal(CanalLocal&&) noexcept = default;
CanalLocal& CanalLocal::operator=(CanalLocal&&) noexcept = default;
CanalLocal::~CanalLocal() = default;

Resultado<CanalLocal> CanalLocal::escuchar(std::string_view nombre) {
  using R = Resultado<CanalLocal>;
  auto n = nombre_de_tuberia(nombre);
  if (!n) return R::fallo(w32::ultimo_error());
  // The claim is a named mutex of the session: it goes with the last handle
  // to it, a dead holder's too. Wine does not refuse a second first instance
  // of a pipe; the first-instance flag stays as the system's own guard.
  const std::wstring reclamo_nombre = L"Local\\" + n->substr(9);
  w32::Handle reclamo(::CreateMutexW(nullptr, FALSE, reclamo_nombre.c_str()));
  if (!reclamo.valid()) return R::fallo(w32::ultimo_error());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return R::fallo(kErrorAlreadyExists);
  w32::Handle h = instancia(*n, true);
  if (!h.valid()) {
    const DWORD e = w32::ultimo_error();
    // Held by a live process: a pipe goes with the last handle to it.
    return R::fallo(e == ERROR_ACCESS_DENIED || e == ERROR_PIPE_BUSY ? kErrorAlreadyExists : e);
  }
  CanalLocal c;
  c.impl_ = std::make_unique<Impl>();
  c.impl_->nombre = std::move(*n);
  c.impl_->reclamo = std::move(reclamo);
  c.impl_->espera = std::move(h);
  if (!c.impl_->parar.valid()) return R::fallo(w32::ultimo_error());
  return c;
}

void CanalLocal::atender(std::function<void(std::string)> manejador) {
  Impl* im = impl_.get();
  if (!im || im->hilo.joinable()) return;
  im->hilo = std::thread([im, manejador = std::move(manejador)] {
    for (;;) {
      ::DWORD n = 0;
      bool mas = false;
      const auto conectar = [&](OVERLAPPED& o) { return ::ConnectNamedPipe(im->espera.get(), &o); };
      if (!paso(im->espera.get(), im->parar.get(), INFINITE, conectar, n, mas)) {
        if (::WaitForSingleObject(im->parar.get(), 0) == WAIT_OBJECT_0) return;
        ::DisconnectNamedPipe(im->espera.get());
        continue;
      }
      // The next instance before this one is served: the name is never free.
      w32::Handle conectada = std::move(im->espera);
      im->espera = instancia(im->nombre, false);
      ::ULONG pid = 0;
      std::optional<std::string> m;
      if (::GetNamedPipeClientProcessId(conectada.get(), &pid) && mismo_usuario(pid))
        m = leer_mensaje(conectada.get(), im->parar.get());
      if (m && escribir(conectada.get(), "ok", im->parar.get())) {
        ::FlushFileBuffers(conectada.get());
        ::DisconnectNamedPipe(conectada.get());
        conectada.reset();
        manejador(std::move(*m));
      } else {
        ::DisconnectNamedPipe(conectada.get());
      }
      if (!im->espera.valid()) return;
    }
  });
}

CodigoError enviar_a_canal(std::string_view nombre, std::string_view mensaje) {
  auto n = nombre_de_tuberia(nombre);
  if (!n) return kErrorFileNotFound;
  if (mensaje.size() > kMaximo) return kErrorInvalidParameter;
  w32::Handle h;
  // Every instance taken: waited for until a free one, several senders
  // racing for each; still busy after kEspera counts as not there yet, which
  // callers try again.
  const ULONGLONG hasta = ::GetTickCount64() + kEspera;
  for (;;) {
    // Identification only: the holder may not act as us.
    h = w32::Handle(::CreateFileW(n->c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (h.valid()) break;
    const DWORD e = w32::ultimo_error();
    const ULONGLONG ahora = ::GetTickCount64();
    if (e == ERROR_PIPE_BUSY && ahora < hasta && ::WaitNamedPipeW(n->c_str(), static_cast<::DWORD>(hasta - ahora)))
      continue;
    return e == ERROR_FILE_NOT_FOUND || e == ERROR_PIPE_BUSY ? kErrorFileNotFound : e;
  }
  ::ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(h.get(), &pid) || !mismo_usuario(pid)) return kErrorAccessDenied;
  ::DWORD modo = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(h.get(), &modo, nullptr, nullptr)) return w32::ultimo_error();
  if (!escribir(h.get(), mensaje, nullptr)) return kErrorBrokenPipe;
  const auto ok = leer_mensaje(h.get(), nullptr);
  return ok && *ok == "ok" ? kErrorSuccess : kErrorBrokenPipe;
}

}  // namespace win
