#pragma once
// What the store scanners share: capped whole-file reads as UTF-8, folder
// joins and listings, registry text, absolute paths.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win/registro.h"

namespace juegos {

inline constexpr std::uint64_t kTopeVdf = 64ULL << 20;
inline constexpr std::uint64_t kTopeManifiestoEpic = 16ULL << 20;

// The whole file when it is a regular file of at most `tope` bytes and valid UTF-8.
std::optional<std::string> read_utf8_file(std::string_view ruta, std::uint64_t tope);
// Each entry name of a folder in listing order ("." and ".." left out); false
// when the folder cannot be listed.
bool each_entry(std::string_view carpeta, const std::function<void(const std::string& nombre, bool carpeta)>& hacer);
// An existing regular file, links followed.
bool is_regular_file(std::string_view ruta);
// "X:\" or "X:/", or two backslashes (UNC, device, verbatim).
bool is_absolute(std::string_view ruta);
// A string value (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ joined by
// line feeds), trailing NULs dropped, untrimmed; none for another type.
std::optional<std::string> registry_text(const win::HKEY& clave, std::string_view valor);

}  // namespace juegos
