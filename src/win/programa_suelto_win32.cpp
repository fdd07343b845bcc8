#include <chrono>
#include <map>
#include <mutex>

#include "win/interno_win32.h"
#include "win/programa_suelto.h"

namespace win {
namespace {

// The started programs by process id: the handle keeps the id from being
// reused while it is asked about, as a child not yet reaped does on Linux.
std::mutex& cerrojo() {
  static std::mutex m;
  return m;
}
std::map<int, w32::Handle>& lanzados() {
  static std::map<int, w32::Handle> m;
  return m;
}

BOOL CALLBACK cerrar_ventana(HWND v, LPARAM pid) {
  ::DWORD suyo = 0;
  ::GetWindowThreadProcessId(v, &suyo);
  if (suyo == static_cast<::DWORD>(pid)) ::PostMessageW(v, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

Resultado<int> start_detached(const std::string& programa, const std::vector<std::string>& argumentos) {
  using R = Resultado<int>;
  const std::wstring nombre = w32::ancho(programa);
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const ::DWORD n =
        ::SearchPathW(nullptr, nombre.c_str(), L".exe", static_cast<::DWORD>(ruta.size()), ruta.data(), nullptr);
    if (n == 0) return R::fallo(kErrorFileNotFound);
    if (n < ruta.size()) {
      ruta.resize(n);
      break;
    }
    ruta.resize(n);
  }
  std::wstring linea;
  w32::citar(linea, ruta);
  for (const auto& a : argumentos) {
    linea += L' ';
    w32::citar(linea, w32::ancho(a));
  }
  // Standard streams on NUL, inherited alone; no console of ours, and a group
  // of its own so a Ctrl+C to us does not reach it.
  SECURITY_ATTRIBUTES heredable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  w32::Handle nulo(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                                 OPEN_EXISTING, 0, nullptr));
  if (!nulo.valid()) return R::fallo(w32::ultimo_error());
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = nulo.get();
  HANDLE heredados[] = {nulo.get()};
  SIZE_T tam = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
  std::vector<char> lista(tam);
  si.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(lista.data());
  if (!::InitializeProcThreadAttributeList(si.lpAttributeList, 1, 0, &tam)) return R::fallo(w32::ultimo_error());
  const bool lista_hecha = ::UpdateProcThreadAttribute(si.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                       heredados, sizeof heredados, nullptr, nullptr) != 0;
  PROCESS_INFORMATION pi{};
  const bool hecho =
      lista_hecha && ::CreateProcessW(ruta.c_str(), linea.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, nullptr, &si.StartupInfo, &pi);
  const DWORD e = w32::ultimo_error();
  ::DeleteProcThreadAttributeList(si.lpAttributeList);
  if (!hecho) return R::fallo(e);
  ::CloseHandle(pi.hThread);
  const int pid = static_cast<int>(pi.dwProcessId);
  std::lock_guard l(cerrojo());
  lanzados()[pid] = w32::Handle(pi.hProcess);
  return pid;
}

bool is_running(int pid) {
  if (pid <= 0) return false;
  std::lock_guard l(cerrojo());
  auto it = lanzados().find(pid);
  if (it == lanzados().end()) return false;
  if (::WaitForSingleObject(it->second.get(), 0) == WAIT_TIMEOUT) return true;
  lanzados().erase(it);
  return false;
}

void stop_detached(int pid) {
  // Taken out of the table first: no other call closes it meanwhile.
  w32::Handle h;
  {
    std::lock_guard l(cerrojo());
    auto it = lanzados().find(pid);
    if (it == lanzados().end()) return;
    h = std::move(it->second);
    lanzados().erase(it);
  }
  if (::WaitForSingleObject(h.get(), 0) != WAIT_TIMEOUT) return;
  // Asked first through its windows, as closing them would; then ended.
  ::EnumWindows(cerrar_ventana, static_cast<LPARAM>(pid));
  if (::WaitForSingleObject(h.get(), 1000) == WAIT_TIMEOUT) {
    ::TerminateProcess(h.get(), 1);
    ::WaitForSingleObject(h.get(), INFINITE);
  }
}

// The notification comes with the tray icon on Windows; nothing here sends one.
bool desktop_notification(const std::string&, const std::string&) { return false; }

}  // namespace win
