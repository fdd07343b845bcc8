#include "app/registro_app.h"

#include "app/avisos.h"
#include "app/icono.h"
#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"
#include "win/archivos.h"
#include "win/area_notificacion.h"
#include "win/entorno.h"
#include "win/errores.h"
#include "win/registro.h"

namespace app {
namespace {

using win::HKEY;

// Create-or-open under the current user; the key closes when it goes out of scope.
win::Resultado<HKEY> crear(std::string_view ruta) {
  return win::RegCreateKeyExW(win::kHkeyCurrentUser, ruta, win::kKeyAllAccess);
}

win::CodigoError poner_texto(const HKEY& clave, std::string_view nombre, std::string_view texto) {
  return win::RegSetValueExW(clave, nombre, win::kRegSz, win::reg_sz_bytes(texto));
}

std::string entre_comillas(const std::string& ruta) { return "\"" + ruta + "\""; }

}  // namespace

void set_process_identity() {
  if (!lib::store_package_identity()) win::SetCurrentProcessExplicitAppUserModelID(toast_identity(std::nullopt));
}

std::string helper_executable_path() {
  if (lib::store_package_identity()) {
    if (auto local = win::GetEnvironmentVariableW("LOCALAPPDATA")) {
      std::string alias = lib::join_path(*local, "Microsoft\\WindowsApps\\quorvane.exe");
      if (win::GetFileAttributesW(alias)) return alias;
    }
  }
  return win::executable_path().value_or(std::string());
}

void write_app_identity(const std::string& carpeta, const std::string& ejecutable) {
  if (ejecutable.empty()) return;
  const std::string icono = lib::join_path(carpeta, ICONO_AVISOS);
  if (!win::GetFileInformation(icono, true)) {
    win::create_directory_all(carpeta);
    win::write_file_bytes(icono, stored_icon_png());
  }
  if (auto id = crear(CLAVE_IDENTIDAD)) {
    poner_texto(*id, "DisplayName", "Quorvane");
    poner_texto(*id, "IconUri", icono);
  }
  auto protocolo = crear(CLAVE_PROTOCOLO);
  if (!protocolo) return;
  poner_texto(*protocolo, "", "URL:Quorvane");
  poner_texto(*protocolo, "URL Protocol", "");
  auto orden = win::RegCreateKeyExW(*protocolo, "shell\\open\\command", win::kKeyAllAccess);
  if (!orden) return;
  poner_texto(*orden, "", entre_comillas(ejecutable) + " \"%1\"");
}

void register_app_identity(const std::string& carpeta) {
  if (lib::store_package_identity() || lib::portable_data_folder()) return;
  write_app_identity(carpeta, win::executable_path().value_or(std::string()));
}

std::optional<std::string> write_context_menu(bool agregar, const std::string& programa, bool de_la_tienda) {
  if (de_la_tienda) {
    if (!agregar) return std::nullopt;
    return idioma::pick_language_text("En la versión de la Microsoft Store no se puede agregar al clic derecho.",
                                      "The Microsoft Store version can't add itself to the right-click menu.");
  }
  if (!agregar) {
    win::RegDeleteTreeW(win::kHkeyCurrentUser, CLAVE_CLIC_CARPETA);
    win::RegDeleteTreeW(win::kHkeyCurrentUser, CLAVE_CLIC_DISCO);
    return std::nullopt;
  }
  const std::string texto = idioma::pick_language_text("Analizar con Quorvane", "Analyze with Quorvane");
  const std::string linea = entre_comillas(programa) + " --analizar \"%1\"";
  for (std::string_view ruta : {CLAVE_CLIC_CARPETA, CLAVE_CLIC_DISCO}) {
    auto entrada = crear(ruta);
    if (!entrada) return win::format_os_error(entrada.error());
    if (auto e = poner_texto(*entrada, "", texto)) return win::format_os_error(e);
    if (auto e = poner_texto(*entrada, "Icon", programa)) return win::format_os_error(e);
    auto orden = crear(std::string(ruta) + "\\command");
    if (!orden) return win::format_os_error(orden.error());
    if (auto e = poner_texto(*orden, "", linea)) return win::format_os_error(e);
  }
  return std::nullopt;
}

std::optional<std::string> set_context_menu(bool agregar) {
  const bool tienda = lib::store_package_identity().has_value();
  return write_context_menu(agregar, tienda ? std::string() : helper_executable_path(), tienda);
}

}  // namespace app
