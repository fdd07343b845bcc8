#pragma once
// The rule document (`Reglas`) and its records, and the reader that turns a
// document's text into them. The built-in document is compiled in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reglas {

// The texts block every rule carries, flattened beside the rule's own keys.
struct RuleTexts {
  std::string titulo;
  std::string explicacion;
  std::optional<std::string> nota_nube;
  std::string riesgo;
  std::string accion;
  std::string grupo;
  std::string detalle;
  std::optional<std::string> titulo_en;
  std::optional<std::string> explicacion_en;
  std::optional<std::string> detalle_en;
  std::optional<std::string> nota_nube_en;
  bool operator==(const RuleTexts&) const = default;
};

inline constexpr std::uint64_t DIAS_MIN_CARPETA = 14;

struct ReglaCarpeta {
  std::string id;
  std::vector<std::string> nombres;
  std::vector<std::string> requiere_hermano;
  std::vector<std::string> requiere_dentro;
  std::uint64_t dias_min = DIAS_MIN_CARPETA;
  std::uint64_t bytes_min = 0;
  RuleTexts textos;
  bool operator==(const ReglaCarpeta&) const = default;
};

struct ReglaArchivo {
  std::string id;
  std::vector<std::string> extensiones;
  std::vector<std::string> nombres;
  bool todas = false;
  std::optional<std::string> carpeta_padre;
  std::optional<std::string> solo_en;
  std::uint64_t dias_min = 0;
  std::uint64_t bytes_min = 0;
  std::optional<std::string> so;
  RuleTexts textos;
  // Filled by loading: `solo_en` expanded, lower case, one trailing "\".
  std::optional<std::string> prefijo_solo_en;
  bool operator==(const ReglaArchivo&) const = default;
};

struct ReglaUbicacion {
  std::string id;
  std::vector<std::string> rutas;
  std::string modo;
  std::uint64_t dias_min = 0;
  std::uint64_t bytes_min = 0;
  std::optional<std::string> so;
  RuleTexts textos;
  bool operator==(const ReglaUbicacion&) const = default;
};

struct Reglas {
  std::uint64_t version = 0;
  std::vector<ReglaCarpeta> carpetas;
  std::vector<ReglaArchivo> archivos;
  std::vector<ReglaUbicacion> ubicaciones;
  // The user's ignored folders; filled by loading, never read from a document.
  std::vector<std::string> ignorar;
  bool operator==(const Reglas&) const = default;

  std::size_t cantidad() const { return carpetas.size() + archivos.size() + ubicaciones.size(); }
};

template <class T>
struct Lectura {
  std::optional<T> valor;
  std::string error;  // empty when valor is there
  explicit operator bool() const { return valor.has_value(); }
};

// Reads a whole document. Any fault rejects all of it; ids repeated within or
// across the three lists are a fault too (every user of a catalogue takes them
// as unique).
Lectura<Reglas> parse_rules_file(std::string_view texto);

// The built-in document, as compiled into the program.
std::string_view built_in_rules_text();

}  // namespace reglas
