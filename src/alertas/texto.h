#pragma once
// Text steps of the alerts: UTF-8 checks, cleaning of a peer's reply texts,
// and the Telegram length limit (counted in UTF-16 units).
#include <cstddef>
#include <string>
#include <string_view>

namespace alertas {

bool utf8_valid(std::string_view s);
// Without U+0000..U+001F and U+007F..U+009F, then cut to its first `max`
// characters (an invalid sequence is dropped).
std::string clean_reply_text(std::string_view s, std::size_t max);
// Length in UTF-16 code units (two for a character above U+FFFF).
std::size_t utf16_units(std::string_view utf8);
// Whole up to 4,096 units; else the longest prefix of whole characters within
// 4,095 units followed by "…".
std::string cut_for_telegram(std::string_view utf8);

}  // namespace alertas
