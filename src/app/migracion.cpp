#include "app/migracion.h"

#include "app/registro_app.h"
#include "app/tarea.h"
#include "lib/ajustes.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "plataforma/programas.h"
#include "win/archivos.h"
#include "win/bloqueo.h"
#include "win/registro.h"
#include "win/ruta_windows.h"

namespace app {
namespace {

bool existe(const std::string& ruta) { return static_cast<bool>(win::GetFileAttributesW(ruta)); }

bool es_carpeta(const std::string& ruta) {
  auto a = win::GetFileAttributesW(ruta);
  return a && (*a & win::kFileAttributeDirectory);
}

std::optional<std::string> carpeta_padre(const std::string& ruta) {
  const std::string r(win::trim_trailing_backslashes_keep_root(ruta));
  auto barra = r.find_last_of('\\');
  if (barra == std::string::npos || r.size() <= 3) return std::nullopt;
  return r.substr(0, barra == 2 ? 3 : barra);
}

}  // namespace

win::CodigoError copy_folder_tree(const std::string& origen, const std::string& destino) {
  if (auto e = win::create_directory_all(destino)) return e;
  auto h = win::FindFirstFileExW(origen);
  if (!h) return h.error();
  win::WIN32_FIND_DATAW d;
  while (h->FindNextFileW(d)) {
    const std::string de = lib::join_path(origen, d.cFileName);
    const std::string a = lib::join_path(destino, d.cFileName);
    const bool carpeta =
        (d.dwFileAttributes & win::kFileAttributeDirectory) && !(d.dwFileAttributes & win::kFileAttributeReparsePoint);
    if (auto e = carpeta ? copy_folder_tree(de, a) : win::CopyFileW(de, a, false)) return e;
  }
  return h->error() == win::kErrorNoMoreFiles ? win::kErrorSuccess : h->error();
}

void migrate_earlier_install(const std::string& carpeta) {
  migrate_earlier_install(carpeta, lib::portable_data_folder().has_value());
}

void migrate_earlier_install(const std::string& carpeta, bool portable) {
  const std::string marca = lib::join_path(carpeta, MARCA_MIGRADO);
  if (existe(marca) || portable) return;

  lib::create_data_folder(carpeta);
  // Without the lock (a folder that cannot be written) it goes on alone, as before.
  auto bloqueo = win::BloqueoArchivo::exclusivo(lib::join_path(carpeta, BLOQUEO_MIGRACION));
  // The other process may have finished while this one waited.
  if (existe(marca)) return;

  if (auto padre = carpeta_padre(carpeta)) {
    const std::string anterior = lib::join_path(*padre, CARPETA_ANTERIOR);
    if (es_carpeta(anterior) && !existe(lib::join_path(carpeta, "ajustes.json")) &&
        !existe(lib::join_path(carpeta, "analisis.json"))) {
      copy_folder_tree(anterior, carpeta);
    }
  }

  plataforma::run_command_with_timeout(
      {plataforma::system_tool_path("schtasks.exe"), {"/Delete", "/TN", std::string(TAREA_ANTERIOR), "/F"}, {}, {}},
      LIMITE_SCHTASKS_SEGUNDOS);
  win::RegDeleteTreeW(win::kHkeyCurrentUser, CLIC_ANTERIOR_CARPETA);
  win::RegDeleteTreeW(win::kHkeyCurrentUser, CLIC_ANTERIOR_DISCO);

  const lib::Ajustes ajustes = lib::load_settings_and_policy(carpeta);
  if (ajustes.programado != "nunca") set_scheduled_task(ajustes);
  if (ajustes.clic_derecho) set_context_menu(true);

  lib::create_data_folder(carpeta);
  win::write_file_bytes(marca, "");
}

}  // namespace app
