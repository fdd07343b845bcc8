#pragma once
// The user's settings (ajustes.json in the data folder) and the machine policy
// (politica.json in ProgramData\Quorvane), read and written here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/resultado.h"

namespace lib {

inline constexpr std::string_view ARCHIVO_AJUSTES = "ajustes.json";
// A settings file past this size is damaged: it is not read, and a save keeps it aside.
inline constexpr std::uint64_t MAX_BYTES_AJUSTES = 4u << 20;
inline constexpr std::string_view ARCHIVO_POLITICA = "politica.json";

// The settings record; fields in the order of the file and of the page's JSON.
struct Ajustes {
  bool solo_mirar = false;
  std::string programado = "nunca";
  std::string hora = "13:00";
  std::uint32_t aviso_libre_pct = 10;
  std::uint32_t aviso_crece_gb = 5;
  bool limpieza_auto = false;
  std::vector<std::string> limpieza_auto_reglas{"temp_usuario", "informes_errores", "descargas_incompletas",
                                                "volcados"};
  std::vector<std::string> seleccion;
  std::vector<std::string> excluidas;
  std::vector<std::string> apagados{"fotos_parecidas"};
  bool clic_derecho = false;
  std::string idioma = "en";  // default_settings() takes it from the locale
  bool guia_vista = false;
  bool anclar_visto = false;
  bool rapido = true;
  bool rapido_elegido = false;
  std::uint32_t repetidos_mb = 20;
  std::vector<std::string> ignorar;
  std::vector<std::string> limpiar_semanal;
  bool bandeja = false;
  bool bandeja_aviso_visto = false;

  bool operator==(const Ajustes&) const = default;
};

struct Politica {
  bool solo_mirar = false;
};

// The defaults, the language taken from the user's locale right now.
Ajustes default_settings();
// "es-AR" -> "es", "zh-Hant-TW" -> "zh", "ca-ES" / nothing -> "en".
std::string language_from_locale(std::optional<std::string_view> locale);

// One record from JSON text: an object (or the array form), only blanks after
// it, no byte-order mark; a field given twice or of the wrong type fails the
// whole record; absent fields take the defaults. No `rapido` adjustment.
// On failure *error (when given) says why, for traces and argument errors.
std::optional<Ajustes> read_settings_record(std::string_view texto, std::string* error = nullptr);
// The same rules over an already parsed value (the page's `nuevos`); repeated
// keys are the parser's business there.
std::optional<Ajustes> read_settings_value(const nlohmann::json& valor, std::string* error = nullptr);

// ajustes.json of the folder, or the defaults; then `rapido` is switched on
// unless `rapido_elegido`. Never fails, never writes. A file that exists but
// cannot be read or parsed is traced and left where it is; the next save
// keeps it aside before replacing it.
Ajustes load_settings_file(std::string_view carpeta_datos);

// ProgramData\Quorvane (C:\ProgramData\Quorvane when the known folder fails).
std::string program_data_dir();
// politica.json of the folder: its `solo_mirar`, false for anything unusable.
bool read_policy(std::string_view carpeta);

// The settings to use: the file's record, look-only forced when the policy says so.
Ajustes load_settings_and_policy(std::string_view carpeta_datos);
// The same with the policy read from another folder (tests, tools).
Ajustes load_settings_and_policy(std::string_view carpeta_datos, std::string_view carpeta_politica);

// Writes ajustes.json (the pretty form) through the atomic writer. Writes of one process are serialised. An
// existing file that does not read as settings is first kept aside as
// "ajustes.bak-<secs>"; when that fails nothing is replaced. Answers
// ERROR_SUCCESS or the code of the step that failed.
win::CodigoError save_settings_file(std::string_view carpeta_datos, const Ajustes& ajustes);

// For every writer while the policy may be on: when `politica_activa`, the
// file keeps the look-only value it holds now instead of the record's.
win::CodigoError save_settings_under_policy(std::string_view carpeta_datos, const Ajustes& ajustes,
                                            bool politica_activa);

// The file's pretty form (two-space indent, no final line break).
std::string format_settings_file(const Ajustes& ajustes);
// The page's compact form (obtener_ajustes, guardar_ajustes).
std::string serialize_settings(const Ajustes& ajustes);
nlohmann::ordered_json settings_to_json(const Ajustes& ajustes);

}  // namespace lib
