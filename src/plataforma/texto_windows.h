#pragma once
// Text as Windows calls and PowerShell command lines want it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plataforma {

// Doubles every ASCII apostrophe and every U+2018, U+2019, U+201A and U+201B
// (PowerShell ends a single-quoted string at any of the five); adds no quotes.
std::string quote_powershell_single(std::string_view texto);

// The text in UTF-16 (surrogate pairs above U+FFFF) followed by one 0 unit.
std::vector<std::uint16_t> to_wide_nul(std::string_view texto);

// UTF-16LE bytes, no byte-order mark, no terminator.
std::string utf16le_bytes(std::string_view texto);

// Standard Base64 (A-Z a-z 0-9 + /, "=" padding, no line breaks).
std::string base64(std::string_view bytes);

// Without leading U+FEFF marks (as many as there are), then without Unicode
// white space at both ends.
std::string trim_bom_and_space(std::string_view utf8);
// The first character lowered by the full Unicode mapping (it may grow), the
// rest unchanged; an invalid first sequence leaves the text as it is.
std::string lower_first_letter(std::string_view utf8);

}  // namespace plataforma
