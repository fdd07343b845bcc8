#pragma once
// Writing and reading the list files of the data folder (analisis.json,
// libre.json): a temporary sibling named from one process-wide counter, then
// a rename; a damaged file is kept aside before anything replaces it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/resultado.h"

namespace corrida {

// Takes the next number of the process-wide temporary-name counter.
std::uint64_t temp_name_counter();

// "C:\d\libre.json" -> "C:\d\libre.<pid>-<n>.tmp".
std::string temporary_sibling(std::string_view ruta);

// Creates the folder, writes the temporary sibling, flushes and renames it
// over the file; the temporary file is removed when that fails.
win::CodigoError write_list_file(std::string_view ruta, std::string_view datos);

enum class Lectura { leido, ausente, ilegible };
struct TextoLista {
  Lectura estado = Lectura::ausente;
  std::string texto;
  win::DWORD error = 0;
};
TextoLista read_list_file(std::string_view ruta);

// "[quorvane] <componente>: <mensaje>" while QUORVANE_TRAZA is set.
void trace_line(std::string_view componente, std::string_view mensaje);

// Moves a file that exists but cannot be used out of the way and traces it;
// false when it could not be moved (the caller then must not replace it).
bool set_damaged_aside(std::string_view componente, std::string_view ruta, std::string_view motivo);

}  // namespace corrida
