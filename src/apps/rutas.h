#pragma once
// The one comparable form of a program folder, the folders too general to
// stand for one application, and the installer program names.
#include <string>
#include <string_view>

namespace apps {

// Trailing "\" and "/" removed, full Unicode lower case; nothing else changes.
std::string normalize_app_path(std::string_view ruta);

// A drive root, anything with "\windowsapps", the Windows folder and below,
// or exactly one of the well-known roots (Program Files, the profiles, ...).
bool is_generic_app_folder(std::string_view carpeta);

// At least 5 bytes beginning with "unins" or "setup" (ASCII case ignored),
// or exactly "update.exe".
bool is_installer_program_name(std::string_view nombre);

}  // namespace apps
