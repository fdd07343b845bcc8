#pragma once
// The process-wide language and the texts in it. Every text is written in
// Spanish (placeholders in braces), most with an English twin; the other
// languages come from the dictionaries built from src/idioma/textos/.
//
// Every function here may be called from any thread and never fails: a text
// that cannot be translated comes back in its fallback form.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace idioma {

// Indexed by the language index.
inline constexpr std::array<std::string_view, 8> language_codes = {"es", "en", "pt", "fr", "de", "it", "ja", "zh"};

enum Indice : std::uint8_t { ES = 0, EN, PT, FR, DE, IT, JA, ZH };

// Only the exact two-letter lower-case codes count; anything else is Spanish.
void set_language(std::string_view code);
std::uint8_t language_index();
std::string_view current_language_code();
// The index of a code, or nothing for a code that is not one of the eight.
std::optional<std::uint8_t> index_of_code(std::string_view code);

// One of a Spanish and English pair in the current language; the other
// languages translate the Spanish text and fall back to the English one.
std::string pick_language_text(std::string_view es, std::string_view en);
// A Spanish text whose English twin is optional.
std::string translate(std::string_view es, std::optional<std::string_view> en = std::nullopt);
// A Spanish text with no twin: English from the built-in table, else the
// English dictionary.
std::string translate_builtin(std::string_view es);

// Ordered (name, value) pairs; the first pair of a name wins.
using PlaceholderValues = std::vector<std::pair<std::string, std::string>>;
// pick_language_text, then every "{name}" with a value replaced (in one pass:
// a value is put in as it stands, never filled again). Names without a value
// stay in braces.
std::string fill_text_placeholders(std::string_view es, std::string_view en, const PlaceholderValues& values);
// Fills the placeholders of an already chosen text, as above.
std::string fill_placeholders(std::string_view text, const PlaceholderValues& values);

// "1,5 GB" (one decimal, 1024^3) from 1 GB up, else whole "MB"; decimal
// comma in es, pt, fr, de and it.
std::string format_size_gb_mb(std::uint64_t bytes);

// The English of the built-in table for a Spanish text, or nothing.
std::optional<std::string_view> builtin_english(std::string_view es);
// The built-in table's 75 (Spanish, English) rows, in order.
std::span<const std::pair<std::string_view, std::string_view>> builtin_english_pairs();

struct HashTexto {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using Diccionario = std::unordered_map<std::string, std::string, HashTexto, std::equal_to<>>;

// The language's dictionary (made on first use, then shared read-only), or
// nullptr for Spanish and for any code that has none.
const Diccionario* language_dictionary(std::string_view code);
// Exact, then with a leading space, then the language's templates.
std::optional<std::string> dictionary_lookup(std::string_view code, std::string_view text);
// The whole text, else sentence by sentence at ". " (all must be found), in
// the current language.
std::optional<std::string> translate_by_sentence(std::string_view text);

// A document that is not one JSON object of texts gives an empty map.
Diccionario parse_dictionary_document(std::string_view document);

// The document embedded in the program for a code ("pt" ... "zh", "en"), or
// an empty view.
std::string_view embedded_document(std::string_view code);

}  // namespace idioma
