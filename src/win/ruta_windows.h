#pragma once
// The text of Windows paths: trailing separators, joins, parents and last
// names, for every folder above the layer. Text only: nothing here reaches a
// drive. "\" and "/" both separate, as Windows reads them; a caller that stops
// at "\" alone asks for it and says why.
#include <optional>
#include <string>
#include <string_view>

namespace win {

inline constexpr bool is_path_separator(char c) { return c == '\\' || c == '/'; }
// A drive letter: A to Z, either case.
inline constexpr bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// "C:", and whatever follows it.
inline constexpr bool starts_with_drive(std::string_view ruta) {
  return ruta.size() >= 2 && is_drive_letter(ruta[0]) && ruta[1] == ':';
}
// "C:\..." or "C:/...": a path from a drive's root.
inline constexpr bool is_drive_absolute(std::string_view ruta) {
  return ruta.size() >= 3 && starts_with_drive(ruta) && is_path_separator(ruta[2]);
}

// Every trailing separator off: "C:\a\\" -> "C:\a", and "C:\" -> "C:", the
// form keys and prefix tests compare.
std::string_view trim_trailing_separators(std::string_view ruta);
// The same, never shorter than three characters, so a drive's root keeps its
// own: "C:\" stays "C:\", "C:\a\" becomes "C:\a".
std::string_view trim_trailing_separators_keep_root(std::string_view ruta);
// The same two for "\" alone, where a "/" at the end is the text's own: keys
// that must equal ones already built from the drive list and the scan (which
// write "\" alone), registry values and variables read as written, and a
// folder handed to a command line, where only "\" escapes the closing quote.
std::string_view trim_trailing_backslashes(std::string_view ruta);
std::string_view trim_trailing_backslashes_keep_root(std::string_view ruta);

// `carpeta` and `nombre` with one "\" between them, none added after a
// separator already there ("C:\" + "a" is "C:\a") nor to an empty folder.
std::string join_path(std::string_view carpeta, std::string_view nombre);

// The folder that holds `ruta`, its trailing separators aside: "C:\a\b\" ->
// "C:\a", "C:\a" -> "C:\", "\\server\share\a" -> "\\server\share". Nothing
// for a root ("C:\", "\\server\share") or a name with no folder.
std::optional<std::string> parent_of(std::string_view ruta);

// What follows the last separator: "C:\a\b.txt" -> "b.txt", "b.txt" -> itself,
// "C:\a\" -> "" (trim first to name a folder).
std::string_view last_name(std::string_view ruta);

}  // namespace win
