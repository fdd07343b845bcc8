/*
 * Finds the executables of services that are not disabled and tests whether one lies in a given
 * folder. The registry walk passes each ImagePath through service_executable, which expands
 * variables, cuts off arguments and makes the path absolute in lower case.
 * service_runs_from_folder relies on that lower case, since it changes only the folder before
 * comparing.
 */
#include "apps/servicios.h"

#include "apps/texto.h"
#include "lib/ascii.h"
#include "plataforma/registro_acceso.h"
#include "plataforma/texto.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace apps {

namespace {

// Up to and including the first ".exe" followed by white space or the end.
std::optional<std::size_t> fin_de_exe(std::string_view t) {
  const std::string l = lib::ascii_lower(t);
  // A ".exe" inside a folder name does not end the search: in "C:\a.exe.d\b.exe -k" the first is
  // followed by ".d", so the second one counts.
  for (std::size_t p = l.find(".exe"); p != std::string::npos; p = l.find(".exe", p + 1)) {
    const std::size_t fin = p + 4;
    if (fin == t.size() || is_white_space_at(t, fin, nullptr)) return fin;
  }
  return std::nullopt;
}

// largo receives the byte length of the character at i, so the scan moves by whole UTF-8
// characters.
std::size_t primer_blanco(std::string_view t) {
  std::size_t largo = 0;
  for (std::size_t i = 0; i < t.size(); i += largo ? largo : 1)
    if (is_white_space_at(t, i, &largo)) return i;
  return t.size();
}

}  // namespace

std::optional<std::string> service_executable(std::string_view image_path) {
  std::string t = expand_references(trim_white_space(image_path));
  if (t.size() >= 4 && t.compare(0, 4, "\\??\\") == 0) t.erase(0, 4);
  t = trim_white_space(t);
  if (t.empty()) return std::nullopt;
  std::string exe;
  if (t[0] == '"') {
    const auto cierra = t.find('"', 1);
    exe = trim_white_space(std::string_view(t).substr(1, cierra == std::string::npos ? std::string::npos : cierra - 1));
  } else {
    const auto fin = fin_de_exe(t);
    // An unquoted path may contain spaces, so "C:\Program Files\s.exe -k" is cut after ".exe";
    // only without such an ending does the first blank decide.
    exe = trim_white_space(std::string_view(t).substr(0, fin ? *fin : primer_blanco(t)));
  }
  if (exe.empty()) return std::nullopt;
  if (is_absolute_path(exe)) return plataforma::to_lower_unicode(exe);
  const std::string l = plataforma::to_lower_unicode(exe);
  auto raiz = win::GetEnvironmentVariableW("SystemRoot");
  if (!raiz) return std::nullopt;
  const std::string r = plataforma::to_lower_unicode(*raiz);
  // With SystemRoot at C:\Windows, "\SystemRoot\System32\a.exe" loses its 12-byte prefix and
  // becomes "c:\windows\system32\a.exe". The "system32\" form below keeps its text and only gains
  // the root.
  if (l.size() >= 12 && l.compare(0, 12, "\\systemroot\\") == 0) return r + "\\" + l.substr(12);
  if (l.size() >= 9 && l.compare(0, 9, "system32\\") == 0) return r + "\\" + l;
  return std::nullopt;
}

std::vector<std::string> list_service_executables() {
  std::vector<std::string> r;
  auto servicios = plataforma::open_registry_key(win::kHkeyLocalMachine, "SYSTEM\\CurrentControlSet\\Services",
                                                 win::kKeyRead | win::kKeyWow6464key);
  if (!servicios) return r;
  each_subkey_name(*servicios, [&](const std::string& nombre) {
    auto clave = plataforma::open_registry_subkey(*servicios, nombre, win::kKeyRead | win::kKeyWow6464key);
    if (!clave) return;
    auto inicio = plataforma::read_registry_string(*clave, "Start");
    if (!inicio) return;
    auto n = registry_value_dword(*inicio);
    // Start 4 marks a disabled service.
    if (!n || *n == 4) return;
    auto imagen = plataforma::read_registry_string(*clave, "ImagePath");
    if (!imagen) return;
    auto texto = registry_value_text(*imagen);
    if (!texto) return;
    if (auto exe = service_executable(*texto)) r.push_back(std::move(*exe));
  });
  return r;
}

bool service_runs_from_folder(const std::vector<std::string>& service_paths, std::string_view carpeta) {
  carpeta = win::trim_trailing_separators(carpeta);
  // The added backslash stops "c:\app" from matching "c:\app2\s.exe".
  const std::string p = plataforma::to_lower_unicode(carpeta) + "\\";
  for (const auto& s : service_paths)
    if (s.compare(0, p.size(), p) == 0) return true;
  return false;
}

}  // namespace apps
