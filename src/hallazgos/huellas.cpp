/*
 * Reads and writes a text cache of content hashes, one record per line in seven tab-separated
 * fields. The text can be loaded whole into a map, or held by HashCacheFile, which indexes its
 * lines by key and parses a record again when it is asked for. Both ways share one line parser and
 * one line writer, so the format is settled in a single place. Merging copies held lines that are
 * already in the writer's form and appends the new records. Text that is not UTF-8 is refused as a
 * whole, while a malformed line is only skipped.
 */
#include "hallazgos/huellas.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <thread>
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

// The cast matters: where char is signed, a byte above 127 would index before the table.
int hex_value(char c) { return kValorHex[static_cast<unsigned char>(c)]; }

// Optional "+", then digits only, within `maximo`.
std::optional<std::uint64_t> unsigned_decimal(std::string_view s, std::uint64_t maximo) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests v * 10 + d <= maximo without computing it, so nothing wraps. With maximo 4294967295
    // and v = 429496729, a digit 5 passes, while 6 makes the right side 429496728 and fails.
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
      // Copied rather than read through a cast pointer, since the position need not be aligned.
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
    // `n` counts the continuation bytes still to come; `cp` starts with the payload bits of the
    // lead byte.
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
    // A sequence cut off by the end of the text is refused before its bytes are read.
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

// Written as the writer writes a number: no sign, no leading zero.
bool plain_decimal(std::string_view s) { return !s.empty() && s[0] != '+' && (s.size() == 1 || s[0] != '0'); }
// Looks only for A to F, so it expects text that hash_from_hex has already accepted.
bool lower_hex(std::string_view s) {
  bool mayuscula = false;
  for (const char c : s) mayuscula |= c >= 'A' && c <= 'F';
  return !mayuscula;
}

struct LineaLeida {
  // Points into the parsed text and must not outlive it.
  std::string_view clave;
  ContentHashRecord r;
  bool como_escrita = false;  // the writer would write this line byte for byte
};

// Key, size, time and sample hash are required, and the line is dropped without them. A full hash
// or identity that does not parse is only left out; an identity needs both its numbers.
std::optional<LineaLeida> parse_line(std::string_view linea) {
  std::string_view campos[7];
  std::size_t n = 0;
  for (;;) {
    const auto tab = linea.find('\t');
    if (n == 7) return std::nullopt;  // an eighth field
    campos[n++] = linea.substr(0, tab);
    if (tab == std::string_view::npos) break;
    linea.remove_prefix(tab + 1);
  }
  if (n != 7) return std::nullopt;
  if (campos[0].empty() || !hash_cache_key_ok(campos[0])) return std::nullopt;
  const auto tam = unsigned_decimal(campos[1], UINT64_MAX);
  const auto modificado = unsigned_decimal(campos[2], UINT64_MAX);
  const auto muestra = hash_from_hex(campos[3]);
  if (!tam || !modificado || !muestra) return std::nullopt;
  LineaLeida l;
  l.clave = campos[0];
  l.r.tam = *tam;
  l.r.modificado = *modificado;
  l.r.muestra = *muestra;
  l.r.completo = hash_from_hex(campos[4]);
  const auto serie = unsigned_decimal(campos[5], UINT32_MAX);
  const auto indice = unsigned_decimal(campos[6], UINT64_MAX);
  if (serie && indice) l.r.identidad = FileIdentity{static_cast<std::uint32_t>(*serie), *indice};
  const bool identidad_escrita =
      l.r.identidad ? plain_decimal(campos[5]) && plain_decimal(campos[6]) : campos[5].empty() && campos[6].empty();
  // "007" and "+7" read as 7 but would be written "7", so such a line does not count as written.
  // Nor does one with an unreadable optional field, which the writer would leave empty.
  l.como_escrita = plain_decimal(campos[1]) && plain_decimal(campos[2]) && lower_hex(campos[3]) &&
                   (l.r.completo ? lower_hex(campos[4]) : campos[4].empty()) && identidad_escrita;
  return l;
}

// Calls `f` with each line, without its LF and a CR before it, and its offset.
template <typename F>
void each_line(std::string_view texto, F&& f) {
  std::size_t desde = 0;
  // A last line without LF is still delivered, and a text that ends in LF gives no empty line
  // after it.
  while (desde < texto.size()) {
    const auto fin = texto.find('\n', desde);
    std::size_t largo = (fin == std::string_view::npos ? texto.size() : fin) - desde;
    if (largo && texto[desde + largo - 1] == '\r') --largo;
    f(texto.substr(desde, largo), desde);
    if (fin == std::string_view::npos) break;
    desde = fin + 1;
  }
}

