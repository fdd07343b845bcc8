#pragma once
// The program's look-only command-line face: help, version, the drive list,
// the disks' health and the analysis report. It changes nothing.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "plataforma/disco.h"

namespace terminal {

inline constexpr std::string_view VERSION = QUORVANE_VERSION;  // from src/app/configuracion.h

// What the commands write to and read from. `por_defecto()` is the process's
// streams and the real producers; tests replace single members.
struct Entorno {
  std::function<void(std::string_view)> salida;   // standard output
  std::function<void(std::string_view)> errores;  // error output
  std::function<std::vector<plataforma::Disco>()> discos;
  // Writes the disks' health document to the file (health_report_json).
  std::function<void(const std::string& archivo)> salud;
  // Runs the analysis of the folders into the file; false when it could not
  // write it (it has then said so itself).
  std::function<bool(const std::vector<std::string>& carpetas, const std::string& archivo)> analisis;

  static Entorno por_defecto();
};

// The whole argument list (position 0 the executable) -> the exit code.
// Attaches to the parent's console when the streams are not usable.
int terminal_main(const std::vector<std::string>& argumentos);
// The same without the console step, on a given environment.
int run_terminal(const std::vector<std::string>& argumentos, const Entorno& entorno);

// The analysis command, on the arguments after its word: 0, 1 or 2.
int cli_analyze(const std::vector<std::string>& argumentos);
int cli_analyze(const std::vector<std::string>& argumentos, const Entorno& entorno);

// "Sin riesgo" for seguro, "Revisa antes" for revisar, "Cuidado" otherwise.
std::string risk_label_text(std::string_view riesgo);

// TEMP\quorvane-terminal-<32 hex>.json; nothing is created.
std::string make_terminal_temp_path();
// Reads the file, deletes it (also when the read failed), then parses it.
std::optional<nlohmann::json> read_temp_json(std::string_view ruta);

// The drive records as JSON objects with their keys in byte order; null when
// a record holds what JSON cannot (text that is not UTF-8).
nlohmann::json disk_to_json_value(const std::vector<plataforma::Disco>& discos);

// The terminal's JSON text: two spaces per level, keys in byte order.
std::string json_text(const nlohmann::json& valor);

}  // namespace terminal
