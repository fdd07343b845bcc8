#pragma once
// Comparable titles of media files and of audio tags.
#include <string>
#include <string_view>
#include <vector>

namespace medios {

// Lower case, Spanish and Western European accents folded, everything that
// is not a letter or digit a space, and the quality, encoding and copy words
// and the one- and two-digit numbers dropped; words joined by one space.
std::string normalize_media_title(std::string_view utf8);

// The key two titles are grouped by: as normalize_media_title, but numbers
// stay (leading zeros dropped), since "Tema 1" and "Tema 2" are two songs; a
// copy marker goes ("(2)" or "[1]" at the end, the number after "copia" or
// "copy"). Empty when only generic words and numbers are left ("Track 01").
std::string media_title_key(std::string_view utf8);

// The words of an already folded text that survive the noise-word and
// short-number tests, in order.
std::vector<std::string_view> media_noise_word_filter(std::string_view plegado);

}  // namespace medios
