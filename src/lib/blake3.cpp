#include "lib/blake3.h"

#include <algorithm>
#include <cstring>

namespace lib {
namespace {

constexpr std::array<std::uint32_t, 8> IV = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                             0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::uint32_t CHUNK_START = 1, CHUNK_END = 2, PARENT = 4, ROOT = 8;
constexpr std::size_t CHUNK_LEN = 1024, BLOCK_LEN = 64;
constexpr std::array<std::uint8_t, 16> PERMUTACION = {2, 6, 3, 10, 7, 0, 4, 13,
                                                      1, 11, 12, 5, 9, 14, 15, 8};

inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline void g(std::uint32_t* s, int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  s[a] = s[a] + s[b] + mx;
  s[d] = rotr(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + my;
  s[d] = rotr(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotr(s[b] ^ s[c], 7);
}

// The full 16-word output of the compression function.
std::array<std::uint32_t, 16> comprimir(const std::array<std::uint32_t, 8>& cv,
                                        const std::uint8_t* bloque, std::uint64_t contador,
                                        std::uint32_t tam_bloque, std::uint32_t flags) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    m[i] = std::uint32_t(bloque[4 * i]) | std::uint32_t(bloque[4 * i + 1]) << 8 |
           std::uint32_t(bloque[4 * i + 2]) << 16 | std::uint32_t(bloque[4 * i + 3]) << 24;
  }
  std::uint32_t s[16] = {cv[0], cv[1], cv[2], cv[3], cv[4], cv[5], cv[6], cv[7],
                         IV[0], IV[1], IV[2], IV[3], std::uint32_t(contador),
                         std::uint32_t(contador >> 32), tam_bloque, flags};
  for (int ronda = 0; ronda < 7; ++ronda) {
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    if (ronda < 6) {
      std::uint32_t p[16];
      for (int i = 0; i < 16; ++i) p[i] = m[PERMUTACION[i]];
      std::memcpy(m, p, sizeof m);
    }
  }
  std::array<std::uint32_t, 16> out;
  for (int i = 0; i < 8; ++i) {
    out[i] = s[i] ^ s[i + 8];
    out[i + 8] = s[i + 8] ^ cv[i];
  }
  return out;
}

std::array<std::uint32_t, 8> primeros8(const std::array<std::uint32_t, 16>& w) {
  std::array<std::uint32_t, 8> r;
  std::copy_n(w.begin(), 8, r.begin());
  return r;
}

// What is still to be compressed: either the last block of a chunk or a parent node.
struct Salida {
  std::array<std::uint32_t, 8> cv;
  std::array<std::uint8_t, 64> bloque;
  std::uint64_t contador;
  std::uint32_t tam;
  std::uint32_t flags;
};

Salida padre(const std::array<std::uint32_t, 8>& izq, const std::array<std::uint32_t, 8>& der) {
  Salida s{IV, {}, 0, BLOCK_LEN, PARENT};
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) {
      s.bloque[4 * i + b] = std::uint8_t(izq[i] >> (8 * b));
      s.bloque[32 + 4 * i + b] = std::uint8_t(der[i] >> (8 * b));
    }
  }
  return s;
}

}  // namespace

Blake3::Blake3() { empezar_trozo(0); }

void Blake3::empezar_trozo(std::uint64_t contador) {
  trozo_ = Trozo{};
  trozo_.cv = IV;
  trozo_.contador = contador;
}

void Blake3::apilar(const std::array<std::uint32_t, 8>& cv_nuevo, std::uint64_t total_trozos) {
  // Merge completed subtrees: one merge per trailing zero bit of the chunk count.
  auto cv = cv_nuevo;
  while ((total_trozos & 1) == 0) {
    Salida p = padre(pila_[--pila_tam_], cv);
    cv = primeros8(comprimir(p.cv, p.bloque.data(), 0, p.tam, p.flags));
    total_trozos >>= 1;
  }
  pila_[pila_tam_++] = cv;
}

void Blake3::cerrar_trozo() {
  std::uint32_t flags = CHUNK_END | (trozo_.bloques_hechos == 0 ? CHUNK_START : 0);
  auto cv = primeros8(comprimir(trozo_.cv, trozo_.bloque.data(), trozo_.contador,
                                trozo_.bloque_tam, flags));
  std::uint64_t total = trozo_.contador + 1;
  apilar(cv, total);
  empezar_trozo(total);
}

void Blake3::update(const void* datos, std::size_t tam) {
  auto p = static_cast<const std::uint8_t*>(datos);
  while (tam > 0) {
    // A full chunk is closed only once more input arrives: the last chunk is the root's.
    if (trozo_.bloques_hechos * BLOCK_LEN + trozo_.bloque_tam == CHUNK_LEN) cerrar_trozo();
    if (trozo_.bloque_tam == BLOCK_LEN) {
      std::uint32_t flags = trozo_.bloques_hechos == 0 ? CHUNK_START : 0;
      trozo_.cv = primeros8(
          comprimir(trozo_.cv, trozo_.bloque.data(), trozo_.contador, BLOCK_LEN, flags));
      ++trozo_.bloques_hechos;
      trozo_.bloque.fill(0);
      trozo_.bloque_tam = 0;
    }
    std::size_t n = std::min<std::size_t>(BLOCK_LEN - trozo_.bloque_tam, tam);
    n = std::min<std::size_t>(n, CHUNK_LEN - trozo_.bloques_hechos * BLOCK_LEN - trozo_.bloque_tam);
    std::memcpy(trozo_.bloque.data() + trozo_.bloque_tam, p, n);
    trozo_.bloque_tam = std::uint8_t(trozo_.bloque_tam + n);
    p += n;
    tam -= n;
  }
}

Blake3Digest Blake3::finalize() const {
  Salida s{trozo_.cv, trozo_.bloque, trozo_.contador, trozo_.bloque_tam,
           CHUNK_END | (trozo_.bloques_hechos == 0 ? CHUNK_START : 0u)};
  for (int i = pila_tam_ - 1; i >= 0; --i) {
    auto cv = primeros8(comprimir(s.cv, s.bloque.data(), s.contador, s.tam, s.flags));
    s = padre(pila_[i], cv);
  }
  auto w = comprimir(s.cv, s.bloque.data(), s.contador, s.tam, s.flags | ROOT);
  Blake3Digest d;
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) d[4 * i + b] = std::uint8_t(w[i] >> (8 * b));
  }
  return d;
}

Blake3Digest blake3(std::string_view datos) {
  Blake3 h;
  h.update(datos);
  return h.finalize();
}

}  // namespace lib
