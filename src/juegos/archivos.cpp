/*
 * Wraps file, folder and registry access for the store scanners, turning failures into an empty
 * optional or false. Callers can thus skip one bad item and go on with the rest.
 */
#include "juegos/archivos.h"

#include "plataforma/registro_acceso.h"
#include "win/archivos.h"
#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace juegos {

std::optional<std::string> read_utf8_file(std::string_view ruta, std::uint64_t tope) {
  auto info = win::GetFileInformation(ruta, true);
  // The size is checked before reading, so that an oversized file is not loaded into memory.
  if (!info || (info->atributos & win::kFileAttributeDirectory) || info->tam > tope) return std::nullopt;
  auto datos = win::read_file_bytes(ruta);
  // The size is checked again because the file may have grown since. Text that the lossy
  // conversion would alter is not valid UTF-8.
  if (!datos || datos->size() > tope || win::utf8_lossy(*datos) != *datos) return std::nullopt;
  return std::move(*datos);
}

bool each_entry(std::string_view carpeta, const std::function<void(const std::string&, bool)>& hacer) {
  auto h = win::FindFirstFileExW(carpeta, win::DatosListado::tamanos);
  if (!h) return false;
  win::WIN32_FIND_DATAW e;
  while (h->FindNextFileW(e))
    if (e.cFileName != "." && e.cFileName != "..")
      hacer(e.cFileName, e.dwFileAttributes & win::kFileAttributeDirectory);
  return true;
}

bool is_regular_file(std::string_view ruta) {
  auto info = win::GetFileInformation(ruta, true);
  return info && !(info->atributos & win::kFileAttributeDirectory);
}

bool is_absolute(std::string_view r) {
  if (win::is_drive_absolute(r)) return true;
  // This form also lets network paths through; a caller that wants local folders must exclude them
  // itself.
  return r.size() >= 2 && r[0] == '\\' && r[1] == '\\';
}

std::optional<std::string> registry_text(const win::HKEY& clave, std::string_view valor) {
  auto v = plataforma::read_registry_string(clave, valor);
  if (!v) return std::nullopt;
  return plataforma::registry_value_text(*v);
}

}  // namespace juegos
