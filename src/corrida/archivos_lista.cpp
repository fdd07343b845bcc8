#include "corrida/archivos_lista.h"

#include "lib/archivo_datos.h"
#include "escaneo/traza.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/errores.h"

namespace corrida {

win::CodigoError write_list_file(std::string_view ruta, std::string_view datos) {
  return lib::write_data_file(ruta, datos);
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
