/*
 * Compares folder paths in one normalized form to tell folders of a single application from shared
 * ones, and recognises installer programs by name. Callers use the folder test before they credit
 * a folder's size, use or services to an application. The roots are read from the environment on
 * each call, and an unset variable simply adds no root.
 */
#include "apps/rutas.h"

#include <optional>
#include <vector>

#include "apps/texto.h"
#include "lib/ascii.h"
#include "plataforma/texto.h"
#include "win/entorno.h"
#include "win/ruta_windows.h"

namespace apps {

std::string normalize_app_path(std::string_view ruta) {
  ruta = win::trim_trailing_separators(ruta);
  return plataforma::to_lower_unicode(ruta);
}

bool is_generic_app_folder(std::string_view carpeta) {
  const std::string n = normalize_app_path(carpeta);
  // Shorter than four bytes means no more than a drive root such as "c:\".
  if (n.size() < 4) return true;
  if (n.find("\\windowsapps") != std::string::npos) return true;
  const std::string w = normalize_app_path(windows_folder());
  // The backslash check keeps "c:\windows.old" from counting as inside "c:\windows".
  if (n == w || (n.size() > w.size() && n.compare(0, w.size(), w) == 0 && n[w.size()] == '\\')) return true;
  std::vector<std::string> raices;
  for (const char* v : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData", "CommonProgramFiles",
                        "CommonProgramFiles(x86)", "USERPROFILE", "LOCALAPPDATA", "APPDATA", "PUBLIC"})
    if (auto x = win::GetEnvironmentVariableW(v)) raices.push_back(normalize_app_path(*x));
  if (auto l = win::GetEnvironmentVariableW("LOCALAPPDATA")) {
    std::string p = *l;
    if (!p.empty() && p.back() != '\\') p += '\\';
    raices.push_back(normalize_app_path(p + "Programs"));
  }
  // Adds the parent of the profile, for example C:\Users.
  if (auto u = win::GetEnvironmentVariableW("USERPROFILE")) {
    std::string_view p = *u;
    p = win::trim_trailing_separators(p);
    if (auto b = p.find_last_of("\\/"); b != std::string_view::npos)
      raices.push_back(normalize_app_path(p.substr(0, b)));
  }
  for (const auto& r : raices)
    if (n == r) return true;
  return false;
}

bool is_installer_program_name(std::string_view nombre) {
  const std::string n = lib::ascii_lower(nombre);
  if (n == "update.exe") return true;
  return n.size() >= 5 && (n.compare(0, 5, "unins") == 0 || n.compare(0, 5, "setup") == 0);
}

}  // namespace apps
