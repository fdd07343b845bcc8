#include "carpetas_conocidas/instalar.h"

#include "carpetas_conocidas/catalogo.h"
#include "reglas/carga.h"
#include "reglas/texto.h"
#include "reglas/web.h"
#include "win/archivos.h"
#include "win/entorno.h"

namespace carpetas_conocidas {
namespace {

constexpr std::size_t MAX_FIRMA = 200;

// Version of the pair already installed, when it still verifies and parses.
template <class Leer>
std::optional<std::uint64_t> version_instalada(const std::string& carpeta_datos, reglas::WebKind tipo, Leer leer) {
  auto texto = reglas::load_signed_web_file(carpeta_datos, tipo);
  if (!texto) return std::nullopt;
  return leer(*texto);
}

}  // namespace

std::string temporary_name_for(const std::string& destino) {
  const std::size_t barra = destino.find_last_of("\\/");
  const std::size_t inicio_nombre = barra == std::string::npos ? 0 : barra + 1;
  std::size_t punto = destino.rfind('.');
  if (punto == std::string::npos || punto < inicio_nombre) punto = destino.size();
  return destino.substr(0, punto) + ".tmp" + std::to_string(win::GetCurrentProcessId());
}

win::CodigoError write_via_temp_file(const std::string& destino, std::string_view bytes) {
  const std::string temporal = temporary_name_for(destino);
  auto fallo = [&](win::CodigoError e) {
    win::DeleteFileW(temporal);
    return e;
  };
  auto archivo = win::Archivo::CreateFileW(temporal, win::kGenericWrite, win::kCreateAlways);
  if (!archivo) return fallo(archivo.error());
  if (auto e = archivo->write_all(bytes); e != win::kErrorSuccess) return fallo(e);
  // Flushed before the rename, so a crash never leaves a renamed empty file.
  if (auto e = archivo->FlushFileBuffers(); e != win::kErrorSuccess) return fallo(e);
  if (auto e = archivo->close(); e != win::kErrorSuccess) return fallo(e);
  if (auto e = win::MoveFileExW(temporal, destino, win::kMovefileReplaceExisting); e != win::kErrorSuccess) {
    return fallo(e);
  }
  return win::kErrorSuccess;
}

reglas::Respuesta instalar_reglas_web(const std::string& carpeta_datos, unsigned analisis_en_curso,
                                      std::string_view tipo, std::string_view contenido, std::string_view firma) {
  using reglas::Respuesta;
  if (analisis_en_curso != 0) return Respuesta::ok("ocupado");
  reglas::WebKind clase;
  if (tipo == "reglas") clase = reglas::WebKind::rules;
  else if (tipo == "carpetas") clase = reglas::WebKind::known_folders;
  else return Respuesta::fallo("tipo desconocido");
  if (contenido.size() > reglas::MAX_WEB_FILE_BYTES || firma.size() > MAX_FIRMA) {
    return Respuesta::fallo("demasiado grande");
  }
  if (!reglas::verify_web_signature(contenido, firma)) return Respuesta::fallo("firma inválida");
  if (!reglas::utf8_valido(contenido)) return Respuesta::fallo("no es texto");

  // Newer than the built-in copy, and than the copy already installed, so a
  // replayed older signed file can never roll the catalogue back.
  std::uint64_t version = 0, integrada = 0;
  std::optional<std::uint64_t> instalada;
  if (clase == reglas::WebKind::rules) {
    auto doc = reglas::parse_rules_file(contenido);
    if (!doc || doc.valor->cantidad() > reglas::MAX_WEB_RULES) return Respuesta::ok("igual");
    version = doc.valor->version;
    integrada = reglas::parse_built_in_rules().version;
    instalada = version_instalada(carpeta_datos, clase, [](const std::string& t) -> std::optional<std::uint64_t> {
      auto d = reglas::parse_rules_file(t);
      if (!d) return std::nullopt;
      return d.valor->version;
    });
  } else {
    auto doc = parse_known_folders(contenido);
    if (!doc) return Respuesta::ok("igual");
    version = doc->version;
    integrada = parse_built_in_known_folders().version;
    instalada = version_instalada(carpeta_datos, clase, [](const std::string& t) -> std::optional<std::uint64_t> {
      auto d = parse_known_folders(t);
      if (!d) return std::nullopt;
      return d->version;
    });
  }
  if (version <= integrada || (instalada && version <= *instalada)) return Respuesta::ok("igual");

  if (auto e = win::create_directory_all(carpeta_datos); e != win::kErrorSuccess) {
    return Respuesta::fallo(win::format_os_error(e));
  }
  const std::string documento = reglas::unir_ruta(carpeta_datos, reglas::web_file_name(clase));
  if (auto e = write_via_temp_file(documento + ".sig", reglas::recortar(firma)); e != win::kErrorSuccess) {
    return Respuesta::fallo(win::format_os_error(e));
  }
  if (auto e = write_via_temp_file(documento, contenido); e != win::kErrorSuccess) {
    return Respuesta::fallo(win::format_os_error(e));
  }
  return Respuesta::ok("instalada");
}

}  // namespace carpetas_conocidas
