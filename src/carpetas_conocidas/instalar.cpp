/*
 * Checks a signed rules or known-folders document and stores it with its signature in the data
 * folder. The checks run from cheap to costly: busy state, kind, size, signature, encoding, parse
 * and version, and the first one that fails ends the call before anything is written. Each kind
 * has its own parser, which yields three versions to compare: the received, the built-in and the
 * installed one. A document that passes every check is written as two files, signature first.
 */
#include "carpetas_conocidas/instalar.h"

#include "carpetas_conocidas/catalogo.h"
#include "lib/archivo_datos.h"
#include "plataforma/archivos_atomicos.h"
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
std::optional<std::uint64_t> version_instalada(const std::string& carpeta_datos, reglas::WebKind tipo,
                                               const reglas::WebPublicKey& clave, Leer leer) {
  auto texto = reglas::load_signed_web_file(carpeta_datos, tipo, clave);
  if (!texto) return std::nullopt;
  return leer(*texto);
}

}  // namespace

comandos::Respuesta instalar_reglas_web(const std::string& carpeta_datos, unsigned analisis_en_curso,
                                        std::string_view tipo, std::string_view contenido, std::string_view firma,
                                        const reglas::WebPublicKey& clave) {
  using comandos::Respuesta;
  // This comes before the kind is looked at, so even an unknown kind gets "ocupado" while an
  // analysis runs.
  if (analisis_en_curso != 0) return Respuesta::exito("ocupado");
  reglas::WebKind clase;
  if (tipo == "reglas") clase = reglas::WebKind::rules;
  else if (tipo == "carpetas") clase = reglas::WebKind::known_folders;
  else return Respuesta::fallo("tipo desconocido");
  // Sizes are in bytes and a text exactly at its limit passes. Checking here keeps oversized input
  // away from the signature check and the parsers.
  if (contenido.size() > reglas::MAX_WEB_FILE_BYTES || firma.size() > MAX_FIRMA) {
    return Respuesta::fallo("demasiado grande");
  }
  if (!reglas::verify_web_signature(contenido, firma, clave)) return Respuesta::fallo("firma inválida");
  if (!reglas::utf8_valido(contenido)) return Respuesta::fallo("no es texto");

  // Newer than the built-in copy, and than the copy already installed, so a
  // replayed older signed file can never roll the catalogue back.
  std::uint64_t version = 0, integrada = 0;
  std::optional<std::uint64_t> instalada;
  if (clase == reglas::WebKind::rules) {
    auto doc = reglas::parse_rules_file(contenido);
    // A signed document that does not parse, or has too many rules, answers "igual" and not an
    // error; the installed pair stays as it is.
    if (!doc || doc.valor->cantidad() > reglas::MAX_WEB_RULES) return Respuesta::exito("igual");
    version = doc.valor->version;
    integrada = reglas::parse_built_in_rules().version;
    instalada =
        version_instalada(carpeta_datos, clase, clave, [](const std::string& t) -> std::optional<std::uint64_t> {
          auto d = reglas::parse_rules_file(t);
          if (!d) return std::nullopt;
          return d.valor->version;
        });
  } else {
    auto doc = parse_known_folders(contenido);
    if (!doc) return Respuesta::exito("igual");
    version = doc->version;
    integrada = parse_built_in_known_folders().version;
    instalada =
        version_instalada(carpeta_datos, clase, clave, [](const std::string& t) -> std::optional<std::uint64_t> {
          auto d = parse_known_folders(t);
          if (!d) return std::nullopt;
          return d->version;
        });
  }
  // With built-in 7 and installed 9, version 9 answers "igual" and 10 goes on. With no usable
  // installed pair, 8 is enough.
  if (version <= integrada || (instalada && version <= *instalada)) return Respuesta::exito("igual");

  if (auto e = lib::create_data_folder(carpeta_datos); e != win::kErrorSuccess) {
    return Respuesta::fallo(win::format_os_error(e));
  }
  const std::string documento(reglas::web_file_name(clase));
  // If the second write fails, the new signature lies beside the older document until a later
  // install replaces both.
  if (auto e = plataforma::write_file_atomically(carpeta_datos, documento + ".sig", reglas::recortar(firma));
      e != win::kErrorSuccess) {
    return Respuesta::fallo(win::format_os_error(e));
  }
  if (auto e = plataforma::write_file_atomically(carpeta_datos, documento, contenido); e != win::kErrorSuccess) {
    return Respuesta::fallo(win::format_os_error(e));
  }
  return Respuesta::exito("instalada");
}

}  // namespace carpetas_conocidas
