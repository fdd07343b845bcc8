#pragma once
// How this copy is installed and what machine it runs on: instalado_para_todos,
// version_portatil (portable_folder_text) and equipo_info.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/comandos.h"
#include "win/registro.h"

namespace comandos {

// Control characters (U+0000 to U+001F, U+007F to U+009F) removed, the first
// `maximo` code points kept, then Unicode white space trimmed at both ends.
std::string clean_short_text(std::string_view texto, std::size_t maximo);

// The executable lies under ProgramFiles, ProgramW6432 or ProgramFiles(x86)
// (a plain lower-cased prefix test against each value with one "\" at its end).
bool installed_for_all_users(const std::optional<std::string>& ejecutable);
bool instalado_para_todos();

// The portable data folder as text, or empty.
std::string portable_folder_text();

// A string value of the registry (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) as text,
// invalid UTF-16 as U+FFFD and trailing NULs dropped; nothing for other types.
std::optional<std::string> registry_text(const win::ValorRegistro& valor);

// An unsigned 32-bit decimal with an optional leading "+"; nothing otherwise.
std::optional<std::uint32_t> parse_build_number(std::string_view texto);

// equipo_info: {nombre, sistema}.
struct MachineInfo {
  std::string nombre;
  std::string sistema;
};
MachineInfo machine_info();
comandos::Respuesta equipo_info();

}  // namespace comandos
