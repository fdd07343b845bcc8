#include "hallazgos/huellas.h"

#include <vector>

namespace hallazgos {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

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
  cache.insert_or_assign(std::string(campos[0]), r);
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
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int a = hex_value(texto[2 * i]), b = hex_value(texto[2 * i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    d[i] = static_cast<std::uint8_t>(a << 4 | b);
  }
  return d;
}

bool hash_cache_key_ok(std::string_view ruta) { return ruta.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos; }

std::optional<HashCache> parse_hash_cache(std::string_view texto) {
  if (!utf8_ok(texto)) return std::nullopt;
  HashCache cache;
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
  std::string s;
  s.reserve(cache.size() * 200);
  for (const auto& [ruta, r] : cache) {
    if (ruta.empty() || !hash_cache_key_ok(ruta)) continue;
    s += ruta;
    s += '\t';
    s += std::to_string(r.tam);
    s += '\t';
    s += std::to_string(r.modificado);
    s += '\t';
    s += hash_to_hex(r.muestra);
    s += '\t';
    if (r.completo) s += hash_to_hex(*r.completo);
    s += '\t';
    if (r.identidad) {
      s += std::to_string(r.identidad->serie);
      s += '\t';
      s += std::to_string(r.identidad->indice);
    } else {
      s += '\t';
    }
    s += '\n';
  }
  return s;
}

}  // namespace hallazgos
