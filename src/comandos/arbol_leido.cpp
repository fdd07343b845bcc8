#include "comandos/anteriores.h"

// arbol.bin's reader on its own: it takes bytes from disk that a kill or a
// damaged drive may have cut, and is fuzzed alone.
#include <algorithm>

namespace comandos {

namespace {

constexpr std::size_t REGISTRO_FIJO = 38;

template <class T>
T read_le(const unsigned char* p) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

// Length of the valid sequence at `i`, or 0 with `*parte` set to the bytes
// of its longest valid beginning (what one U+FFFD replaces).
std::size_t valid_sequence(const unsigned char* s, std::size_t n, std::size_t i, std::size_t* parte) {
  const unsigned char b = s[i];
  std::size_t largo;
  unsigned char bajo = 0x80, alto = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) largo = 2;
  else if (b >= 0xE0 && b <= 0xEF) {
    largo = 3;
    if (b == 0xE0) bajo = 0xA0;
    if (b == 0xED) alto = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    largo = 4;
    if (b == 0xF0) bajo = 0x90;
    if (b == 0xF4) alto = 0x8F;
  } else {
    *parte = 1;
    return 0;
  }
  for (std::size_t k = 1; k < largo; ++k) {
    const bool dentro = i + k < n && s[i + k] >= (k == 1 ? bajo : 0x80) && s[i + k] <= (k == 1 ? alto : 0xBF);
    if (!dentro) {
      *parte = k;
      return 0;
    }
  }
  return largo;
}

}  // namespace

std::string utf8_replacing(std::string_view texto) {
  const auto* s = reinterpret_cast<const unsigned char*>(texto.data());
  const std::size_t n = texto.size();
  std::size_t i = 0;
  while (i < n && s[i] < 0x80) ++i;
  if (i == n) return std::string(texto);
  std::string r;
  r.reserve(n);
  r.append(texto.substr(0, i));
  while (i < n) {
    if (s[i] < 0x80) {
      r.push_back(static_cast<char>(s[i++]));
      continue;
    }
    std::size_t parte = 0;
    if (auto largo = valid_sequence(s, n, i, &parte)) {
      r.append(texto.substr(i, largo));
      i += largo;
    } else {
      r.append("\xEF\xBF\xBD");
      i += parte;
    }
  }
  return r;
}

std::optional<ArbolLeido> read_tree_file(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto cuenta = read_le<std::uint32_t>(p);
  if (cuenta > MAX_NODOS_ARBOL) return std::nullopt;
  // A false count in a short file must not reserve more than the file can hold.
  const auto cabe = std::min<std::size_t>(cuenta, bytes.size() / REGISTRO_FIJO);
  // First pass: bounds and parents only, counting each node's children so
  // that every child list is allocated once.
  std::vector<std::uint32_t> hijos;
  hijos.reserve(cabe);
  std::size_t pos = 4;
  for (std::uint32_t k = 0; k < cuenta; ++k) {
    if (bytes.size() - pos < REGISTRO_FIJO) return std::nullopt;
    const auto padre = read_le<std::uint32_t>(p + pos);
    const auto largo = read_le<std::uint16_t>(p + pos + 36);
    pos += REGISTRO_FIJO;
    if (bytes.size() - pos < largo) return std::nullopt;
    pos += largo;
    if (padre != escaneo::SIN_PADRE) {
      if (padre >= k) return std::nullopt;
      ++hijos[padre];
    }
    hijos.push_back(0);
  }
  ArbolLeido a;
  a.nodos.resize(cuenta);
  pos = 4;
  for (std::uint32_t k = 0; k < cuenta; ++k) {
    const auto* r = p + pos;
    auto& n = a.nodos[k];
    n.padre = read_le<std::uint32_t>(r);
    n.tam = read_le<std::uint64_t>(r + 4);
    n.local = read_le<std::uint64_t>(r + 12);
    n.archivos = read_le<std::uint64_t>(r + 20);
    n.reciente = read_le<std::uint64_t>(r + 28);
    const auto largo = read_le<std::uint16_t>(r + 36);
    pos += REGISTRO_FIJO;
    n.nombre = utf8_replacing(bytes.substr(pos, largo));
    pos += largo;
    if (hijos[k]) n.hijos.reserve(hijos[k]);
    if (n.padre == escaneo::SIN_PADRE) a.raices.push_back(k);
    else a.nodos[n.padre].hijos.push_back(k);
  }
  return a;
}

}  // namespace comandos
