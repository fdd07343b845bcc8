#pragma once
// One bare mail address: a local part (dot-atom or quoted, 1 to 64
// characters), "@", and a host name (internationalised names through UTS 46)
// or an address literal in brackets. No display name, no list, no white space
// or control character in the domain.
#include <optional>
#include <string>
#include <string_view>

namespace alertas {

struct DireccionCorreo {
  std::string local;
  std::string dominio;  // ASCII form (A-labels), or the literal with its brackets
  std::string completa() const { return local + "@" + dominio; }
};

std::optional<DireccionCorreo> parse_mail_address(std::string_view texto);

// A host name to its ASCII form by UTS 46 (STD3 rules, non-transitional), or nothing.
std::optional<std::string> host_name_to_ascii(std::string_view nombre);

}  // namespace alertas
