#pragma once
// The readings every part of the inventory shares: registry values as text
// and numbers, Unicode trimming, environment references, whole-file reads
// with a cap, and what counts as an absolute Windows path.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/registro_acceso.h"
#include "win/registro.h"

namespace apps {

// Unicode White_Space removed at both ends.
std::string trim_white_space(std::string_view texto);
bool is_white_space_at(std::string_view texto, std::size_t pos, std::size_t* largo);

using plataforma::decode_utf16_lossy;
using plataforma::registry_value_text;
// The same, trimmed; a missing value or an empty result gives none.
std::optional<std::string> read_registry_text(const win::HKEY& clave, std::string_view nombre);
using plataforma::each_subkey_name;
using plataforma::each_value_name;
// A 4-byte REG_DWORD or REG_DWORD_BIG_ENDIAN (bytes swapped).
std::optional<std::uint32_t> registry_value_dword(const win::ValorRegistro& v);
// As above, else an 8-byte REG_QWORD; none otherwise.
std::optional<std::uint64_t> read_registry_number(const win::HKEY& clave, std::string_view nombre);

// %NAME% references replaced by set environment values. A "%" that does not
// open a reference to a set name is copied and the scan goes on right after
// it, so its closing "%" may open the next reference.
std::string expand_references(std::string_view texto);

// SystemRoot, else "C:\Windows".
std::string windows_folder();

// The whole file, or none when it cannot be read or is larger than `tope`.
std::optional<std::string> read_file_capped(std::string_view ruta, std::uint64_t tope);

// "X:\" or "X:/", or beginning with two backslashes (UNC, "\\?\", "\\.\").
bool is_absolute_path(std::string_view ruta);

// Every double quote removed from both ends, repeatedly.
std::string strip_quotes(std::string_view texto);

// 12:00 UTC of a valid day of 1980 to 2100, as Unix seconds.
std::optional<std::int64_t> noon_of_day(std::uint32_t ano, std::uint32_t mes, std::uint32_t dia);
// Days of the month (February 29 in leap years); 0 for a month outside 1 to 12.
unsigned days_in_month(std::uint32_t ano, std::uint32_t mes);

// The Unix seconds of a FILETIME (100 ns since 1601), rounded down; none
// before 1970.
std::optional<std::int64_t> unix_of_filetime(std::uint64_t ft);

}  // namespace apps
