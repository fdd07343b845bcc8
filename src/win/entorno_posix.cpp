#include "win/entorno.h"

#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <fstream>
#include <mutex>
#include <thread>

#include "win/interno.h"
#include "win/rutas.h"
#include "win/ruta_windows.h"

extern char** environ;

namespace win {

namespace {

// nullopt: not changed here; a value holding nullopt: removed here.
std::optional<std::optional<std::string>> cambio(std::string_view name) {
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  auto it = interno::environment_changes().find(interno::upper_ascii(name));
  if (it == interno::environment_changes().end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> host_real(std::string_view name) {
  std::string n(name);
  if (const char* v = std::getenv(n.c_str())) return std::string(v);
  return std::nullopt;
}

std::optional<std::string> no_vacia(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

std::optional<std::string> home() { return no_vacia(host_variable("HOME")); }

std::optional<std::string> carpeta_config() {
  if (auto v = no_vacia(host_variable("XDG_CONFIG_HOME"))) return v;
  if (auto h = home()) return *h + "/.config";
  return std::nullopt;
}

std::optional<std::string> carpeta_datos() {
  if (auto v = no_vacia(host_variable("XDG_DATA_HOME"))) return v;
  if (auto h = home()) return *h + "/.local/share";
  return std::nullopt;
}

std::optional<std::string> host_exe() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

std::optional<std::string> host_systemroot() {
  if (auto v = no_vacia(host_variable("QUORVANE_SYSTEMROOT"))) return v;
  auto exe = host_exe();
  if (!exe) return std::nullopt;
  auto barra = exe->rfind('/');
  if (barra == std::string::npos) return std::nullopt;
  return exe->substr(0, barra == 0 ? 1 : barra) + (barra == 0 ? "windows" : "/windows");
}

std::optional<std::string> en_windows(std::optional<std::string> host) {
  if (!host) return std::nullopt;
  return windows_path(*host);
}

std::optional<std::string> unir(std::optional<std::string> base, std::string_view resto) {
  if (!base) return std::nullopt;
  std::string r = *base;
  if (r.empty() || r.back() != '\\') r += '\\';
  r += resto;
  return r;
}

// The Windows names this layer derives; `nullopt` when the name is not one.
std::optional<std::optional<std::string>> derivada(const std::string& n) {
  using O = std::optional<std::string>;
  if (n == "USERPROFILE") return O(en_windows(home()));
  if (n == "HOMEDRIVE" || n == "HOMEPATH") {
    O perfil = GetEnvironmentVariableW("USERPROFILE");
    if (!perfil || perfil->size() < 2) return O();
    return O(n == "HOMEDRIVE" ? perfil->substr(0, 2) : perfil->substr(2));
  }
  if (n == "APPDATA") return O(en_windows(carpeta_config()));
  if (n == "LOCALAPPDATA") return O(en_windows(carpeta_datos()));
  if (n == "TEMP" || n == "TMP") {
    O t = no_vacia(host_variable("TMPDIR"));
    return O(en_windows(t ? t : O("/tmp")));
  }
  if (n == "SYSTEMROOT" || n == "WINDIR") return O(en_windows(host_systemroot()));
  if (n == "SYSTEMDRIVE") return O("C:");
  if (n == "PROGRAMDATA" || n == "ALLUSERSPROFILE") {
    if (auto v = no_vacia(host_variable("QUORVANE_PROGRAMDATA"))) return O(en_windows(v));
    auto c = carpeta_config();
    return O(en_windows(c ? O(*c + "/quorvane-programdata") : O()));
  }
  if (n == "PROGRAMFILES" || n == "PROGRAMW6432" || n == "PROGRAMFILES(X86)") {
    O base = no_vacia(host_variable("QUORVANE_PROGRAMFILES"));
    if (!base) {
      auto d = carpeta_datos();
      if (d) base = *d + "/quorvane-programfiles";
    }
    if (base && n == "PROGRAMFILES(X86)") *base += " (x86)";
    return O(en_windows(base));
  }
  if (n == "COMSPEC") return O(unir(GetEnvironmentVariableW("SystemRoot"), "System32\\cmd.exe"));
  if (n == "PATH") {
    O raiz = GetEnvironmentVariableW("SystemRoot");
    if (!raiz) return O();
    return O(*raiz + "\\System32;" + *raiz + ";" + *raiz + "\\System32\\WindowsPowerShell\\v1.0");
  }
  if (n == "PATHEXT") return O(".COM;.EXE;.BAT;.CMD");
  if (n == "OS") return O("Windows_NT");
  if (n == "PROCESSOR_ARCHITECTURE") return O("AMD64");
  if (n == "USERNAME") {
    if (auto u = no_vacia(host_variable("USER"))) return O(u);
    if (passwd* pw = ::getpwuid(::geteuid())) return O(std::string(pw->pw_name));
    return O();
  }
  if (n == "COMPUTERNAME") {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return O();
    return O(interno::upper_ascii(buf));
  }
  return std::nullopt;
}

// Names whose host value, if any, is a host path to be shown in Windows form.
bool es_de_ruta(const std::string& n) {
  return n == "USERPROFILE" || n == "APPDATA" || n == "LOCALAPPDATA" || n == "TEMP" || n == "TMP" ||
         n == "SYSTEMROOT" || n == "WINDIR" || n == "PROGRAMDATA" || n == "ALLUSERSPROFILE" || n == "PROGRAMFILES" ||
         n == "PROGRAMW6432" || n == "PROGRAMFILES(X86)" ||
         // model stores
         n == "OLLAMA_MODELS" || n == "HF_HUB_CACHE" || n == "HF_HOME" || n == "XDG_CACHE_HOME";
}

std::optional<std::string> xdg_user_dir(const char* clave) {
  auto config = carpeta_config();
  auto h = home();
  if (!config || !h) return std::nullopt;
  std::ifstream f(*config + "/user-dirs.dirs");
  std::string linea;
  const std::string prefijo = std::string(clave) + "=";
  while (std::getline(f, linea)) {
    if (linea.rfind(prefijo, 0) != 0) continue;
    std::string v = linea.substr(prefijo.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = *h + v.substr(5);
    if (v.empty() || v.front() != '/') return std::nullopt;
    // "$HOME/" alone means the folder is switched off.
    while (v.size() > 1 && v.back() == '/') v.pop_back();
    if (v == *h) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> host_variable(std::string_view name) {
  if (auto c = cambio(name)) return *c;
  return host_real(name);
}

void forget_environment_changes_for_test() {
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  interno::environment_changes().clear();
}

std::optional<std::string> GetEnvironmentVariableW(std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (auto c = cambio(name)) return *c;
  const std::string n = interno::upper_ascii(name);
  if (n != "PATH") {
    auto h = host_real(name);
    if (!h && n != name) h = host_real(n);
    if (h) {
      if (es_de_ruta(n) && !h->empty() && h->front() == '/') return windows_path(*h);
      return h;
    }
  }
  if (auto d = derivada(n)) return *d;
  return std::nullopt;
}

void SetEnvironmentVariableW(std::string_view name, std::optional<std::string_view> value) {
  if (name.empty()) return;
  std::lock_guard<std::mutex> g(interno::environment_changes_mutex());
  interno::environment_changes()[interno::upper_ascii(name)] =
      value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
}

std::optional<std::string> SHGetKnownFolderPath(std::string_view id) {
  struct Xdg {
    std::string_view id;
    const char* clave;
    const char* nombre;
  };
  static constexpr Xdg xdg[] = {
      {"Desktop", "XDG_DESKTOP_DIR", "Desktop"},      {"Documents", "XDG_DOCUMENTS_DIR", "Documents"},
      {"Downloads", "XDG_DOWNLOAD_DIR", "Downloads"}, {"Music", "XDG_MUSIC_DIR", "Music"},
      {"Pictures", "XDG_PICTURES_DIR", "Pictures"},   {"Videos", "XDG_VIDEOS_DIR", "Videos"},
  };
  for (const auto& x : xdg) {
    if (x.id != id) continue;
    if (auto d = xdg_user_dir(x.clave)) return windows_path(*d);
    auto h = home();
    if (!h) return std::nullopt;
    return windows_path(*h + "/" + x.nombre);
  }
  if (id == "Profile") return GetEnvironmentVariableW("USERPROFILE");
  if (id == "RoamingAppData") return GetEnvironmentVariableW("APPDATA");
  if (id == "LocalAppData") return GetEnvironmentVariableW("LOCALAPPDATA");
  if (id == "ProgramData") return GetEnvironmentVariableW("ProgramData");
  if (id == "ProgramFiles") return GetEnvironmentVariableW("ProgramFiles");
  if (id == "Windows") return GetEnvironmentVariableW("SystemRoot");
  if (id == "Temp") {
    std::string t = GetTempPathW();
    t = std::string(trim_trailing_backslashes_keep_root(t));
    return t;
  }
  return std::nullopt;
}

std::optional<std::string> GetUserDefaultLocaleName() {
  std::optional<std::string> v = no_vacia(host_variable("QUORVANE_LOCALE"));
  for (const char* n : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (v) break;
    v = no_vacia(host_variable(n));
  }
  if (!v) return std::nullopt;
  std::string s = *v;
  if (auto p = s.find_first_of(".@"); p != std::string::npos) s.resize(p);
  if (s.empty() || s == "C" || s == "POSIX") return std::nullopt;
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

std::optional<std::string> executable_path() {
  auto exe = host_exe();
  if (!exe) return std::nullopt;
  return windows_path(*exe);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::uint32_t GetCurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

unsigned process_processor_count() {
  cpu_set_t c;
  CPU_ZERO(&c);
  if (::sched_getaffinity(0, sizeof c, &c) != 0) return std::max(1u, std::thread::hardware_concurrency());
  return unsigned(std::max(1, CPU_COUNT(&c)));
}

bool process_is_running(std::uint32_t pid) {
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  return errno == EPERM;
}

std::string GetTempPathW() {
  std::optional<std::string> t;
  for (const char* n : {"TMP", "TEMP", "USERPROFILE", "SystemRoot"}) {
    t = no_vacia(GetEnvironmentVariableW(n));
    if (t) break;
  }
  std::string r = t.value_or("C:\\");
  if (r.back() != '\\') r += '\\';
  return r;
}

std::string GetSystemDirectoryW() {
  auto w = en_windows(host_systemroot());
  std::string r = w.value_or("C:\\Windows");
  r = std::string(trim_trailing_backslashes_keep_root(r));
  return r + "\\System32";
}

}  // namespace win
