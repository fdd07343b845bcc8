/*
 * Picks the base folder for the program's data and returns it as text. The package identity and
 * the portable folder are each worked out on first request, then kept in variables that share one
 * mutex. data_dir asks for the portable folder first and falls back to environment variables,
 * which are not cached.
 */
#include "lib/carpeta_datos.h"

#include <mutex>

#include "lib/archivo_datos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/paquete.h"

namespace lib {
namespace {

// The once-values. A plain mutex gives the once-guard and lets tests reset it.
std::mutex mutex_decididos;
// A separate flag is needed because an empty optional is itself a valid decided answer.
bool tienda_decidida = false;
std::optional<std::string> tienda;
bool portable_decidido = false;
std::optional<std::string> portable;

}  // namespace

std::optional<std::string> store_package_identity() {
  std::lock_guard<std::mutex> g(mutex_decididos);
  if (!tienda_decidida) {
    tienda = win::GetCurrentPackageFamilyName();
    tienda_decidida = true;
  }
  return tienda;
}

std::optional<std::string> decide_portable_folder(std::optional<std::string_view> ejecutable, bool es_de_la_tienda) {
  if (es_de_la_tienda || !ejecutable || ejecutable->empty()) return std::nullopt;
  auto carpeta = parent_folder(*ejecutable);
  if (!carpeta) return std::nullopt;
  // Links are followed: a link to a file counts, a dangling one does not.
  auto info = win::GetFileInformation(join_path(*carpeta, MARCA_PORTABLE), true);
  if (!info || (info->atributos & win::kFileAttributeDirectory)) return std::nullopt;
  return join_path(*carpeta, CARPETA_PORTABLE);
}

std::optional<std::string> portable_data_folder() {
  // This must come before the lock below: store_package_identity takes the same non-recursive
  // mutex, so calling it with the mutex held would deadlock.
  bool de_la_tienda = store_package_identity().has_value();
  std::lock_guard<std::mutex> g(mutex_decididos);
  if (!portable_decidido) {
    auto exe = win::executable_path();
    portable = decide_portable_folder(exe ? std::optional<std::string_view>(*exe) : std::nullopt, de_la_tienda);
    portable_decidido = true;
  }
  return portable;
}

std::string data_dir() {
  if (auto p = portable_data_folder()) return *p;
  if (auto appdata = win::GetEnvironmentVariableW("APPDATA"); appdata && !appdata->empty())
    return join_path(*appdata, CARPETA_USUARIO);
  auto temporal = win::GetEnvironmentVariableW("TEMP");
  // An empty TEMP counts as unset; the fixed path is used only when this lookup gives no value
  // either.
  if (!temporal || temporal->empty()) temporal = win::SHGetKnownFolderPath("Temp");
  return join_path(temporal.value_or("C:\\Windows\\Temp"), CARPETA_TEMPORAL);
}

void reset_data_folder_for_test() {
  std::lock_guard<std::mutex> g(mutex_decididos);
  tienda_decidida = portable_decidido = false;
  tienda.reset();
  portable.reset();
}

}  // namespace lib
