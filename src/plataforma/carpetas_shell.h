#pragma once
// The user's shell folders as Explorer records them in the registry store,
// and the text of registry values.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/registro.h"

namespace plataforma {

struct UserShellFolder {
  std::string valor;    // registry value name
  std::string espanol;  // display names
  std::string ingles;
  std::string ruta;  // as found, letter case as stored
};

// Desktop, Documents, Pictures, Videos, Music and Downloads from "User Shell
// Folders" (a missing value: %USERPROFILE%\<English name>); at most six, no
// duplicates, only folders that exist.
std::vector<UserShellFolder> user_shell_folders();

// %NAME% replaced by the variable's value; unset names and a lone "%" stay.
std::string expand_percent_variables(std::string_view texto);

// A REG_SZ or REG_EXPAND_SZ value as UTF-8 (placeholders left as they are,
// text up to the first NUL, unpaired surrogates as U+FFFD); nothing for a
// missing value, a failed read or another type.
std::optional<std::string> read_registry_text(const win::HKEY& clave, std::string_view nombre);

}  // namespace plataforma
