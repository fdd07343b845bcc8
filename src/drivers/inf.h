#pragma once
// The two sections of an INF file the driver finder reads.
#include <map>
#include <string>
#include <string_view>

namespace drivers {

using MapaInf = std::map<std::string, std::string>;  // key (ASCII lower case) -> value

struct Inf {
  MapaInf version;  // [Version]
  MapaInf strings;  // [Strings]; localized sections ([Strings.0409]) are not read
};

// The file's bytes as text: a UTF-16LE byte-order mark reads the rest as
// UTF-16LE (an odd last byte ignored), else UTF-8 (its mark dropped);
// invalid sequences become U+FFFD.
std::string decode_inf_text(std::string_view bytes);

// Lines cut at their first ";", trimmed; "[name]" opens a section; "key =
// value" with double quotes around the value removed; a repeated key keeps
// its last value.
Inf parse_inf(std::string_view texto);

// A value of the form %token% resolved through the strings map (token in
// ASCII lower case); anything else, and an unknown token, trimmed as it is.
std::string inf_string_value(const MapaInf& strings, std::string_view valor);

}  // namespace drivers
