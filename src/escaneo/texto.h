#pragma once
// Small text and path tests of the walks.
#include <optional>
#include <string>
#include <string_view>

namespace escaneo {

// Full Unicode lower-casing, with a fast path for ASCII text.
std::string minusculas(std::string_view texto);

// The extension of the path's last component, ASCII letters lower-cased;
// none for ".gitignore", "README", "..", or a path ending in a separator.
std::optional<std::string> file_extension(std::string_view ruta);
bool is_picture_name(std::string_view nombre);
// Lower-case path with a trailing "\": a Windows or program folder of any drive.
bool is_windows_or_program_path(std::string_view ruta_minuscula);

// The folder key: trailing "\" removed, lower-cased, one "\" appended.
std::string clave_carpeta(std::string_view ruta);
// "c:" from "C:\Users"; empty when shorter than two bytes or when the third
// byte continues a multi-byte character.
std::string drive_key(std::string_view ruta);
std::string_view sin_barras_finales(std::string_view ruta);
bool empieza_con(std::string_view texto, std::string_view inicio);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string utf8_reparado(std::string_view texto);

// A Windows file time as Unix seconds; 0 before 1970.
std::uint64_t unix_desde_filetime(std::uint64_t ft);

}  // namespace escaneo
