#include "win/proceso.h"

#include <mutex>

#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/entorno.h"
#include "win/interno.h"
#include "win/interno_win32.h"

extern "C" {
// ntdll's process-wide suspend and resume, as Microsoft documents their
// signatures: NTSTATUS NtSuspendProcess(HANDLE) / NtResumeProcess(HANDLE).
__declspec(dllimport) LONG __stdcall NtSuspendProcess(HANDLE proceso);
__declspec(dllimport) LONG __stdcall NtResumeProcess(HANDLE proceso);
}

namespace win {

namespace {

// The inherited environment with the record's variables added or replaced
// (names without case), as the sorted block CreateProcessW takes.
std::wstring bloque_de_entorno(const InicioProceso& inicio) {
  std::vector<std::wstring> vars;
  if (wchar_t* e = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = e; *p; p += std::wcslen(p) + 1) vars.emplace_back(p);
    ::FreeEnvironmentStringsW(e);
  }
  for (const auto& [nombre, valor] : inicio.entorno) {
    const std::wstring n = w32::ancho(nombre);
    std::erase_if(vars, [&](const std::wstring& v) {
      const auto igual = v.find(L'=', 1);
      return igual == n.size() && ::CompareStringOrdinal(v.data(), static_cast<int>(igual), n.data(),
                                                         static_cast<int>(n.size()), TRUE) == CSTR_EQUAL;
    });
    vars.push_back(n + L"=" + w32::ancho(valor));
  }
  std::wstring r;
  for (const auto& v : vars) r += v + L'\0';
  r += L'\0';
  return r;
}

std::optional<std::wstring> ruta_de_handle(HANDLE h) {
  std::vector<wchar_t> b(MAX_PATH + 1);
  for (;;) {
    const ::DWORD k = ::GetFinalPathNameByHandleW(h, b.data(), static_cast<::DWORD>(b.size()), VOLUME_NAME_DOS);
    if (k == 0) return std::nullopt;
    if (k < b.size()) return std::wstring(b.data(), k);
    b.resize(k + 1);
  }
}

}  // namespace

// ---- Tuberia ----

void Tuberia::close() {
  if (fd_ >= 0) ::CloseHandle(w32::de_descriptor(fd_));
  fd_ = -1;
}

Resultado<std::size_t> Tuberia::ReadFile(void* datos, std::size_t tam) {
  if (fd_ < 0) return Resultado<std::size_t>::fallo(kErrorInvalidHandle);
  ::DWORD n = 0;
  if (!::ReadFile(w32::de_descriptor(fd_), datos, static_cast<::DWORD>(std::min<std::size_t>(tam, 1 << 30)), &n,
                  nullptr)) {
    const DWORD e = w32::ultimo_error();
    if (e == ERROR_BROKEN_PIPE) return std::size_t{0};  // every writer has closed
    return Resultado<std::size_t>::fallo(e);
  }
  return static_cast<std::size_t>(n);
}

// ---- Proceso ----

struct Proceso::Impl {
  std::mutex m;
  w32::Handle proceso, trabajo;
  DWORD pid = 0;
  std::optional<Tuberia> salida, errores;
};

