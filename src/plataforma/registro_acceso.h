#pragma once
// The registry operations the program's parts call (over win/registro.h).
// Keys close when the returned HKEY goes out of scope.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "win/registro.h"

namespace plataforma {

// RegOpenKeyExW on a root or an open key with a sub-key path; the error is the
// system's (ERROR_FILE_NOT_FOUND for a missing key, ERROR_ACCESS_DENIED, ...).
win::Resultado<win::HKEY> open_registry_key(const win::HKEY& padre, std::string_view subclave, win::DWORD acceso);

// The same from an already open key, by the sub-key's name.
win::Resultado<win::HKEY> open_registry_subkey(const win::HKEY& clave, std::string_view nombre, win::DWORD acceso);

// One value whole: its raw bytes and its type (0 to 11). The system's error
// when it is missing or cannot be read; ERROR_INVALID_DATA for a type beyond
// REG_QWORD. The caller interprets the bytes.
win::Resultado<win::ValorRegistro> read_registry_string(const win::HKEY& clave, std::string_view nombre);

// Every sub-key name (or value name) by index from 0 until no more items;
// an index whose name cannot be read is passed over, and a key that is gone
// (or 64 failed indexes in a row) ends the enumeration.
void each_subkey_name(const win::HKEY& clave, const std::function<void(const std::string&)>& hacer);
void each_value_name(const win::HKEY& clave, const std::function<void(const std::string&)>& hacer);

// UTF-16LE bytes to UTF-8: an odd last byte is ignored, a lone surrogate
// becomes U+FFFD.
std::string decode_utf16_lossy(std::string_view bytes);

// The text of REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ (inner
// NULs as line feeds), trailing NULs dropped, untrimmed; none for any other type.
std::optional<std::string> registry_value_text(const win::ValorRegistro& v);

}  // namespace plataforma