// The longest line the writer makes for a key of `clave` bytes.
std::size_t line_room(std::size_t clave) { return clave + 3 * 21 + 11 + 2 * 64 + 7; }

// Checks nothing: the caller provides line_room bytes and a key that passed hash_cache_key_ok.
// That room covers the 64-bit numbers, the 32-bit serial, two hashes of 64 digits, six tabs and
// the LF.
char* put_line(char* p, std::string_view ruta, const ContentHashRecord& r) {
  auto numero = [&p](std::uint64_t v) { p = std::to_chars(p, p + 21, v).ptr; };
  auto hex = [&p](const Digest& d) {
    for (const std::uint8_t b : d) {
      *p++ = kHex[b >> 4];
      *p++ = kHex[b & 0xF];
    }
  };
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
  return p;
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
  // Digits are judged once after the loop instead of one by one, as a -1 keeps the sign bit set
  // through any later OR.
  int malos = 0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const int a = hex_value(texto[2 * i]), b = hex_value(texto[2 * i + 1]);
    malos |= a | b;  // negative once any digit was not one
    d[i] = static_cast<std::uint8_t>(((static_cast<unsigned>(a) << 4) | static_cast<unsigned>(b)) & 0xFF);
  }
  if (malos < 0) return std::nullopt;
  return d;
}

bool hash_cache_key_ok(std::string_view ruta) {
  // These characters would break the line format. The explicit length is needed because the NUL in
  // the literal would otherwise end the view.
  return ruta.find_first_of(std::string_view("\t\r\n\0", 4)) == std::string_view::npos;
}

std::optional<HashCache> parse_hash_cache(std::string_view texto) {
  if (!utf8_ok(texto)) return std::nullopt;
  HashCache cache;
  cache.reserve(static_cast<std::size_t>(std::count(texto.begin(), texto.end(), '\n')) + 1);
  each_line(texto, [&cache](std::string_view linea, std::size_t) {
    auto l = parse_line(linea);
    if (!l) return;
    // A repeated key keeps its last record, the same rule as in HashCacheFile::read.
    auto [it, nuevo] = cache.try_emplace(std::string(l->clave), l->r);
    if (!nuevo) it->second = l->r;
  });
  return cache;
}

std::string format_hash_cache(const HashCache& cache) {
  // An upper bound is added up first, so put_line can write through a bare pointer without growth;
  // the final resize cuts off the unused rest.
  std::size_t largo = 0;
  for (const auto& [ruta, r] : cache) largo += line_room(ruta.size());
  std::string s(largo, '\0');
  char* p = s.data();
  for (const auto& [ruta, r] : cache)
    if (!ruta.empty() && hash_cache_key_ok(ruta)) p = put_line(p, ruta, r);
  s.resize(static_cast<std::size_t>(p - s.data()));
  return s;
}

// Linear probing from the hash: returns the slot that holds the key, or the empty one where it
// would go. The mask needs a table size that is a power of two, and the loop needs an empty slot
// to end on a missing key.
std::size_t HashCacheFile::slot_of(std::string_view clave, std::size_t hash) const {
  const std::size_t mascara = tabla_.size() - 1;
  std::size_t i = hash & mascara;
  for (; tabla_[i] != 0; i = (i + 1) & mascara) {
    const Linea& l = lineas_[tabla_[i] - 1];
    // The stored hash is compared first, so the text is seldom touched for a different key.
    if (l.hash == hash && key_of(l) == clave) break;
  }
  return i;
}

