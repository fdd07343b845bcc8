#pragma once
// Writing and reading the list files of the data folder (analisis.json,
// libre.json) through the atomic writer; a damaged file is kept aside before
// anything replaces it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "win/resultado.h"

namespace corrida {

// Creates the folder and writes the file through the atomic writer.
win::CodigoError write_list_file(std::string_view ruta, std::string_view datos);

enum class Lectura { leido, ausente, ilegible };
struct TextoLista {
  Lectura estado = Lectura::ausente;
  std::string texto;
  win::DWORD error = 0;
};
TextoLista read_list_file(std::string_view ruta);
// The whole file, or nothing when it is missing, unreadable or above `limite`
// bytes (a reader that must not load whatever size it finds).
std::optional<std::string> read_list_file_bounded(std::string_view ruta, std::uint64_t limite);

// A whole number from 0 up (an integer JSON number, never a fraction).
bool read_json_u64(const nlohmann::json& j, std::uint64_t& out);
// The two members of a record written either as an object with the keys
// `a` and `b` (other keys ignored) or as the two-element array [a, b].
std::optional<std::pair<const nlohmann::json*, const nlohmann::json*>> object_or_pair(const nlohmann::json& j,
                                                                                      const char* a, const char* b);

// "[quorvane] <componente>: <mensaje>" while QUORVANE_TRAZA is set.
void trace_line(std::string_view componente, std::string_view mensaje);

// Moves a file that exists but cannot be used out of the way and traces it;
// false when it could not be moved (the caller then must not replace it).
bool set_damaged_aside(std::string_view componente, std::string_view ruta, std::string_view motivo);

}  // namespace corrida
