#include "apps/desinstalar.h"

#include <vector>

#include "apps/texto.h"
#include "idioma/idioma.h"
#include "lib/ascii.h"
#include "plataforma/registro_acceso.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/shell_ejecutar.h"
#include "win/ruta_windows.h"

namespace apps {

namespace {

constexpr std::string_view kUninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "{" + 36 characters in the 8-4-4-4-12 form + "}", upper-cased.
std::optional<std::string> codigo_de_producto(std::string_view args) {
  for (std::size_t i = 0; i + 38 <= args.size(); ++i) {
    if (args[i] != '{' || args[i + 37] != '}') continue;
    bool ok = true;
    for (std::size_t k = 1; k <= 36 && ok; ++k) {
      const char c = args[i + k];
      ok = (k == 9 || k == 14 || k == 19 || k == 24) ? c == '-' : es_hex(c);
    }
    if (!ok) continue;
    return lib::ascii_upper(args.substr(i, 38));
  }
  return std::nullopt;
}

bool archivo_regular(std::string_view ruta) {
  auto info = win::GetFileInformation(ruta, true);
  return info && !(info->atributos & win::kFileAttributeDirectory);
}

std::size_t primer_blanco(std::string_view t) {
  std::size_t largo = 0;
  for (std::size_t i = 0; i < t.size(); i += largo ? largo : 1)
    if (is_white_space_at(t, i, &largo)) return i;
  return t.size();
}

bool tiene_extension(std::string_view nombre) {
  return nombre != ".." && nombre.find('.', 1) != std::string_view::npos;
}

std::string mensaje(std::string_view es) { return idioma::translate_builtin(es); }

}  // namespace

std::optional<UninstallCommand> parse_uninstall_command(std::string_view entrada) {
  const std::string t = trim_white_space(expand_references(trim_white_space(entrada)));
  if (t.empty()) return std::nullopt;
  UninstallCommand c;
  if (t[0] == '"') {
    const auto cierra = t.find('"', 1);
    if (cierra == std::string::npos) {
      c.program = trim_white_space(std::string_view(t).substr(1));
    } else {
      c.program = trim_white_space(std::string_view(t).substr(1, cierra - 1));
      c.arguments = trim_white_space(std::string_view(t).substr(cierra + 1));
    }
  } else {
    const std::string l = lib::ascii_lower(t);
    std::vector<std::size_t> candidatos;
    for (std::size_t p = l.find(".exe"); p != std::string::npos; p = l.find(".exe", p + 1))
      if (p + 4 == t.size() || is_white_space_at(t, p + 4, nullptr)) candidatos.push_back(p + 4);
    std::size_t corte = candidatos.empty() ? primer_blanco(t) : candidatos.front();
    for (std::size_t k : candidatos)
      if (archivo_regular(std::string_view(t).substr(0, k))) {
        corte = k;
        break;
      }
    c.program = trim_white_space(std::string_view(t).substr(0, corte));
    c.arguments = trim_white_space(std::string_view(t).substr(corte));
  }
  if (c.program.empty()) return std::nullopt;
  const std::string exe = lib::ascii_lower(win::last_name(c.program));
  if (exe == "msiexec" || exe == "msiexec.exe") {
    auto codigo = codigo_de_producto(c.arguments);
    if (!codigo) return std::nullopt;
    return UninstallCommand{UninstallCommand::Tipo::msi, "", "", *codigo};
  }
  return c;
}

std::variant<Desinstalador, std::string> check_uninstaller(const UninstallCommand& c) {
  const std::string windows = windows_folder();
  if (c.tipo == UninstallCommand::Tipo::msi)
    return Desinstalador{win::join_path(win::join_path(windows, "System32"), "msiexec.exe"), "/X" + c.product_code};
  if (c.program.find_first_of("\\/") != std::string::npos) {
    if (!is_absolute_path(c.program)) return mensaje("El desinstalador no tiene una ruta completa.");
    if (!archivo_regular(c.program))
      return mensaje(
          "El desinstalador ya no está en el disco: la aplicación pudo haberse borrado a mano. Prueba desde la "
          "configuración de Windows.");
    return Desinstalador{c.program, c.arguments};
  }
  const std::string nombre = tiene_extension(c.program) ? c.program : c.program + ".exe";
  for (const std::string& ruta :
       {win::join_path(win::join_path(windows, "System32"), nombre), win::join_path(windows, nombre)})
    if (archivo_regular(ruta)) return Desinstalador{ruta, c.arguments};
  // Built with a value: it stays as written.
  return "No se encontró el desinstalador \"" + c.program + "\".";
}

std::optional<std::string> open_uninstaller(std::string_view objetivo, std::string_view argumentos,
                                            const std::optional<std::string>& carpeta) {
  const auto r = win::ShellExecuteW("open", objetivo, argumentos, carpeta, win::kSwShowNormal);
  if (r > 32) return std::nullopt;
  if (r == 2 || r == 3) return mensaje("No se encontró el desinstalador en el disco.");
  if (r == 5)
    return mensaje(
        "Windows no dio permiso para abrir el desinstalador (puede que se haya cancelado el aviso de permisos).");
  return "No se pudo abrir el desinstalador (código " + std::to_string(r) + ").";
}

std::optional<std::string> desinstalar(bool solo_mirar, std::string_view id) {
  if (solo_mirar) return mensaje("Quorvane está en modo \"sólo mirar\".");
  const auto barra = id.find('|');
  if (barra == std::string_view::npos) return mensaje("No se reconoce la aplicación.");
  const std::string_view prefijo = id.substr(0, barra), nombre = id.substr(barra + 1);
  if (prefijo == "tienda") return open_uninstaller("ms-settings:appsfeatures", "", std::nullopt);
  if (nombre.empty() || nombre.find_first_of("\\/") != std::string_view::npos)
    return mensaje("No se reconoce la aplicación.");
  win::HKEY raiz;
  win::DWORD acceso = win::kKeyRead;
  if (prefijo == "hkcu") {
    raiz = win::kHkeyCurrentUser;
  } else if (prefijo == "hklm64") {
    raiz = win::kHkeyLocalMachine;
    acceso |= win::kKeyWow6464key;
  } else if (prefijo == "hklm32") {
    raiz = win::kHkeyLocalMachine;
    acceso |= win::kKeyWow6432key;
  } else {
    return mensaje("No se reconoce la aplicación.");
  }
  // The key closes when `clave` goes, on every path below.
  auto clave = plataforma::open_registry_key(raiz, std::string(kUninstall) + std::string(nombre), acceso);
  if (!clave) return mensaje("La aplicación ya no figura como instalada. Actualiza la lista.");
  if (auto v = plataforma::read_registry_string(*clave, "NoRemove")) {
    if (auto n = registry_value_dword(*v); n && *n == 1)
      return mensaje("Windows marca esta aplicación como imposible de desinstalar.");
  }
  std::optional<std::string> texto;
  if (auto v = plataforma::read_registry_string(*clave, "UninstallString")) texto = registry_value_text(*v);
  if (!texto) return mensaje("La aplicación no tiene desinstalador.");
  auto comando = parse_uninstall_command(*texto);
  if (!comando)
    return mensaje("No se entiende cómo desinstalar esta aplicación. Prueba desde la configuración de Windows.");
  auto revisado = check_uninstaller(*comando);
  if (auto* m = std::get_if<std::string>(&revisado)) return *m;
  const auto& d = std::get<Desinstalador>(revisado);
  std::optional<std::string> carpeta;
  if (const auto p = d.programa.find_last_of("\\/"); p != std::string::npos && p > 0) {
    carpeta = d.programa.substr(0, p);
    if (carpeta->size() == 2 && (*carpeta)[1] == ':') *carpeta += '\\';
  }
  return open_uninstaller(d.programa, d.argumentos, carpeta);
}

}  // namespace apps
