#pragma once
// The one rule that says whether a path belongs to Windows, to installed
// programs, to boot and recovery, to a profile root, to the user's known
// folders or to a cloud sync root; every operation that deletes, moves,
// archives, links or recycles asks it first. Plus small path helpers.
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/texto.h"  // the rule compares in its Unicode lower case

namespace plataforma {

// Trimmed, "\" separators, "\\?\" and "\\.\" dropped ("\\?\UNC\" -> "\\"),
// short names ("~") expanded when the path exists, trailing dots and blanks of
// each part dropped, Unicode lower case.
std::string normalize_slashes(std::string_view ruta);

// true: protected. Never fails.
bool is_protected_system_path(std::string_view ruta);

// SystemDrive in ASCII upper case, or "C:".
std::string system_drive();

// The path is the folder or lies below it (case-insensitive; trailing
// separators ignored; "/" is not turned into "\").
bool path_is_within(std::string_view ruta, std::string_view carpeta);

// The form NTFS compares names in: each UTF-16 unit of the basic plane
// through its simple upper-case mapping (so U+212A KELVIN SIGN stays itself
// while "k" becomes "K"); other code points and invalid bytes as they are.
std::string ntfs_upper(std::string_view texto);

// The rule reads the user's shell folders (`carpetas_shell.h`) and the
// recorded cloud sync roots (`raices_nube.h`) from the layer itself.

}  // namespace plataforma
