#pragma once
// Numbers and sizes as the terminal writes them, in the current language.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// Spanish, Portuguese, French, German and Italian write "1.234,5".
bool uses_decimal_comma();
// Fixed point with exactly `decimales` digits, ties to even, no grouping.
std::string format_localized_number(double valor, unsigned decimales);
// Digits grouped by three: "1.234.567" / "1,234,567".
std::string format_count_terminal(std::uint64_t n);
// Units of 1024: TB with 2 decimals, GB with 0 (from 100 GB) or 1, MB and KB
// with 0, bytes grouped.
std::string format_size_terminal(std::uint64_t bytes);

// Characters (code points), not bytes, for column widths.
std::size_t text_width(std::string_view s);
// Padded with spaces to `ancho` characters; a longer text is not cut.
std::string pad_right(std::string_view s, std::size_t ancho);
std::string pad_left(std::string_view s, std::size_t ancho);

}  // namespace terminal
