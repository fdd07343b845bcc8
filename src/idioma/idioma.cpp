// The language index and the choice of a text by it.
#include "idioma/idioma.h"

#include <atomic>
#include <charconv>

#include "idioma/texto_interno.h"

namespace idioma {
namespace {

// Read without a lock by every text being made; a text made during a change
// comes out in the old language or the new one.
std::atomic<std::uint8_t> g_language{ES};

// English, Japanese and Chinese keep the point that std::to_chars writes; a language added to the
// index keeps it too unless it is listed here.
bool writes_decimal_comma(std::uint8_t lang) {
  return lang == ES || lang == PT || lang == FR || lang == DE || lang == IT;
}

// Gives nothing when the dictionary can't cover the text, and the caller then picks the fallback.
// The language must be a valid index, because it is used on language_codes unchecked.
std::optional<std::string> by_sentence(std::uint8_t lang, std::string_view text) {
  if (lang == ES) return std::nullopt;
  const std::string_view code = language_codes[lang];
  // The whole text goes first, so an entry for a full paragraph wins over its sentences put
  // together one by one.
  if (auto whole = dictionary_lookup(code, text)) return whole;
  if (text.find(". ") == std::string_view::npos) return std::nullopt;
  const bool no_spaces = lang == JA || lang == ZH;
  std::string out;
  bool first = true;
  for (std::string_view piece : split_sentences(text)) {
    auto found = dictionary_lookup(code, piece);
    if (!found) return std::nullopt;  // never a half-translated text
    // Japanese and Chinese sentences follow each other with no space; in the other languages one
    // space goes between two pieces and none before the first.
    if (!first && !no_spaces) out += ' ';
    out += *found;
    first = false;
  }
  return out;
}

// The order of the steps is the order of preference. In French, a text the dictionary lacks comes
// out in English if there is a twin, else in Spanish. In English a given twin wins and the
// dictionary isn't asked.
std::string translate_in(std::uint8_t lang, std::string_view es, std::optional<std::string_view> en) {
  if (lang == ES) return std::string(es);
  if (lang == EN && en) return std::string(*en);
  if (auto t = by_sentence(lang, es)) return *t;
  if (en) return std::string(*en);
  return std::string(es);
}

}  // namespace

std::optional<std::uint8_t> index_of_code(std::string_view code) {
  for (std::size_t i = 0; i < language_codes.size(); ++i) {
    if (language_codes[i] == code) return static_cast<std::uint8_t>(i);
  }
  return std::nullopt;
}

void set_language(std::string_view code) {
  // An unknown code, such as "EN" in capitals, stores ES, so the index stays within 0 to 7 and
  // language_codes can be read with it unchecked. Relaxed order is enough because no other data is
  // published along with the index.
  g_language.store(index_of_code(code).value_or(ES), std::memory_order_relaxed);
}

std::uint8_t language_index() { return g_language.load(std::memory_order_relaxed); }

std::string_view current_language_code() { return language_codes[language_index()]; }

std::optional<std::string> translate_by_sentence(std::string_view text) { return by_sentence(language_index(), text); }

std::string pick_language_text(std::string_view es, std::string_view en) {
  // Read once, so a language change in the middle of the call can't mix the choices below.
  const std::uint8_t lang = language_index();
  if (lang == ES) return std::string(es);
  if (lang == EN) return std::string(en);
  if (auto t = by_sentence(lang, es)) return *t;
  return std::string(en);
}

std::string translate(std::string_view es, std::optional<std::string_view> en) {
  return translate_in(language_index(), es, en);
}

std::string translate_builtin(std::string_view es) {
  const std::uint8_t lang = language_index();
  const auto builtin = builtin_english(es);
  if (lang == EN && builtin) return std::string(*builtin);
  // In English this point is reached only without a built-in row, so the dictionary is tried and
  // then the Spanish text stays. In the other languages the built-in English serves as the twin to
  // fall back on.
  return translate_in(lang, es, lang == EN ? std::nullopt : builtin);
}

std::string fill_placeholders(std::string_view text, const PlaceholderValues& values) {
  std::string out;
  std::size_t previous = 0;
  // The markers must come in text order and not overlap, since m.begin - previous is unsigned and
  // would wrap around otherwise.
  for (const Marcador& m : find_placeholders(text)) {
    const std::string* value = nullptr;
    // Bound by reference so that the pointer taken to v stays good after the loop; with a copy it
    // would dangle.
    for (const auto& [name, v] : values) {
      if (name == m.name) {
        value = &v;
        break;
      }
    }
    // Leaving previous where it was makes the next append carry the unfilled marker along. With
    // only b = 5, "{a} de {b}" skips {a}, then copies "{a} de " and adds 5, giving "{a} de 5".
    if (!value) continue;
    out.append(text.substr(previous, m.begin - previous));
    out += *value;
    previous = m.end;
  }
  out.append(text.substr(previous));
  return out;
}

std::string fill_text_placeholders(std::string_view es, std::string_view en, const PlaceholderValues& values) {
  // The language is chosen before filling, so the dictionaries are searched with the names still
  // in braces and one entry serves for every value.
  return fill_placeholders(pick_language_text(es, en), values);
}

std::string format_size_gb_mb(std::uint64_t bytes) {
  constexpr std::uint64_t kGb = 1024ull * 1024 * 1024;
  constexpr std::uint64_t kMb = 1024ull * 1024;
  // Ample for both branches: the largest 64-bit size is 17179869184.0 GB, 13 characters, and the
  // MB branch stops at 1023. That is why the error code of to_chars isn't looked at.
  char buffer[32];
  std::to_chars_result r;
  std::string_view unit;
  if (bytes >= kGb) {
    r = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(bytes) / static_cast<double>(kGb),
                      std::chars_format::fixed, 1);
    unit = " GB";
  } else {
    // Whole division drops the remainder: one byte under 1 GB gives "1023 MB", and anything under
    // 1 MB gives "0 MB".
    r = std::to_chars(buffer, buffer + sizeof buffer, bytes / kMb);
    unit = " MB";
  }
  // to_chars writes no terminating zero, so r.ptr marks where the number ends.
  std::string out(buffer, r.ptr);
  out += unit;
  // to_chars ignores the locale and writes a point, so the comma is put in afterwards: 1610612736
  // bytes become "1.5 GB" and then "1,5 GB". The units hold no point and the MB figure has none,
  // so only the decimal mark can change.
  if (writes_decimal_comma(language_index())) {
    for (char& c : out) {
      if (c == '.') c = ',';
    }
  }
  return out;
}

}  // namespace idioma