Resultado<Proceso> Proceso::CreateProcessW(const InicioProceso& inicio) {
  using R = Resultado<Proceso>;
  std::optional<std::wstring> programa;
  if (inicio.programa_abierto) {
    if (!inicio.programa_abierto->is_open()) return R::fallo(kErrorInvalidHandle);
    programa = ruta_de_handle(w32::de_descriptor(inicio.programa_abierto->descriptor_for_layer()));
  } else {
    programa = w32::ruta_larga(inicio.programa);
  }
  if (!programa) return R::fallo(kErrorPathNotFound);
  std::optional<std::wstring> carpeta;
  if (inicio.carpeta_abierta) {
    carpeta = ruta_de_handle(w32::de_descriptor(inicio.carpeta_abierta->descriptor_for_layer()));
    if (!carpeta) return R::fallo(w32::ultimo_error());
  } else if (inicio.carpeta) {
    carpeta = w32::ruta_larga(*inicio.carpeta);
    if (!carpeta) return R::fallo(kErrorPathNotFound);
  }
  std::wstring linea;
  w32::citar(linea, w32::ancho(inicio.programa.empty() ? w32::sin_prefijo(*programa) : inicio.programa));
  for (const auto& a : inicio.argumentos) {
    linea += L' ';
    w32::citar(linea, w32::ancho(a));
  }

  // The child's standard handles: only these are inherited (the handle list).
  SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  w32::Handle nulo(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                                 OPEN_EXISTING, 0, nullptr));
  w32::Handle lee_salida, escribe_salida, lee_errores, escribe_errores;
  auto tuberia = [&](w32::Handle& lee, w32::Handle& escribe) {
    HANDLE l = nullptr, e = nullptr;
    if (!::CreatePipe(&l, &e, &heredable, 0)) return false;
    lee = w32::Handle(l);
    escribe = w32::Handle(e);
    return ::SetHandleInformation(l, HANDLE_FLAG_INHERIT, 0) != 0;  // the parent's end stays here
  };
  if (inicio.salida == Manejador::tuberia && !tuberia(lee_salida, escribe_salida)) return R::fallo(w32::ultimo_error());
  if (inicio.errores == Manejador::tuberia && !tuberia(lee_errores, escribe_errores))
    return R::fallo(w32::ultimo_error());
  auto elegir = [&](Manejador m, DWORD propio, const w32::Handle& escribe) -> HANDLE {
    if (m == Manejador::tuberia) return escribe.get();
    if (m == Manejador::heredado) {
      HANDLE h = ::GetStdHandle(propio);
      if (h && h != INVALID_HANDLE_VALUE) ::SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
      return h && h != INVALID_HANDLE_VALUE ? h : nulo.get();
    }
    return nulo.get();
  };
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = elegir(inicio.entrada, STD_INPUT_HANDLE, nulo);
  si.StartupInfo.hStdOutput = elegir(inicio.salida, STD_OUTPUT_HANDLE, escribe_salida);
  si.StartupInfo.hStdError = elegir(inicio.errores, STD_ERROR_HANDLE, escribe_errores);
  std::vector<HANDLE> heredados{si.StartupInfo.hStdInput};
  for (HANDLE h : {si.StartupInfo.hStdOutput, si.StartupInfo.hStdError})
    if (std::find(heredados.begin(), heredados.end(), h) == heredados.end()) heredados.push_back(h);
  SIZE_T tam = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
  std::vector<char> lista(tam);
  si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
  if (!::InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &tam) ||
      !::UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, heredados.data(),
                                   heredados.size() * sizeof(HANDLE), nullptr, nullptr))
    return R::fallo(w32::ultimo_error());
  struct Borrar {
    LPPROC_THREAD_ATTRIBUTE_LIST l;
    ~Borrar() { ::DeleteProcThreadAttributeList(l); }
  } borrar{si.lpAttributeList};

  std::wstring entorno = bloque_de_entorno(inicio);
  // A job holds the child and all it starts, so TerminateProcess ends the tree.
  w32::Handle trabajo(::CreateJobObjectW(nullptr, nullptr));
  PROCESS_INFORMATION pi{};
  const ::DWORD banderas =
      (inicio.flags & kCreateNoWindow) | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED;
  if (!::CreateProcessW(programa->c_str(), linea.data(), nullptr, nullptr, TRUE, banderas, entorno.data(),
                        carpeta ? carpeta->c_str() : nullptr, &si.StartupInfo, &pi))
    return R::fallo(w32::ultimo_error());
  if (trabajo.valid()) ::AssignProcessToJobObject(trabajo.get(), pi.hProcess);
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  Proceso p;
  p.impl_ = std::make_shared<Impl>();
  p.impl_->proceso = w32::Handle(pi.hProcess);
  p.impl_->trabajo = std::move(trabajo);
  p.impl_->pid = pi.dwProcessId;
  if (lee_salida.valid()) p.impl_->salida = Tuberia(w32::a_descriptor(lee_salida.release()));
  if (lee_errores.valid()) p.impl_->errores = Tuberia(w32::a_descriptor(lee_errores.release()));
  return p;
}

DWORD Proceso::GetProcessId() const { return impl_ ? impl_->pid : 0; }

Resultado<DWORD> Proceso::GetExitCodeProcess() {
  if (!impl_) return Resultado<DWORD>::fallo(kErrorInvalidHandle);
  // A child may exit with 259 itself: only a signalled handle has ended.
  if (::WaitForSingleObject(impl_->proceso.get(), 0) == WAIT_TIMEOUT) return kStillActive;
  ::DWORD codigo = 0;
  if (!::GetExitCodeProcess(impl_->proceso.get(), &codigo)) return Resultado<DWORD>::fallo(w32::ultimo_error());
  return static_cast<DWORD>(codigo);
}

DWORD Proceso::WaitForSingleObject(DWORD milisegundos) {
  if (!impl_) return kWaitFailed;
  return static_cast<DWORD>(::WaitForSingleObject(impl_->proceso.get(), milisegundos));
}

CodigoError Proceso::TerminateProcess(DWORD codigo) {
  if (!impl_) return kErrorInvalidHandle;
  std::lock_guard<std::mutex> g(impl_->m);
  if (::WaitForSingleObject(impl_->proceso.get(), 0) == WAIT_OBJECT_0) return kErrorAccessDenied;
  if (impl_->trabajo.valid() && ::TerminateJobObject(impl_->trabajo.get(), codigo)) return kErrorSuccess;
  return ::TerminateProcess(impl_->proceso.get(), codigo) ? kErrorSuccess : w32::ultimo_error();
}

CodigoError Proceso::SuspendProcess() {
  if (!impl_) return kErrorInvalidHandle;
  return NtSuspendProcess(impl_->proceso.get()) >= 0 ? kErrorSuccess : kErrorAccessDenied;
}

CodigoError Proceso::ResumeProcess() {
  if (!impl_) return kErrorInvalidHandle;
  return NtResumeProcess(impl_->proceso.get()) >= 0 ? kErrorSuccess : kErrorAccessDenied;
}

std::optional<Tuberia> Proceso::take_stdout() {
  if (!impl_) return std::nullopt;
  std::lock_guard<std::mutex> g(impl_->m);
  return std::exchange(impl_->salida, std::nullopt);
}

std::optional<Tuberia> Proceso::take_stderr() {
  if (!impl_) return std::nullopt;
  std::lock_guard<std::mutex> g(impl_->m);
  return std::exchange(impl_->errores, std::nullopt);
}

// The exit code is 32 bits here: the parent reads it whole.
void ExitProcess(DWORD codigo) { ::ExitProcess(codigo); }

std::u16string MultiByteToWideChar(std::string_view utf8) {
  const std::wstring w = w32::ancho(utf8);
  return std::u16string(w.begin(), w.end());
}

std::string WideCharToMultiByte(std::u16string_view utf16) {
  return w32::utf8(std::wstring_view(reinterpret_cast<const wchar_t*>(utf16.data()), utf16.size()));
}

}  // namespace win
