/*
 * Scans UTF-8 text for placeholders, letters, outer white space and sentence ends. Names, trimmed
 * text and sentences come back as views into the caller's text, which must outlive them. ICU
 * classifies code points; the brace and full stop searches compare single ASCII bytes, which
 * cannot occur inside a multi-byte character.
 */
#include "idioma/texto_interno.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace idioma {
namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The code point at i (advancing i); a malformed byte counts as U+FFFD.
UChar32 next_code_point(std::string_view text, std::size_t& i) {
  // U8_NEXT advances at least one byte even on malformed input, so the callers' loops end. U+FFFD
  // is neither alphabetic nor white space: it adds no letter and stops a trim.
  UChar32 c = 0;
  int32_t pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), pos, static_cast<int32_t>(text.size()), c);
  i = static_cast<std::size_t>(pos);
  return c < 0 ? 0xFFFD : c;
}

}  // namespace

std::vector<Marcador> find_placeholders(std::string_view text) {
  std::vector<Marcador> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '{') continue;
    std::size_t j = i + 1;
    while (j < text.size() && is_name_char(text[j])) ++j;
    if (j > i + 1 && j < text.size() && text[j] == '}') {
      out.push_back({i, j + 1, text.substr(i + 1, j - i - 1)});
      // The loop's ++i then steps past the closing brace. After a failed match i moves one byte,
      // so "{a{b}" still yields b.
      i = j;
    }
  }
  return out;
}

unsigned count_letters(std::string_view text) {
  unsigned n = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (u_isUAlphabetic(next_code_point(text, i))) ++n;
  }
  return n;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!u_isUWhiteSpace(next_code_point(text, next))) break;
    begin = next;
  }
  text.remove_prefix(begin);
  // From the end: step back over whole code points.
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    UChar32 c = next_code_point(text, probe);
    // A decode that ends before the text does means stray bytes follow the character, so trimming
    // stops there.
    if (probe != text.size() || !u_isUWhiteSpace(c)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> out;
  auto add = [&](std::string_view piece) {
    piece = trim_white_space(piece);
    if (!piece.empty()) out.push_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t at = text.find(". "); at != std::string_view::npos; at = text.find(". ", start)) {
    add(text.substr(start, at + 1 - start));
    // Skips the stop and the space: "A. B." gives "A." from offset 0, then the tail "B." from
    // offset 3.
    start = at + 2;
  }
  add(text.substr(start));
  return out;
}

}  // namespace idioma
