#include "corrida/archivos_lista.h"

#include <algorithm>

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

std::optional<std::string> read_list_file_bounded(std::string_view ruta, std::uint64_t limite) {
  auto f = win::Archivo::CreateFileW(ruta, win::kGenericRead, win::kOpenExisting);
  if (!f) return std::nullopt;
  auto tam = f->GetFileSizeEx();
  if (!tam || *tam > limite) return std::nullopt;
  std::string texto;
  texto.resize(static_cast<std::size_t>(*tam));
  std::size_t leidos = 0;
  // The file may grow between the size and the read: never past the limit.
  while (true) {
    if (leidos == texto.size()) {
      if (texto.size() > limite) return std::nullopt;
      texto.resize(std::min<std::uint64_t>(limite + 1, texto.size() + 65'536));
    }
    auto n = f->ReadFile(texto.data() + leidos, texto.size() - leidos);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    leidos += *n;
  }
  if (leidos > limite) return std::nullopt;
  texto.resize(leidos);
  return texto;
}

bool read_json_u64(const nlohmann::json& j, std::uint64_t& out) {
  if (j.is_number_unsigned()) {
    out = j.get<std::uint64_t>();
    return true;
  }
  if (j.is_number_integer() && j.get<std::int64_t>() >= 0) {
    out = static_cast<std::uint64_t>(j.get<std::int64_t>());
    return true;
  }
  return false;
}

std::optional<std::pair<const nlohmann::json*, const nlohmann::json*>> object_or_pair(const nlohmann::json& j,
                                                                                      const char* a, const char* b) {
  if (j.is_object() && j.contains(a) && j.contains(b)) return std::pair{&j[a], &j[b]};
  if (j.is_array() && j.size() == 2) return std::pair{&j[0], &j[1]};
  return std::nullopt;
}

void trace_line(std::string_view componente, std::string_view mensaje) {
  escaneo::trazar(std::string(componente) + ": " + std::string(mensaje));
}

bool set_damaged_aside(std::string_view componente, std::string_view ruta, std::string_view motivo) {
  if (auto nuevo = lib::keep_aside(ruta)) {
    trace_line(componente,
               std::string(ruta) + " no se pudo leer (" + std::string(motivo) + "): se guardó aparte como " + *nuevo);
    return true;
  }
  trace_line(componente,
             std::string(ruta) + " no se pudo leer (" + std::string(motivo) + ") ni apartar: no se reemplaza");
  return false;
}

}  // namespace corrida
