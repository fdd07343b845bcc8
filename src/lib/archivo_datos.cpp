#include "lib/archivo_datos.h"

#include <chrono>
#include <vector>

#include "lib/carpeta_datos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/reloj.h"

namespace lib {

std::uint64_t unix_seconds_now() {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(win::ahora().time_since_epoch()).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::optional<std::string> parent_folder(std::string_view ruta) {
  auto corte = ruta.find_last_of("\\/");
  if (corte == std::string_view::npos) return std::nullopt;
  auto padre = ruta.substr(0, corte);
  if (padre.size() == 2 && padre[1] == ':') return std::string(padre) + "\\";
  if (padre.empty()) return std::nullopt;
  return std::string(padre);
}

std::optional<std::string> keep_aside(std::string_view ruta) {
  std::string base(ruta);
  if (base.size() >= 5 && base.compare(base.size() - 5, 5, ".json") == 0)
    base.resize(base.size() - 4);  // keeps the dot
  else
    base.push_back('.');
  base += "bak-" + std::to_string(unix_seconds_now());
  for (int n = 1; n <= 50; ++n) {
    std::string nombre = n == 1 ? base : base + "-" + std::to_string(n);
    if (win::path_exists(nombre)) continue;
    auto e = win::MoveFileExW(ruta, nombre, 0);
    if (e == win::kErrorSuccess) return nombre;
    if (e != win::kErrorAlreadyExists && e != win::kErrorFileExists) return std::nullopt;
  }
  return std::nullopt;
}

win::CodigoError write_temporary(std::string_view temporal, std::string_view datos) {
  auto archivo = win::Archivo::CreateFileW(temporal, win::kGenericWrite, win::kCreateAlways);
  if (!archivo) return archivo.error();
  auto e = archivo->write_all(datos);
  if (e == win::kErrorSuccess) e = archivo->FlushFileBuffers();
  auto cierre = archivo->close();
  if (e == win::kErrorSuccess) e = cierre;
  if (e != win::kErrorSuccess) win::DeleteFileW(temporal);
  return e;
}

win::CodigoError write_via_temporary(std::string_view temporal, std::string_view destino,
                                std::string_view datos) {
  auto e = write_temporary(temporal, datos);
  if (e != win::kErrorSuccess) return e;
  e = win::MoveFileExW(temporal, destino, win::kMovefileReplaceExisting);
  if (e != win::kErrorSuccess) win::DeleteFileW(temporal);
  return e;
}

namespace {
// The writer's process id in "<name>.<pid>.tmp" / "<name>.<pid>-<n>.tmp".
std::optional<std::uint32_t> temporary_owner(std::string_view nombre) {
  constexpr std::string_view cola = ".tmp";
  if (!nombre.ends_with(cola)) return std::nullopt;
  nombre.remove_suffix(cola.size());
  const auto punto = nombre.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return std::nullopt;
  std::string_view marca = nombre.substr(punto + 1);
  if (auto guion = marca.find('-'); guion != std::string_view::npos) {
    const auto resto = marca.substr(guion + 1);
    if (resto.empty() || resto.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    marca = marca.substr(0, guion);
  }
  if (marca.empty() || marca.size() > 10 || marca.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  const auto pid = std::stoull(std::string(marca));
  if (pid == 0 || pid > 0xFFFFFFFFULL) return std::nullopt;
  return static_cast<std::uint32_t>(pid);
}
}  // namespace

std::size_t remove_stale_temporaries(std::string_view carpeta) {
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return 0;
  std::vector<std::string> viejos;
  win::WIN32_FIND_DATAW d;
  const auto propio = win::GetCurrentProcessId();
  while (h->FindNextFileW(d)) {
    if (d.dwFileAttributes & (win::kFileAttributeDirectory | win::kFileAttributeReparsePoint)) continue;
    auto pid = temporary_owner(d.cFileName);
    if (pid && *pid != propio && !win::process_is_running(*pid)) viejos.push_back(d.cFileName);
  }
  std::size_t n = 0;
  for (const auto& v : viejos)
    if (win::DeleteFileW(join_path(carpeta, v)) == win::kErrorSuccess) ++n;
  return n;
}

}  // namespace lib
