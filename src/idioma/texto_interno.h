#pragma once
// Text helpers shared by the lookup, the generator's checks and the tests.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace idioma {

// "{name}": a brace, one or more ASCII letters, digits or underscores, a brace.
struct Marcador {
  std::size_t begin = 0;  // offset of "{"
  std::size_t end = 0;    // offset just after "}"
  std::string_view name;
};
std::vector<Marcador> find_placeholders(std::string_view text);

// Characters with the Unicode alphabetic property.
unsigned count_letters(std::string_view text);

// Unicode white space removed at both ends.
std::string_view trim_white_space(std::string_view text);

// Pieces at every ". " (each keeps its full stop), trimmed, empty ones dropped.
std::vector<std::string_view> split_sentences(std::string_view text);

}  // namespace idioma
