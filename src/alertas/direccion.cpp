/*
 * Checks a mail address by hand-written grammar and turns its host name into ASCII with ICU. An
 * address is split at its last "@"; the local part must pass as a dot-atom or a quoted string, and
 * the domain goes either to the bracketed literal checks or to the name conversion. A refusal
 * comes back as an empty optional, with no reason attached. The functions share no state and may
 * be called in any order.
 */
#include "alertas/direccion.h"

#include <unicode/uidna.h>

#include <cctype>
#include <memory>

namespace alertas {
namespace {

// Bytes from 0x80 up are refused, so a local part with accented letters does not pass.
bool atext(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '.') {
      // Looking one byte back is within bounds because a leading dot was refused above.
      if (s[i - 1] == '.') return false;
    } else if (!atext(c)) {
      return false;
    }
  }
  return true;
}

// DQUOTE *(qtext / SP / quoted-pair) DQUOTE, printable ASCII only.
bool quoted_string(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c > 0x7E) return false;
    if (c == '"') return false;
    if (c == '\\') {
      // The escaped character must come before the closing quote. In "a\" the backslash would
      // escape the last quote and leave the string open, so it is refused.
      if (i + 2 >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[++i]);
      if (d < 0x20 || d > 0x7E) return false;
    }
  }
  return true;
}

// Takes one number per turn, at most three digits, so `v` cannot overflow. "0" passes but "01"
// does not; in "1234" the fourth digit stands where a dot is due and fails.
bool ipv4(std::string_view s) {
  int partes = 0;
  while (true) {
    std::size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9' && n < 3) v = v * 10 + static_cast<unsigned>(s[n++] - '0');
    if (n == 0 || v > 255 || (n > 1 && s[0] == '0')) return false;
    ++partes;
    s.remove_prefix(n);
    if (s.empty()) return partes == 4;
    if (s[0] != '.' || partes == 4) return false;
    s.remove_prefix(1);
  }
}

// "IPv6:" and hexadecimal groups: 2 to 8 groups of 1 to 4 digits, one "::"
// at most, an IPv4 tail allowed.
bool ipv6(std::string_view s) {
  const auto doble = s.find("::");
  // Searching from one past the first match also catches ":::".
  if (doble != std::string_view::npos && s.find("::", doble + 1) != std::string_view::npos) return false;
  int grupos = 0;
  std::size_t i = 0;
  if (doble == 0) i = 2;
  while (i < s.size()) {
    std::size_t n = 0;
    while (i + n < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + n]))) ++n;
    if (i + n < s.size() && s[i + n] == '.') {  // IPv4 tail
      if (!ipv4(s.substr(i))) return false;
      grupos += 2;
      i = s.size();
      break;
    }
    if (n == 0 || n > 4) return false;
    ++grupos;
    i += n;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    // Steps over the second colon of "::", so "1::" ends the loop properly while "1:" is refused.
    if (i < s.size() && s[i] == ':') ++i;
    else if (i == s.size()) return false;
  }
  // "::" stands for at least one group, so at most 7 may be written beside it; "::" alone counts 0
  // and passes.
  return doble != std::string_view::npos ? grupos <= 7 : grupos == 8;
}

bool literal(std::string_view s) {
  if (s.size() < 3 || s.front() != '[' || s.back() != ']') return false;
  s = s.substr(1, s.size() - 2);
  if (s.substr(0, 5) == "IPv6:") return ipv6(s.substr(5));
  return ipv4(s);
}

}  // namespace

std::optional<std::string> host_name_to_ascii(std::string_view nombre) {
  if (nombre.empty() || nombre.size() > 253) return std::nullopt;
  // Bytes above 0x7F pass here and are left to ICU.
  for (unsigned char c : nombre)
    if (c <= 0x20 || c == 0x7F) return std::nullopt;
  UErrorCode e = U_ZERO_ERROR;
  std::unique_ptr<UIDNA, decltype(&uidna_close)> idna(
      uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                      &e),
      uidna_close);
  if (U_FAILURE(e)) return std::nullopt;
  char salida[256];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n = uidna_nameToASCII_UTF8(idna.get(), nombre.data(), static_cast<int32_t>(nombre.size()), salida,
                                           sizeof salida, &info, &e);
  // ICU reports a bad name in `info.errors` and not in `e`, so both are needed. "münchen.de" comes
  // out as "xn--mnchen-3ya.de"; a result too long for the buffer sets `e`.
  if (U_FAILURE(e) || info.errors != 0 || n <= 0 || n > 253) return std::nullopt;
  std::string r(salida, static_cast<std::size_t>(n));
  if (r.back() == '.') return std::nullopt;
  return r;
}

std::optional<DireccionCorreo> parse_mail_address(std::string_view texto) {
  // The last "@" is the separator because a quoted local part may hold others: "a@b"@example.org
  // splits after the closing quote. Unquoted, the extra "@" fails in dot_atom.
  const auto arroba = texto.rfind('@');
  if (arroba == std::string_view::npos) return std::nullopt;
  const std::string_view local = texto.substr(0, arroba);
  const std::string_view dominio = texto.substr(arroba + 1);
  if (local.empty() || local.size() > 64 || !(dot_atom(local) || quoted_string(local))) return std::nullopt;
  if (!dominio.empty() && dominio.front() == '[') {
    if (!literal(dominio)) return std::nullopt;
    return DireccionCorreo{std::string(local), std::string(dominio)};
  }
  auto ascii = host_name_to_ascii(dominio);
  if (!ascii) return std::nullopt;
  return DireccionCorreo{std::string(local), std::move(*ascii)};
}

}  // namespace alertas
