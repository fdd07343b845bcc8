#include "win/tuberia_nombrada.h"

// After windows.h (interno_win32.h): the process list, for the parent chain.
#include "win/interno_win32.h"
#include <tlhelp32.h>

#include <map>

namespace win {

struct TuberiaServidor::Impl {
  w32::Handle tubo;
};

TuberiaServidor::~TuberiaServidor() = default;

Resultado<std::unique_ptr<TuberiaServidor>> TuberiaServidor::CreateNamedPipeW(std::string_view nombre, DWORD abrir,
                                                                              DWORD modo, DWORD instancias,
                                                                              DWORD salida, DWORD entrada,
                                                                              DWORD espera) {
  using R = Resultado<std::unique_ptr<TuberiaServidor>>;
  // The same calls as the Linux side takes: inbound, one instance.
  if ((abrir & 0x3) != kPipeAccessInbound || instancias != 1) return R::fallo(kErrorInvalidParameter);
  const std::wstring n = w32::ancho(nombre);
  HANDLE h = ::CreateNamedPipeW(n.c_str(), abrir, modo | kPipeRejectRemoteClients, instancias, salida, entrada, espera,
                                nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = w32::ultimo_error();
    // A live server holds the name: refused as a first instance, whichever
    // of the two codes the system gives for it.
    if (e == kErrorPipeBusy && (abrir & kFileFlagFirstPipeInstance)) return R::fallo(kErrorAccessDenied);
    return R::fallo(e);
  }
  std::unique_ptr<TuberiaServidor> t(new TuberiaServidor);
  t->impl_ = std::make_unique<Impl>();
  t->impl_->tubo = w32::Handle(h);
  return R(std::move(t));
}

CodigoError TuberiaServidor::ConnectNamedPipe() {
  if (::ConnectNamedPipe(impl_->tubo.get(), nullptr)) return kErrorSuccess;
  return w32::ultimo_error();  // ERROR_PIPE_CONNECTED: the client came before the wait
}

Resultado<std::size_t> TuberiaServidor::ReadFile(void* datos, std::size_t tam) {
  ::DWORD n = 0;
  if (!::ReadFile(impl_->tubo.get(), datos, static_cast<::DWORD>(std::min<std::size_t>(tam, 1 << 30)), &n, nullptr))
    return Resultado<std::size_t>::fallo(w32::ultimo_error());
  if (n == 0) return Resultado<std::size_t>::fallo(kErrorBrokenPipe);
  return static_cast<std::size_t>(n);
}

Resultado<DWORD> TuberiaServidor::GetNamedPipeClientProcessId() {
  ULONG pid = 0;
  if (!::GetNamedPipeClientProcessId(impl_->tubo.get(), &pid)) return Resultado<DWORD>::fallo(kErrorInvalidHandle);
  return static_cast<DWORD>(pid);
}

CodigoError TuberiaServidor::DisconnectNamedPipe() {
  return ::DisconnectNamedPipe(impl_->tubo.get()) ? kErrorSuccess : w32::ultimo_error();
}

TuberiaCliente::~TuberiaCliente() {
  if (fd_ >= 0) ::CloseHandle(w32::de_descriptor(fd_));
}

Resultado<std::unique_ptr<TuberiaCliente>> TuberiaCliente::CreateFileW(std::string_view nombre, DWORD acceso,
                                                                       DWORD compartir, DWORD flags) {
  using R = Resultado<std::unique_ptr<TuberiaCliente>>;
  if (acceso != kGenericWrite) return R::fallo(kErrorAccessDenied);
  const std::wstring n = w32::ancho(nombre);
  HANDLE h = ::CreateFileW(n.c_str(), acceso, compartir, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return R::fallo(w32::ultimo_error());
  std::unique_ptr<TuberiaCliente> t(new TuberiaCliente);
  t->fd_ = w32::a_descriptor(h);
  return R(std::move(t));
}

Resultado<std::size_t> TuberiaCliente::WriteFile(const void* datos, std::size_t tam) {
  ::DWORD n = 0;
  if (::WriteFile(w32::de_descriptor(fd_), datos, static_cast<::DWORD>(std::min<std::size_t>(tam, 1 << 30)), &n,
                  nullptr))
    return static_cast<std::size_t>(n);
  const DWORD e = w32::ultimo_error();
  // The server's close, however the system words it.
  return Resultado<std::size_t>::fallo(e == kErrorBrokenPipe ? kErrorNoData : e);
}

bool process_descends_from(DWORD pid, DWORD ancestro) {
  std::map<DWORD, DWORD> padre;
  w32::Handle foto(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!foto.valid()) return pid == ancestro;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL hay = ::Process32FirstW(foto.get(), &e); hay; hay = ::Process32NextW(foto.get(), &e))
    padre[e.th32ProcessID] = e.th32ParentProcessID;
  for (int paso = 0; paso < 64 && pid != 0; ++paso) {
    if (pid == ancestro) return true;
    auto it = padre.find(pid);
    if (it == padre.end() || it->second == pid) return false;
    pid = it->second;
  }
  return pid == ancestro;
}

}  // namespace win
