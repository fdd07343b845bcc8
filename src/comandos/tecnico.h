#pragma once
// Technician mode: the technician's name and contact (tecnico.json), logo
// (tecnico-logo.png) and the data of the customer report.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/comandos.h"

namespace comandos {
class Estado;
}

namespace comandos {

inline constexpr std::string_view ARCHIVO_TECNICO = "tecnico.json";
inline constexpr std::string_view ARCHIVO_LOGO = "tecnico-logo.png";
inline constexpr std::size_t MAXIMO_NOMBRE = 120;
inline constexpr std::size_t MAXIMO_CONTACTO = 200;

struct TechnicianFile {
  std::string nombre;
  std::string contacto;
};

// Both empty when the file is missing or unreadable, is not one JSON object,
// repeats a member or has a member of another type; a missing member is empty.
TechnicianFile parse_technician_file(std::string_view texto);
// Pretty-printed, members in order, no line break after the closing brace.
std::string technician_file_text(const TechnicianFile& t);

struct TechnicianRecord {
  std::string nombre, contacto, logo, portatil;
};
TechnicianRecord read_technician_record(std::string_view carpeta_datos);
nlohmann::ordered_json to_json(const TechnicianRecord& r);

comandos::Respuesta tecnico_leer(std::string_view carpeta_datos);
comandos::Respuesta tecnico_guardar(std::string_view carpeta_datos, std::string_view nombre, std::string_view contacto);
comandos::Respuesta tecnico_logo(std::string_view carpeta_datos, std::string_view imagen);

// The customer findings of a summary's `hallazgos`: those with items, keys sorted.
nlohmann::json build_technician_summary(const nlohmann::json& hallazgos);
// {discos, fecha, hallazgos} from a summary value.
nlohmann::json customer_report_data(const nlohmann::json& resumen);
// The held summary as a JSON value, or nothing.
std::optional<nlohmann::json> held_summary_value(comandos::Estado& estado);
comandos::Respuesta tecnico_resumen(comandos::Estado& estado);

}  // namespace comandos
