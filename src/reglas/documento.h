#pragma once
// The rule document (`Reglas`) and its records, and the reader that turns a
// document's text into them. The built-in document is compiled in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "escaneo/tipos.h"

namespace reglas {

// The catalogue's records are the walk's own (escaneo/tipos.h).
using escaneo::DIAS_MIN_CARPETA;
using escaneo::ReglaArchivo;
using escaneo::ReglaCarpeta;
using escaneo::Reglas;
using escaneo::ReglaUbicacion;
using escaneo::RuleTexts;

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
