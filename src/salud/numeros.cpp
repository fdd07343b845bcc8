/*
 * Reads loosely typed JSON answers of scripts as text, unsigned numbers or flags. The output is
 * first parsed into one value; the field readers then look a key up through a shared helper, so a
 * missing key and a parent that is not an object end the same way. Numbers go through common
 * conversions that cut fractions, refuse negatives and saturate at the top.
 */
#include "salud/numeros.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "plataforma/texto_windows.h"
#include "plataforma/texto.h"

namespace salud {

namespace {

constexpr std::uint64_t MAXIMO = std::numeric_limits<std::uint64_t>::max();

// Cut toward zero, saturating at the 64-bit range; none for a negative value.
std::optional<std::uint64_t> desde_real(double d) {
  if (std::isnan(d) || d < 0) return std::nullopt;
  d = std::trunc(d);
  // The limit is 2^64, which a double holds exactly, unlike MAXIMO; casting a value this large
  // would be undefined. Infinity also ends here.
  if (d >= 18446744073709551616.0) return MAXIMO;
  return static_cast<std::uint64_t>(d);
}

std::optional<std::uint64_t> solo_digitos(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = std::uint64_t(c - '0');
    // Tested before multiplying, so n never wraps: after 1844674407370955161 a final 5 still fits
    // and a 6 is refused.
    if (n > (MAXIMO - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// A plain decimal real (digits, one point, an exponent); no hex, inf or nan.
std::optional<double> real_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  const std::string t(s);
  char* fin = nullptr;
  const double d = std::strtod(t.c_str(), &fin);
  // strtod must use up the whole text: "1-2" or a lone "." passes the character filter but stops
  // early and gives nothing.
  if (fin != t.c_str() + t.size()) return std::nullopt;
  return d;
}

// The pointer leads into valor, so it lasts only while valor lives unchanged.
const json* miembro(const json& valor, std::string_view clave) {
  if (!valor.is_object()) return nullptr;
  auto it = valor.find(clave);
  return it == valor.end() ? nullptr : &*it;
}

}  // namespace

json parse_script_json(std::string_view salida) {
  const std::string t = plataforma::trim_bom_and_space(salida);
  if (t.empty()) return nullptr;
  // With exceptions off, a syntax error comes back as a discarded value.
  json v = json::parse(t, nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

std::string json_text_field(const json& valor, std::string_view clave) {
  const json* m = miembro(valor, clave);
  if (!m) return {};
  if (m->is_boolean()) return m->get<bool>() ? "true" : "false";
  if (m->is_number()) return m->dump();
  if (m->is_string()) return std::string(plataforma::trim_unicode_space(m->get_ref<const std::string&>()));
  return {};
}

std::optional<std::uint64_t> json_unsigned_value(const json& v) {
  // Must come before the signed test, which is also true for unsigned values and would misread
  // those above INT64_MAX.
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return std::uint64_t(i);
  }
  if (v.is_number_float()) return desde_real(v.get<double>());
  if (v.is_string()) {
    const std::string_view s = plataforma::trim_unicode_space(v.get_ref<const std::string&>());
    // Digits go first to stay exact, since a double rounds 9007199254740993. A digit string too
    // large for 64 bits falls through to the real reader and saturates.
    if (auto n = solo_digitos(s)) return n;
    if (auto d = real_decimal(s)) return desde_real(*d);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> json_unsigned_field(const json& valor, std::string_view clave) {
  const json* m = miembro(valor, clave);
  if (!m) return std::nullopt;
  return json_unsigned_value(*m);
}

bool json_flag_field(const json& valor, std::string_view clave) {
  const json* m = miembro(valor, clave);
  if (!m) return false;
  if (m->is_boolean()) return m->get<bool>();
  if (m->is_number_unsigned() || m->is_number_integer()) return m->get<std::int64_t>() == 1 && !m->is_number_float();
  if (m->is_string()) {
    return plataforma::ascii_equal_ignore_case(m->get_ref<const std::string&>(), "true");
  }
  return false;
}

}  // namespace salud
