/*
 * Turns titles and file names into plain keys, so that different spellings of one name compare
 * equal. Text is lowered with ICU, accents on common Latin letters are removed, and whatever is
 * neither letter nor digit becomes a space; the words that remain are filtered and joined again by
 * single spaces. One result drops noise words and short numbers, the other keeps numbers but is
 * empty when no word identifies the title. The word lists are views into the folded string, which
 * has to stay alive while they are used.
 */
#include "medios/titulos.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

namespace medios {
namespace {

// Compared with whole folded words, so an entry must be lower case, without accents, and free of
// spaces and punctuation, or it can never match.
constexpr std::array<std::string_view, 25> kRuido = {
    "2160p", "1440p",  "1080p",  "720p", "480p",  "360p",    "4k",        "uhd",  "hd",
    "fhd",   "copia",  "copy",   "x264", "x265",  "h264",    "h265",      "hevc", "av1",
    "web",   "webrip", "bluray", "hdr",  "final", "editado", "comprimido"};

// The plain letter of U+00E0..U+00FC, or 0 for the ones that stay.
char folded(UChar32 c) {
  static constexpr char kLetras[] = "aaa\0a\0\0\0eeeeiiii\0nooo\0o\0\0uuuu";  // from U+00E0
  // The length is given explicitly because the table contains zero characters, at which a plain
  // string_view would stop.
  static constexpr std::string_view kTabla(kLetras, sizeof kLetras - 1);
  if (c < 0xE0 || c > 0xFC) return 0;
  return kTabla[static_cast<std::size_t>(c - 0xE0)];
}

// Works on Unicode properties, so titles in other scripts keep their letters instead of turning
// into spaces.
bool letter_or_digit(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool short_number(std::string_view w) {
  return w.size() <= 2 && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Both conversions run twice: the first call, without a buffer, only measures and reports an
// overflow, so `e` is reset before the second, as ICU functions do nothing when entered with a
// failure code. The length is measured again for the lowering because it can change the number of
// units.
std::u16string lower_case(std::string_view utf8) {
  UErrorCode e = U_ZERO_ERROR;
  int32_t largo = 0;
  // Bytes that are not UTF-8 become U+FFFD and then a space.
  u_strFromUTF8WithSub(nullptr, 0, &largo, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &e);
  std::u16string s(static_cast<std::size_t>(largo), u'\0');
  e = U_ZERO_ERROR;
  u_strFromUTF8WithSub(s.data(), largo, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &e);
  if (U_FAILURE(e)) return {};
  e = U_ZERO_ERROR;
  const int32_t n = u_strToLower(nullptr, 0, s.data(), largo, "", &e);
  std::u16string m(static_cast<std::size_t>(n), u'\0');
  e = U_ZERO_ERROR;
  u_strToLower(m.data(), n, s.data(), largo, "", &e);
  if (U_FAILURE(e)) return {};
  return m;
}

void append_utf8(std::string& s, UChar32 c) {
  char b[U8_MAX_LENGTH];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(b, n, U8_MAX_LENGTH, c, error);
  if (!error) s.append(b, static_cast<std::size_t>(n));
}

// Returns views into `plegado`, without empty words even where several spaces meet.
std::vector<std::string_view> words(std::string_view plegado) {
  std::vector<std::string_view> r;
  std::size_t i = 0;
  while (i < plegado.size()) {
    while (i < plegado.size() && plegado[i] == ' ') ++i;
    const std::size_t desde = i;
    while (i < plegado.size() && plegado[i] != ' ') ++i;
    if (i > desde) r.push_back(plegado.substr(desde, i - desde));
  }
  return r;
}

bool all_digits(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Words that name no song or video by themselves: "Track 01" of one disc is
// not "Track 01" of another.
constexpr std::array<std::string_view, 11> kGenericas = {
    "track", "pista", "piste", "titel", "traccia", "faixa", "unknown", "desconocido", "untitled", "titulo", "sin"};

// A copy marker Windows or a person puts at the end of a name: "(2)", "[1]".
std::string_view without_copy_marker(std::string_view t) {
  // Loops because markers can be stacked: "Song (2) [1]" loses "[1]", then "(2)", and ends as
  // "Song". Only one or two digits between matching brackets count, so "Song (1999)" keeps its
  // year.
  for (;;) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (t.size() < 3 || (t.back() != ')' && t.back() != ']')) return t;
    const char abre = t.back() == ')' ? '(' : '[';
    const auto p = t.rfind(abre);
    if (p == std::string_view::npos || t.size() - p - 2 < 1 || t.size() - p - 2 > 2 ||
        !all_digits(t.substr(p + 1, t.size() - p - 2)))
      return t;
    t = t.substr(0, p);
  }
}

std::string fold_title(std::string_view utf8) {
  // Lowering comes first because folded() knows only the small letters.
  const std::u16string m = lower_case(utf8);
  std::string plegado;
  plegado.reserve(m.size());
  for (int32_t i = 0; i < static_cast<int32_t>(m.size());) {
    UChar32 c;
    // Moves `i` by one or two units, so a surrogate pair is read as one character.
    U16_NEXT(m.data(), i, static_cast<int32_t>(m.size()), c);
    if (const char f = folded(c)) {
      plegado.push_back(f);
    } else if (letter_or_digit(c)) {
      append_utf8(plegado, c);
    } else {
      plegado.push_back(' ');
    }
  }
  return plegado;
}

}  // namespace

std::vector<std::string_view> media_noise_word_filter(std::string_view plegado) {
  std::vector<std::string_view> palabras;
  // Numbers of up to two digits go as well: "Beyoncé HD 02" folds to "beyonce hd 02" and leaves
  // "beyonce", while "182" would stay.
  for (const auto w : words(plegado))
    if (!short_number(w) && std::find(kRuido.begin(), kRuido.end(), w) == kRuido.end()) palabras.push_back(w);
  return palabras;
}

std::string normalize_media_title(std::string_view utf8) {
  const std::string plegado = fold_title(utf8);
  std::string r;
  for (const auto w : media_noise_word_filter(plegado)) {
    if (!r.empty()) r.push_back(' ');
    r.append(w);
  }
  return r;
}

// The copy marker is cut before folding, which would turn its brackets into spaces. "Vacaciones
// 2019 copia 2 1080p" becomes "vacaciones 2019": the noise words go, and so does the 2 after
// "copia".
std::string media_title_key(std::string_view utf8) {
  const std::string plegado = fold_title(without_copy_marker(utf8));
  const auto todas = words(plegado);
  std::string r;
  // Set by a word that is neither noise, number nor generic. Without one, as in "Track 01", the
  // result is empty and callers have nothing to group by.
  bool dice_algo = false;
  for (std::size_t k = 0; k < todas.size(); ++k) {
    std::string_view w = todas[k];
    if (std::find(kRuido.begin(), kRuido.end(), w) != kRuido.end()) continue;
    if (all_digits(w)) {
      // "copia 2" is a copy's number, not the title's.
      if (w.size() <= 2 && k > 0 && (todas[k - 1] == "copia" || todas[k - 1] == "copy")) continue;
      while (w.size() > 1 && w.front() == '0') w.remove_prefix(1);
    } else if (std::find(kGenericas.begin(), kGenericas.end(), w) == kGenericas.end()) {
      dice_algo = true;
    }
    // Generic words and numbers still enter the key, so they tell titles apart once another word
    // identifies them; leading zeros are gone by now, which makes "Part 02" equal to "Part 2".
    if (!r.empty()) r.push_back(' ');
    r.append(w);
  }
  return dice_algo ? r : std::string();
}

}  // namespace medios
