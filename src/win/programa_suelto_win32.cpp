#include "win/interno_win32.h"

#include <map>
#include <mutex>
#include <optional>

#include "win/area_notificacion.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/programa_suelto.h"
#include "win/registro.h"
#include "win/unidades_win32.h"

namespace win {

namespace {

constexpr std::string_view kRutaApp = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// The programs started here, by id: a later check or stop reaches that very
// process, never another that took its id since.
std::mutex& m_sueltos() {
  static std::mutex m;
  return m;
}
std::map<int, Proceso>& sueltos() {
  static std::map<int, Proceso> s;
  return s;
}

std::optional<std::string> texto_de(const ValorRegistro& v) {
  if ((v.tipo != kRegSz && v.tipo != kRegExpandSz) || v.datos.size() < 2) return std::nullopt;
  std::wstring w;
  for (std::size_t i = 0; i + 1 < v.datos.size(); i += 2) {
    const wchar_t c =
        static_cast<wchar_t>(static_cast<unsigned char>(v.datos[i]) | static_cast<unsigned char>(v.datos[i + 1]) << 8);
    if (c == L'\0') break;
    w += c;
  }
  if (v.tipo == kRegExpandSz) {
    std::wstring ancha(32768, L'\0');
    const ::DWORD n = ::ExpandEnvironmentStringsW(w.c_str(), ancha.data(), static_cast<::DWORD>(ancha.size()));
    if (n == 0 || n > ancha.size()) return std::nullopt;
    ancha.resize(n - 1);
    w = ancha;
  }
  // The default value may carry quotes around the path.
  if (w.size() >= 2 && w.front() == L'"' && w.back() == L'"') w = w.substr(1, w.size() - 2);
  if (w.empty()) return std::nullopt;
  return w32::utf8(w);
}

std::optional<std::string> de_app_paths(const HKEY& raiz) {
  auto k = RegOpenKeyExW(raiz, kRutaApp, kKeyQueryValue);
  if (!k) return std::nullopt;
  auto v = RegQueryValueExW(*k, "");
  if (!v) return std::nullopt;
  auto ruta = texto_de(*v);
  if (!ruta || !path_exists(*ruta)) return std::nullopt;
  return ruta;
}

BOOL CALLBACK cerrar_ventana(HWND v, LPARAM pid) {
  ::DWORD suyo = 0;
  ::GetWindowThreadProcessId(v, &suyo);
  if (suyo == static_cast<::DWORD>(pid) && ::IsWindowVisible(v)) ::PostMessageW(v, WM_CLOSE, 0, 0);
  return TRUE;
}

// A bare name is looked up as CreateProcessW would: the PATH, ".exe" added.
std::optional<std::string> en_el_path(const std::string& nombre) {
  const std::wstring ancho = w32::ancho(nombre);
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    const ::DWORD n =
        ::SearchPathW(nullptr, ancho.c_str(), L".exe", static_cast<::DWORD>(ruta.size()), ruta.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < ruta.size()) {
      ruta.resize(n);
      // The system answers a host path; above the layer it is a drive's.
      return w32::ruta_fuera_del_mapa(w32::utf8(ruta));
    }
    ruta.resize(n);
  }
}

}  // namespace

std::string app_mode_browser() {
  for (const HKEY& raiz : {kHkeyCurrentUser, kHkeyLocalMachine})
    if (auto r = de_app_paths(raiz)) return *r;
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    auto base = GetEnvironmentVariableW(variable);
    if (!base || base->empty()) continue;
    const std::string ruta = *base + "\\Microsoft\\Edge\\Application\\msedge.exe";
    if (path_exists(ruta)) return ruta;
  }
  return {};
}

Resultado<int> start_detached(const std::string& programa, const std::vector<std::string>& argumentos) {
  InicioProceso inicio;
  inicio.programa = programa;
  if (programa.find_first_of("\\/:") == std::string::npos) {
    auto ruta = en_el_path(programa);
    if (!ruta) return Resultado<int>::fallo(kErrorFileNotFound);
    inicio.programa = *ruta;
  }
  inicio.argumentos = argumentos;
  inicio.salida = Manejador::nulo;
  inicio.errores = Manejador::nulo;
  inicio.flags = 0;  // a window program: nothing to hide
  auto p = Proceso::CreateProcessW(inicio);
  if (!p) return Resultado<int>::fallo(p.error());
  const int pid = static_cast<int>(p->GetProcessId());
  std::lock_guard l(m_sueltos());
  sueltos().insert_or_assign(pid, std::move(*p));
  return pid;
}

bool is_running(int pid) {
  std::lock_guard l(m_sueltos());
  auto it = sueltos().find(pid);
  if (it == sueltos().end()) return false;
  if (it->second.WaitForSingleObject(0) == kWaitTimeout) return true;
  sueltos().erase(it);
  return false;
}

void stop_detached(int pid) {
  std::optional<Proceso> p;
  {
    std::lock_guard l(m_sueltos());
    auto it = sueltos().find(pid);
    if (it == sueltos().end()) return;
    p = std::move(it->second);
    sueltos().erase(it);
  }
  // Its windows are asked to close first, as a user closing them would.
  ::EnumWindows(cerrar_ventana, static_cast<LPARAM>(pid));
  if (p->WaitForSingleObject(2000) != kWaitObject0) {
    p->TerminateProcess(0);
    p->WaitForSingleObject();
  }
}

bool desktop_notification(const std::string& titulo, const std::string& cuerpo) {
  return balloon_notification(titulo, cuerpo);
}

}  // namespace win
