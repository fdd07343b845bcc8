#include "corrida/archivos_lista.h"

#include <atomic>

#include "lib/archivo_datos.h"
#include "escaneo/traza.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/errores.h"

namespace corrida {

namespace {
std::atomic<std::uint64_t> contador{0};
}

std::uint64_t temp_name_counter() { return contador.fetch_add(1); }

std::string temporary_sibling(std::string_view ruta) {
  const auto barra = ruta.rfind('\\');
  const auto inicio_nombre = barra == std::string_view::npos ? 0 : barra + 1;
  auto punto = ruta.rfind('.');
  if (punto == std::string_view::npos || punto < inicio_nombre) punto = ruta.size();
  return std::string(ruta.substr(0, punto)) + "." + std::to_string(win::GetCurrentProcessId()) + "-" +
         std::to_string(temp_name_counter()) + ".tmp";
}

win::CodigoError write_list_file(std::string_view ruta, std::string_view datos) {
  if (auto carpeta = lib::parent_folder(ruta)) win::create_directory_all(*carpeta);
  return lib::write_via_temporary(temporary_sibling(ruta), ruta, datos);
}

TextoLista read_list_file(std::string_view ruta) {
  TextoLista t;
  auto bytes = win::read_file_bytes(ruta);
  if (bytes) {
    t.estado = Lectura::leido;
    t.texto = std::move(*bytes);
  } else if (bytes.error() == win::kErrorFileNotFound || bytes.error() == win::kErrorPathNotFound) {
    t.estado = Lectura::ausente;
  } else {
    t.estado = Lectura::ilegible;
    t.error = bytes.error();
  }
  return t;
}

void trace_line(std::string_view componente, std::string_view mensaje) {
  escaneo::trazar(std::string(componente) + ": " + std::string(mensaje));
}

bool set_damaged_aside(std::string_view componente, std::string_view ruta, std::string_view motivo) {
  if (auto nuevo = lib::keep_aside(ruta)) {
    trace_line(componente, std::string(ruta) + " no se pudo leer (" + std::string(motivo) +
                               "): se guardó aparte como " + *nuevo);
    return true;
  }
  trace_line(componente, std::string(ruta) + " no se pudo leer (" + std::string(motivo) +
                             ") ni apartar: no se reemplaza");
  return false;
}

}  // namespace corrida
