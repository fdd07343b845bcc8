#include "win/entorno.h"

#include <shlobj.h>
#include <knownfolders.h>

#include <mutex>
#include <vector>

#include "win/interno.h"
#include "win/interno_win32.h"
#include "win/unidades_win32.h"

namespace win {

namespace {

// The value each name had before its first change, so a test can put it back.
std::map<std::string, std::optional<std::string>>& originales() {
  static std::map<std::string, std::optional<std::string>> o;
  return o;
}

std::optional<std::string> leer(std::string_view name) {
  const std::wstring n = w32::ancho(name);
  std::vector<wchar_t> b(256);
  for (;;) {
    ::SetLastError(0);
    const ::DWORD k = ::GetEnvironmentVariableW(n.c_str(), b.data(), static_cast<::DWORD>(b.size()));
    if (k == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (k < b.size()) return w32::utf8(std::wstring_view(b.data(), k));
    b.resize(k);
  }
}

void escribir(std::string_view name, const std::optional<std::string>& value) {
  const std::wstring n = w32::ancho(name);
  if (value) {
    const std::wstring v = w32::ancho(*value);
    ::SetEnvironmentVariableW(n.c_str(), v.c_str());
  } else {
    ::SetEnvironmentVariableW(n.c_str(), nullptr);
  }
}

// Until the system answers, from a buffer that grows.
template <class F>
std::optional<std::string> texto_de(F llamada) {
  std::vector<wchar_t> b(MAX_PATH + 1);
  for (int vuelta = 0; vuelta < 8; ++vuelta) {
    const ::DWORD k = llamada(b.data(), static_cast<::DWORD>(b.size()));
    if (k == 0) return std::nullopt;
    if (k < b.size()) return w32::utf8(std::wstring_view(b.data(), k));
    b.resize(std::max<std::size_t>(k + 1, b.size() * 2));
  }
  return std::nullopt;
}

// QUORVANE_SYSTEMROOT points SystemRoot and windir at a folder of stand-in
// tools, as on Linux: Wine resets a SystemRoot handed to a process. In the
// drive map's form, as the system would name it.
std::optional<std::string> raiz_de_prueba() {
  auto r = leer("QUORVANE_SYSTEMROOT");
  if (!r || r->empty()) return std::nullopt;
  return w32::ruta_fuera_del_mapa(*r).value_or(*r);
}

bool es_raiz_del_sistema(std::string_view name) {
  const std::string n = interno::upper_ascii(name);
  if (n != "SYSTEMROOT" && n != "WINDIR") return false;
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  return !interno::environment_changes().count(n);
}

}  // namespace

std::optional<std::string> GetEnvironmentVariableW(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (es_raiz_del_sistema(name))
    if (auto r = raiz_de_prueba()) return r;
  return leer(name);
}

void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) {
  if (name.empty()) return;
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  const std::string clave = interno::upper_ascii(name);
  if (!originales().count(clave)) originales()[clave] = leer(name);
  std::optional<std::string> v = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
  escribir(name, v);
  interno::environment_changes()[clave] = std::move(v);
}

std::optional<std::string> host_variable(std::string_view name) { return GetEnvironmentVariableW(name); }

void forget_environment_changes_for_test() {
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  for (const auto& [nombre, valor] : originales()) escribir(nombre, valor);
  originales().clear();
  interno::environment_changes().clear();
}

std::optional<std::string> SHGetKnownFolderPath(std::string_view id) {
  static const struct {
    const char* nombre;
    const KNOWNFOLDERID* id;
  } tabla[] = {
      {"Desktop", &FOLDERID_Desktop},           {"Documents", &FOLDERID_Documents},
      {"Downloads", &FOLDERID_Downloads},       {"Music", &FOLDERID_Music},
      {"Pictures", &FOLDERID_Pictures},         {"Videos", &FOLDERID_Videos},
      {"Profile", &FOLDERID_Profile},           {"RoamingAppData", &FOLDERID_RoamingAppData},
      {"LocalAppData", &FOLDERID_LocalAppData}, {"ProgramData", &FOLDERID_ProgramData},
      {"ProgramFiles", &FOLDERID_ProgramFiles}, {"Windows", &FOLDERID_Windows},
  };
  if (id == "Temp") {
    std::string t = GetTempPathW();
    if (t.size() > 3 && t.back() == '\\') t.pop_back();
    return t;
  }
  if (id == "Windows")
    if (auto r = raiz_de_prueba()) return r;
  for (const auto& e : tabla) {
    if (id != e.nombre) continue;
    PWSTR p = nullptr;
    const HRESULT hr = ::SHGetKnownFolderPath(*e.id, KF_FLAG_DONT_VERIFY, nullptr, &p);
    std::optional<std::string> r;
    if (SUCCEEDED(hr) && p) r = w32::utf8(p);
    ::CoTaskMemFree(p);
    return r;
  }
  return std::nullopt;
}

std::optional<std::string> GetUserDefaultLocaleName() {
  if (auto l = host_variable("QUORVANE_LOCALE"); l && !l->empty()) return l;
  wchar_t b[LOCALE_NAME_MAX_LENGTH] = {};
  const int k = ::GetUserDefaultLocaleName(b, LOCALE_NAME_MAX_LENGTH);
  if (k <= 1) return std::nullopt;
  return w32::utf8(std::wstring_view(b, static_cast<std::size_t>(k - 1)));
}

std::optional<std::string> executable_path() {
  return texto_de([](wchar_t* b, ::DWORD n) {
    const ::DWORD k = ::GetModuleFileNameW(nullptr, b, n);
    return k == n ? n : k;  // a cut name fills the buffer: ask again with more
  });
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int n = 0;
  ::LPWSTR* w = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!w) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i) r.push_back(w32::utf8(w[i]));
  ::LocalFree(w);
  return r;
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::GetCurrentProcessId()); }

unsigned process_processor_count() {
  DWORD_PTR proceso = 0, sistema = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &proceso, &sistema) || proceso == 0) return 1;
  return unsigned(__builtin_popcountll(static_cast<unsigned long long>(proceso)));
}

bool process_is_running(std::uint32_t pid) {
  if (pid == 0) return false;
  w32::Handle h(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid));
  if (!h.valid()) return ::GetLastError() == ERROR_ACCESS_DENIED;
  ::DWORD codigo = 0;
  if (!::GetExitCodeProcess(h.get(), &codigo)) return true;
  if (codigo != STILL_ACTIVE) return false;
  // A process may exit with 259 itself: only an unsignalled handle runs.
  return ::WaitForSingleObject(h.get(), 0) == WAIT_TIMEOUT;
}

std::string GetTempPathW() {
  return texto_de([](wchar_t* b, ::DWORD n) { return ::GetTempPathW(n, b); }).value_or("C:\\");
}

std::string GetSystemDirectoryW() {
  if (auto r = raiz_de_prueba()) return *r + "\\System32";
  return texto_de([](wchar_t* b, ::DWORD n) { return ::GetSystemDirectoryW(b, n); }).value_or("C:\\Windows\\System32");
}

}  // namespace win
