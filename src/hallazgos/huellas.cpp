#include "hallazgos/huellas.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace hallazgos {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Digit values by byte, -1 for anything else: a million-line file reads
// 128 of them per line.
constexpr std::array<signed char, 256> kValorHex = [] {
  std::array<signed char, 256> t{};
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
  return t;
}();

int hex_value(char c) { return kValorHex[static_cast<unsigned char>(c)]; }

// Optional "+", then digits only, within `maximo`.
std::optional<std::uint64_t> unsigned_decimal(std::string_view s, std::uint64_t maximo) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (maximo - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool utf8_ok(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Eight ASCII bytes at a time: most of a cache file.
    if (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t n;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i - 1 < n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

void parse_line(std::string_view linea, HashCache& cache) {
  std::string_view campos[7];
  std::size_t n = 0;
  for (;;) {
    const auto tab = linea.find('\t');
    if (n == 7) return;  // an eighth field
    campos[n++] = linea.substr(0, tab);
    if (tab == std::string_view::npos) break;
    linea.remove_prefix(tab + 1);
  }
  if (n != 7) return;
  if (campos[0].empty() || !hash_cache_key_ok(campos[0])) return;
  const auto tam = unsigned_decimal(campos[1], UINT64_MAX);
  const auto modificado = unsigned_decimal(campos[2], UINT64_MAX);
  const auto muestra = hash_from_hex(campos[3]);
  if (!tam || !modificado || !muestra) return;
  ContentHashRecord r;
  r.tam = *tam;
  r.modificado = *modificado;
  r.muestra = *muestra;
  r.completo = hash_from_hex(campos[4]);
  const auto serie = unsigned_decimal(campos[5], UINT32_MAX);
  const auto indice = unsigned_decimal(campos[6], UINT64_MAX);
  if (serie && indice) r.identidad = FileIdentity{static_cast<std::uint32_t>(*serie), *indice};
  auto [it, nuevo] = cache.try_emplace(std::string(campos[0]), r);
  if (!nuevo) it->second = r;
}

}  // namespace

std::string hash_to_hex(const Digest& d) {
  std::string s(64, '0');
  for (std::size_t i = 0; i < d.size(); ++i) {
    s[2 * i] = kHex[d[i] >> 4];
    s[2 * i + 1] = kHex[d[i] & 0xF];
  }
  return s;
}

std::optional<Digest> hash_from_hex(std::string_view texto) {
  if (texto.size() != 64) return std::nullopt;
  Digest d{};
  int malos = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int a = hex_value(texto[2 * i]), b = hex_value(texto[2 * i + 1]);
    malos |= a | b;  // negative once any digit was not one
    d[i] = static_cast<std::uint8_t>(((static_cast<unsigned>(a) << 4) | static_cast<unsigned>(b)) & 0xFF);
  }
  if (malos < 0) return std::nullopt;
  return d;
}

bool hash_cache_key_ok(std::string_view ruta) { return ruta.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos; }

std::optional<HashCache> parse_hash_cache(std::string_view texto) {
  if (!utf8_ok(texto)) return std::nullopt;
  HashCache cache;
  cache.reserve(static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\n')) + 1);
  while (!texto.empty()) {
    const auto fin = texto.find('\n');
    std::string_view linea = texto.substr(0, fin);
    texto.remove_prefix(fin == std::string_view::npos ? texto.size() : fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
    parse_line(linea, cache);
  }
  return cache;
}

std::string format_hash_cache(const HashCache& cache) {
  std::size_t largo = 0;
  for (const auto& [ruta, r] : cache) largo += ruta.size() + 3 * 21 + 11 + 2 * 64 + 7;
  std::string s(largo, '\0');
  char* p = s.data();
  auto numero = [&p](std::uint64_t v) { p = std::to_chars(p, p + 21, v).ptr; };
  auto hex = [&p](const Digest& d) {
    for (const std::uint8_t b : d) {
      *p++ = kHex[b >> 4];
      *p++ = kHex[b & 0xF];
    }
  };
  for (const auto& [ruta, r] : cache) {
    if (ruta.empty() || !hash_cache_key_ok(ruta)) continue;
    std::memcpy(p, ruta.data(), ruta.size());
    p += ruta.size();
    *p++ = '\t';
    numero(r.tam);
    *p++ = '\t';
    numero(r.modificado);
    *p++ = '\t';
    hex(r.muestra);
    *p++ = '\t';
    if (r.completo) hex(*r.completo);
    *p++ = '\t';
    if (r.identidad) {
      numero(r.identidad->serie);
      *p++ = '\t';
      numero(r.identidad->indice);
    } else {
      *p++ = '\t';
    }
    *p++ = '\n';
  }
  s.resize(static_cast<std::size_t>(p - s.data()));
  return s;
}

}  // namespace hallazgos
