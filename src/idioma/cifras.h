#pragma once
// Number texts of the messages and reports, Spanish or English separators,
// and lists joined in a sentence: one set of rules for every library that
// writes them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace idioma {

// "1.234.567" (Spanish) or "1,234,567" (English).
std::string format_thousands(std::uint64_t n, bool espanol);
// Fixed point, nearest with ties to even on the exact binary value (as printf);
// the Spanish text has a decimal comma.
std::string format_decimal(double x, int decimales, bool espanol);
// Decimal units: "512 B", "1,00 TB", "256 GB".
std::string format_size(std::uint64_t bytes, bool espanol);
// "a", "a y b", "a, b y c" (the word is "y" or "and").
std::string join_with_conjunction(const std::vector<std::string>& t, std::string_view palabra);

}  // namespace idioma
