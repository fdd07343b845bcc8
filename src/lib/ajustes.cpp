/*
 * Reads, checks and writes the settings record, a JSON file in the data folder, and applies the
 * machine-wide policy on top of it. The CAMPOS table ties each JSON name to a member of Ajustes,
 * and both reading and writing go through it. Loading always yields usable settings: a file that
 * is missing or refused gives the defaults. Saving goes through an atomic write under one mutex
 * and sets a damaged old file aside first. The policy can only force solo_mirar on, so callers
 * that loaded under it should save through save_settings_under_policy.
 */
#include "lib/ajustes.h"

#include <array>
#include <cctype>
#include <mutex>

#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "lib/traza.h"
#include "plataforma/archivos_atomicos.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "lib/ascii.h"

namespace lib {
namespace {

using nlohmann::json;

// One entry per field, in the order of the file.
struct Campo {
  std::string_view nombre;
  enum Tipo { booleano, texto, lista, numero } tipo;
  // Just the member pointer that matches tipo is set; the other three stay null, so tipo must be
  // checked before one is used.
  bool Ajustes::*b = nullptr;
  std::string Ajustes::*t = nullptr;
  std::vector<std::string> Ajustes::*l = nullptr;
  std::uint32_t Ajustes::*n = nullptr;
};

constexpr Campo B(std::string_view k, bool Ajustes::*m) { return {k, Campo::booleano, m, nullptr, nullptr, nullptr}; }
constexpr Campo T(std::string_view k, std::string Ajustes::*m) {
  return {k, Campo::texto, nullptr, m, nullptr, nullptr};
}
constexpr Campo L(std::string_view k, std::vector<std::string> Ajustes::*m) {
  return {k, Campo::lista, nullptr, nullptr, m, nullptr};
}
constexpr Campo N(std::string_view k, std::uint32_t Ajustes::*m) {
  return {k, Campo::numero, nullptr, nullptr, nullptr, m};
}

// The order is part of the format: a record may also be an array whose values are matched to these
// entries by position. Inserting or moving an entry would shift the meaning of such arrays, while
// one added at the end leaves them valid. The count also appears in the message for an array that
// is too long.
const std::array<Campo, 21> CAMPOS = {
    B("solo_mirar", &Ajustes::solo_mirar),
    T("programado", &Ajustes::programado),
    T("hora", &Ajustes::hora),
    N("aviso_libre_pct", &Ajustes::aviso_libre_pct),
    N("aviso_crece_gb", &Ajustes::aviso_crece_gb),
    B("limpieza_auto", &Ajustes::limpieza_auto),
    L("limpieza_auto_reglas", &Ajustes::limpieza_auto_reglas),
    L("seleccion", &Ajustes::seleccion),
    L("excluidas", &Ajustes::excluidas),
    L("apagados", &Ajustes::apagados),
    B("clic_derecho", &Ajustes::clic_derecho),
    T("idioma", &Ajustes::idioma),
    B("guia_vista", &Ajustes::guia_vista),
    B("anclar_visto", &Ajustes::anclar_visto),
    B("rapido", &Ajustes::rapido),
    B("rapido_elegido", &Ajustes::rapido_elegido),
    N("repetidos_mb", &Ajustes::repetidos_mb),
    L("ignorar", &Ajustes::ignorar),
    L("limpiar_semanal", &Ajustes::limpiar_semanal),
    B("bandeja", &Ajustes::bandeja),
    B("bandeja_aviso_visto", &Ajustes::bandeja_aviso_visto),
};

const Campo* find_field(std::string_view clave) {
  for (const auto& c : CAMPOS)
    if (c.nombre == clave) return &c;
  return nullptr;
}

// Puts one value into its field; false when its JSON type is not the field's.
bool assign_field(Ajustes& a, const Campo& c, const json& v) {
  switch (c.tipo) {
    case Campo::booleano:
      if (!v.is_boolean()) return false;
      a.*c.b = v.get<bool>();
      return true;
    case Campo::texto:
      if (!v.is_string()) return false;
      a.*c.t = v.get<std::string>();
      return true;
    case Campo::lista: {
      if (!v.is_array()) return false;
      // Built apart and moved in at the end, so a list with one element that is not text leaves
      // the field as it was.
      std::vector<std::string> l;
      l.reserve(v.size());
      for (const auto& e : v) {
        if (!e.is_string()) return false;
        l.push_back(e.get<std::string>());
      }
      a.*c.l = std::move(l);
      return true;
    }
    case Campo::numero:
      // Integers only: 5.5 and 1e2 parse as floating point and are refused.
      if (v.is_number_unsigned()) {
        auto x = v.get<std::uint64_t>();
        // The field holds 32 bits: 4294967295 is the largest value taken, and 4294967296 is
        // refused rather than wrapped to 0.
        if (x > 0xFFFFFFFFull) return false;
        a.*c.n = static_cast<std::uint32_t>(x);
        return true;
      }
      // Negative numbers also get this far, and any but zero falls through to the refusal below.
      if (v.is_number_integer() && v.get<std::int64_t>() == 0) {  // "-0"
        a.*c.n = 0;
        return true;
      }
      return false;
  }
  return false;
}

json field_value(const Ajustes& a, const Campo& c) {
  switch (c.tipo) {
    case Campo::booleano:
      return a.*c.b;
    case Campo::texto:
      return a.*c.t;
    case Campo::lista:
      return a.*c.l;
    case Campo::numero:
      return a.*c.n;
  }
  return nullptr;
}

void set_error(std::string* error, std::string texto) {
  if (error) *error = std::move(texto);
}

// Serialises saves of this process: the damaged-file check and the write go together.
std::mutex mutex_guardado;

std::string settings_path(std::string_view carpeta) { return join_path(carpeta, ARCHIVO_AJUSTES); }

// The file's bytes; one past the limit is ERROR_FILE_TOO_LARGE without being
// read whole (a settings record is a few hundred bytes).
win::Resultado<std::string> read_settings_bytes(std::string_view ruta) {
  auto archivo = win::Archivo::CreateFileW(ruta, win::kGenericRead, win::kOpenExisting);
  if (!archivo) return win::Resultado<std::string>::fallo(archivo.error());
  auto tam = archivo->GetFileSizeEx();
  if (!tam) return win::Resultado<std::string>::fallo(tam.error());
  // A file of exactly the limit is still read.
  if (*tam > MAX_BYTES_AJUSTES) return win::Resultado<std::string>::fallo(win::kErrorFileTooLarge);
  archivo->close();
  return win::read_file_bytes(ruta);
}

}  // namespace

// Only the first two letters count, in any case: "pt-BR" gives "pt", while "ko-KR", a single
// letter or no locale gives "en".
std::string language_from_locale(std::optional<std::string_view> locale) {
  if (!locale || locale->size() < 2) return "en";
  const std::string dos = ascii_lower(locale->substr(0, 2));
  static constexpr std::array<std::string_view, 8> idiomas = {"es", "en", "pt", "fr", "de", "it", "ja", "zh"};
  for (auto i : idiomas)
    if (i == dos) return dos;
  return "en";
}

Ajustes default_settings() {
  Ajustes a;
  auto locale = win::GetUserDefaultLocaleName();
  // The one default set here from the machine; the others are the initial values of Ajustes.
  a.idioma = language_from_locale(locale ? std::optional<std::string_view>(*locale) : std::nullopt);
  return a;
}

// Starts from the defaults, so a field the record leaves out keeps its default. Unknown names are
// skipped, but one known field of the wrong type refuses the whole record.
std::optional<Ajustes> read_settings_value(const json& valor, std::string* error) {
  Ajustes a = default_settings();
  if (valor.is_object()) {
    for (const auto& [clave, v] : valor.items()) {
      const Campo* c = find_field(clave);
      if (!c) continue;
      if (!assign_field(a, *c, v)) {
        set_error(error, "wrong type for " + clave);
        return std::nullopt;
      }
    }
    return a;
  }
  // Values by position: [true, "x"] sets solo_mirar and programado and leaves the other fields at
  // their defaults.
  if (valor.is_array()) {
    if (valor.size() > CAMPOS.size()) {
      set_error(error, "more than 21 values");
      return std::nullopt;
    }
    for (std::size_t i = 0; i < valor.size(); ++i) {
      if (!assign_field(a, CAMPOS[i], valor[i])) {
        set_error(error, "wrong type for " + std::string(CAMPOS[i].nombre));
        return std::nullopt;
      }
    }
    return a;
  }
  set_error(error, "not an object");
  return std::nullopt;
}

std::optional<Ajustes> read_settings_record(std::string_view texto, std::string* error) {
  auto valor = parse_json_strict(
      texto, [](std::size_t nivel, std::string_view clave) { return nivel == 1 && find_field(clave); }, error);
  if (!valor) return std::nullopt;
  return read_settings_value(*valor, error);
}

Ajustes load_settings_file(std::string_view carpeta_datos) {
  Ajustes a;
  auto ruta = settings_path(carpeta_datos);
  auto bytes = read_settings_bytes(ruta);
  std::string motivo;
  std::optional<Ajustes> leido;
  if (bytes) {
    leido = read_settings_record(*bytes, &motivo);
    if (!leido) trace("ajustes", ruta + " no se pudo leer (" + motivo + "): se usan los valores por defecto");
  } else if (bytes.error() != win::kErrorFileNotFound && bytes.error() != win::kErrorPathNotFound) {
    trace("ajustes", ruta + " no se pudo abrir: " + win::format_os_error(bytes.error()));
  }
  a = leido ? std::move(*leido) : default_settings();
  // Until rapido_elegido is set, a stored false in rapido does not count: rapido loads as true.
  if (!a.rapido_elegido) a.rapido = true;
  return a;
}

std::string program_data_dir() {
  auto pd = win::SHGetKnownFolderPath("ProgramData");
  // Accepts a drive letter with colon and backslash, or a path that starts with two backslashes.
  // Anything else, such as "D:datos", gives way to the fixed folder.
  auto absoluta = [](const std::string& p) {
    return (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '\\') ||
           p.rfind("\\\\", 0) == 0;
  };
  return join_path(pd && absoluta(*pd) ? *pd : std::string("C:\\ProgramData"), "Quorvane");
}

// True only when the file can be read, parses and states a boolean true; every failure means no
// policy.
bool read_policy(std::string_view carpeta) {
  auto bytes = win::read_file_bytes(join_path(carpeta, ARCHIVO_POLITICA));
  if (!bytes) return false;
  std::string_view texto(*bytes);
  while (starts_with_bom(texto)) texto.remove_prefix(3);
  auto valor = parse_json_strict(
      texto, [](std::size_t nivel, std::string_view clave) { return nivel == 1 && clave == "solo_mirar"; });
  if (!valor) return false;
  if (valor->is_object()) {
    auto it = valor->find("solo_mirar");
    return it != valor->end() && it->is_boolean() && it->get<bool>();
  }
  if (valor->is_array()) {
    if (valor->empty()) return false;
    // The array form must hold exactly one value: [true] turns the policy on, [true, false] does
    // not.
    return valor->size() == 1 && (*valor)[0].is_boolean() && (*valor)[0].get<bool>();
  }
  return false;
}

Ajustes load_settings_and_policy(std::string_view carpeta_datos) {
  return load_settings_and_policy(carpeta_datos, program_data_dir());
}

Ajustes load_settings_and_policy(std::string_view carpeta_datos, std::string_view carpeta_politica) {
  Ajustes a = load_settings_file(carpeta_datos);
  // A policy of false changes nothing, so the user's own look-only choice stands.
  if (read_policy(carpeta_politica)) a.solo_mirar = true;
  return a;
}

nlohmann::ordered_json settings_to_json(const Ajustes& a) {
  nlohmann::ordered_json o = nlohmann::ordered_json::object();
  // ordered_json keeps insertion order, so the output follows CAMPOS.
  for (const auto& c : CAMPOS) o[std::string(c.nombre)] = field_value(a, c);
  return o;
}

std::string format_settings_file(const Ajustes& a) {
  // Text that is not valid UTF-8 is written with replacement characters; the library's default
  // handler would throw instead.
  return settings_to_json(a).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string serialize_settings(const Ajustes& a) {
  return settings_to_json(a).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

win::CodigoError save_settings_file(std::string_view carpeta_datos, const Ajustes& ajustes) {
  std::lock_guard<std::mutex> g(mutex_guardado);
  create_data_folder(carpeta_datos);
  auto ruta = settings_path(carpeta_datos);
  const std::string texto = format_settings_file(ajustes);
  // The new text is written before the old file is looked at: a save that
  // cannot write never moves the old file aside. A file that exists but does
  // not read as settings is kept, never replaced.
  auto escribir = [&](win::Archivo& a) -> win::CodigoError {
    if (auto e = a.write_all(texto); e != win::kErrorSuccess) return e;
    auto viejo = read_settings_bytes(ruta);
    // Set aside when the old file opens but does not parse, or when it fails to read for a reason
    // other than being absent, such as being too large.
    bool apartar = viejo ? !read_settings_record(*viejo).has_value()
                         : viejo.error() != win::kErrorFileNotFound && viejo.error() != win::kErrorPathNotFound;
    if (!apartar) return win::kErrorSuccess;
    auto nuevo = keep_aside(ruta);
    if (!nuevo) {
      trace("ajustes", ruta + " está dañado y no se pudo apartar: no se reemplaza");
      // The error makes the save fail, so the damaged file stays where it is.
      return win::kErrorAccessDenied;
    }
    trace("ajustes", ruta + " estaba dañado: se guardó aparte como " + *nuevo);
    return win::kErrorSuccess;
  };
  if (auto e = plataforma::write_file_atomically_with(carpeta_datos, ARCHIVO_AJUSTES, escribir);
      e != win::kErrorSuccess) {
    trace("ajustes", "no se pudo guardar " + ruta + ": " + win::format_os_error(e));
    return e;
  }
  return win::kErrorSuccess;
}

win::CodigoError save_settings_under_policy(std::string_view carpeta_datos, const Ajustes& ajustes,
                                            bool politica_activa) {
  if (!politica_activa) return save_settings_file(carpeta_datos, ajustes);
  Ajustes copia = ajustes;
  // Under the policy the caller's solo_mirar may be true only because it was forced. The stored
  // value is read back and kept: with false on disk, changing the hour saves the new hour and
  // still false, so the user's choice returns once the policy is gone.
  copia.solo_mirar = load_settings_file(carpeta_datos).solo_mirar;
  return save_settings_file(carpeta_datos, copia);
}

}  // namespace lib