std::optional<HashCacheFile> HashCacheFile::read(std::string texto) {
  HashCacheFile f;
  f.texto_ = std::move(texto);
  const std::string_view t(f.texto_);
  // Pieces cut after a line feed, which is never inside a UTF-8 sequence:
  // each is checked and its lines read on a thread of its own.
  const std::size_t hilos =
      t.size() < (std::size_t{1} << 22) ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
  std::vector<std::size_t> cortes{0};
  for (std::size_t k = 1; k < hilos; ++k) {
    // Searching no earlier than the last cut keeps the cuts ascending when one line spans several
    // pieces. A piece may then be empty, which passes as valid.
    const std::size_t lf = t.find('\n', std::max(cortes.back(), k * (t.size() / hilos)));
    cortes.push_back(lf == std::string_view::npos ? t.size() : lf + 1);
  }
  cortes.push_back(t.size());
  std::vector<std::vector<Linea>> partes(hilos);
  // char, not bool: the packed bits of vector<bool> would have several threads writing to the same
  // byte.
  std::vector<char> validas(hilos, 0);
  auto leer_parte = [&](std::size_t k) {
    const std::string_view parte = t.substr(cortes[k], cortes[k + 1] - cortes[k]);
    if (!utf8_ok(parte)) return;
    validas[k] = 1;
    partes[k].reserve(static_cast<std::size_t>(std::count(parte.begin(), parte.end(), '\n')) + 1);
    each_line(parte, [&](std::string_view linea, std::size_t desde) {
      const auto l = parse_line(linea);
      // Lines past 4 GiB cannot be indexed; the file the writer makes is far smaller.
      if (!l || linea.size() > UINT32_MAX) return;
      // `desde` counts from the start of the piece; adding the cut makes it a position in the
      // whole text. Offsets, unlike views, stay right when the object is moved.
      partes[k].push_back({cortes[k] + desde, std::hash<std::string_view>{}(l->clave),
                           static_cast<std::uint32_t>(l->clave.size()), static_cast<std::uint32_t>(linea.size()),
                           l->como_escrita});
    });
  };
  {
    // Leaving this scope joins the threads, so the results are complete before they are looked at.
    // The calling thread reads piece 0 itself.
    std::vector<std::jthread> trabajadores;
    for (std::size_t k = 1; k < hilos; ++k) trabajadores.emplace_back(leer_parte, k);
    leer_parte(0);
  }
  if (std::find(validas.begin(), validas.end(), 0) != validas.end()) return std::nullopt;

  std::size_t lineas = 0;
  for (const auto& p : partes) lineas += p.size();
  // A power of two, and at most half full so that probes stay short and meet an empty slot: 1,000
  // lines get 2,048 slots.
  std::size_t capacidad = 16;
  while (capacidad < 2 * lineas) capacidad *= 2;
  f.tabla_.assign(capacidad, 0);
  f.lineas_.reserve(lineas);
  // Pieces are taken in file order, which lets the later line win across pieces too.
  for (auto& p : partes) {
    for (const Linea& l : p) {
      auto& hueco = f.tabla_[f.slot_of(f.key_of(l), l.hash)];
      if (hueco != 0) {
        f.lineas_[hueco - 1] = l;  // the later line wins
        continue;
      }
      f.lineas_.push_back(l);
      // Positions are stored plus one, as 0 marks an empty slot.
      hueco = static_cast<std::uint32_t>(f.lineas_.size());
    }
    // The swap gives the piece's memory back at once rather than when the function ends.
    std::vector<Linea>().swap(p);
  }
  return f;
}

std::optional<ContentHashRecord> HashCacheFile::find(std::string_view clave) const {
  if (tabla_.empty()) return std::nullopt;
  const std::uint32_t i = tabla_[slot_of(clave, std::hash<std::string_view>{}(clave))];
  if (i == 0) return std::nullopt;
  const Linea& l = lineas_[i - 1];
  // Only lines that parsed were indexed, so parsing the same bytes again yields a record and the
  // result is used unchecked.
  return parse_line(std::string_view(texto_).substr(l.desde, l.largo))->r;
}

std::string HashCacheFile::merged_text(const HashCache& nuevos) const {
  std::vector<bool> reemplazada(lineas_.size(), false);
  std::size_t largo = 0;
  for (const auto& [ruta, r] : nuevos) {
    largo += line_room(ruta.size());
    if (tabla_.empty()) continue;
    // Marks the held line that a new record replaces. Indexed keys have passed the writer's key
    // test, so a new record that will not be written cannot remove a held one.
    if (const std::uint32_t i = tabla_[slot_of(ruta, std::hash<std::string_view>{}(ruta))]) reemplazada[i - 1] = true;
  }
  // A line in the writer's form needs its own length plus LF; another is written anew and needs
  // room for the longest form.
  for (const Linea& l : lineas_) largo += std::max<std::size_t>(l.largo + 1, l.como_escrita ? 0 : line_room(l.clave));
  std::string s(largo, '\0');
  char* p = s.data();
  for (std::size_t k = 0; k < lineas_.size(); ++k) {
    if (reemplazada[k]) continue;
    const Linea& l = lineas_[k];
    const std::string_view linea = std::string_view(texto_).substr(l.desde, l.largo);
    if (l.como_escrita) {
      std::memcpy(p, linea.data(), linea.size());
      p += linea.size();
      *p++ = '\n';
    } else {
      p = put_line(p, key_of(l), parse_line(linea)->r);
    }
  }
  // New records follow the kept lines, and each key appears once because replaced lines were
  // skipped.
  for (const auto& [ruta, r] : nuevos)
    if (!ruta.empty() && hash_cache_key_ok(ruta)) p = put_line(p, ruta, r);
  s.resize(static_cast<std::size_t>(p - s.data()));
  return s;
}

}  // namespace hallazgos
