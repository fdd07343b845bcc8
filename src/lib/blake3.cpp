/*
 * Computes BLAKE3 incrementally as a tree of 1024-byte chunks. Input fills a 64-byte block buffer,
 * or, when the current chunk is empty and more than a chunk is at hand, goes in batches through
 * the vector kernels. Finished chunks become chaining values on a stack, where neighbours of equal
 * size are merged into parents. The last block is held back uncompressed, because only finalize
 * knows that it ends the input. finalize folds the stack into it and works on copies, so more
 * input can follow.
 */
#include "lib/blake3.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "lib/blake3_nucleos.h"

namespace lib {
namespace {

constexpr std::array<std::uint32_t, 8> IV = {b3::kIv[0], b3::kIv[1], b3::kIv[2], b3::kIv[3],
                                             b3::kIv[4], b3::kIv[5], b3::kIv[6], b3::kIv[7]};
constexpr std::uint32_t CHUNK_START = b3::kChunkStart, CHUNK_END = b3::kChunkEnd, PARENT = b3::kParent,
                        ROOT = b3::kRoot;
constexpr std::size_t CHUNK_LEN = b3::kChunkLen, BLOCK_LEN = b3::kBlockLen;
// Word i of the next round's message is word PERMUTACION[i] of the current one, so round 1 starts
// with words 2 and 6.
constexpr std::array<std::uint8_t, 16> PERMUTACION = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
// Whole chunks hashed in one batch at most.
constexpr std::size_t kMaxLote = 256;

// n must be 1 to 31, since a shift by 32 is undefined.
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
std::array<std::uint32_t, 16> comprimir(const std::array<std::uint32_t, 8>& cv, const std::uint8_t* bloque,
                                        std::uint64_t contador, std::uint32_t tam_bloque, std::uint32_t flags) {
  std::uint32_t m[16];
  for (int i = 0; i < 16; ++i) {
    // Assembling the word from bytes fixes little-endian order and puts no alignment demand on the
    // input.
    m[i] = std::uint32_t(bloque[4 * i]) | std::uint32_t(bloque[4 * i + 1]) << 8 |
           std::uint32_t(bloque[4 * i + 2]) << 16 | std::uint32_t(bloque[4 * i + 3]) << 24;
  }
  std::uint32_t s[16] = {cv[0],
                         cv[1],
                         cv[2],
                         cv[3],
                         cv[4],
                         cv[5],
                         cv[6],
                         cv[7],
                         IV[0],
                         IV[1],
                         IV[2],
                         IV[3],
                         std::uint32_t(contador),
                         std::uint32_t(contador >> 32),
                         tam_bloque,
                         flags};
  for (int ronda = 0; ronda < 7; ++ronda) {
    // The first four calls mix the columns of the 4 x 4 state and the next four its diagonals. The
    // kernels in blake3_simd.cpp must keep this same order.
    g(s, 0, 4, 8, 12, m[0], m[1]);
    g(s, 1, 5, 9, 13, m[2], m[3]);
    g(s, 2, 6, 10, 14, m[4], m[5]);
    g(s, 3, 7, 11, 15, m[6], m[7]);
    g(s, 0, 5, 10, 15, m[8], m[9]);
    g(s, 1, 6, 11, 12, m[10], m[11]);
    g(s, 2, 7, 8, 13, m[12], m[13]);
    g(s, 3, 4, 9, 14, m[14], m[15]);
    // Seven rounds need six permutations, as the message is not used after the last round.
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
  // Kept uncompressed so that finalize can still add ROOT to whichever node turns out to be the
  // top one.
  std::array<std::uint32_t, 8> cv;
  std::array<std::uint8_t, 64> bloque;
  std::uint64_t contador;
  std::uint32_t tam;
  std::uint32_t flags;
};

Salida padre(const std::array<std::uint32_t, 8>& izq, const std::array<std::uint32_t, 8>& der) {
  // A parent starts from IV, not from a child's value, with counter 0 and a full block: 32 bytes
  // of the left child, then 32 of the right.
  Salida s{IV, {}, 0, BLOCK_LEN, PARENT};
  for (int i = 0; i < 8; ++i) {
    for (int b = 0; b < 4; ++b) {
      s.bloque[4 * i + b] = std::uint8_t(izq[i] >> (8 * b));
      s.bloque[32 + 4 * i + b] = std::uint8_t(der[i] >> (8 * b));
    }
  }
  return s;
}

// The portable kernel: one input at a time.
void muchos_portable(const b3::Tarea& t, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    auto cv = IV;
    const std::uint8_t* in = t.entrada + i * t.paso;
    std::uint64_t contador = t.contador + (t.incrementar ? i : 0);
    for (std::size_t b = 0; b < t.bloques; ++b) {
      // With a single block, as in a parent, that block is both first and last and gets both sets
      // of flags.
      std::uint32_t flags = t.flags | (b == 0 ? t.inicio : 0) | (b + 1 == t.bloques ? t.fin : 0);
      cv = primeros8(comprimir(cv, in + b * BLOCK_LEN, contador, BLOCK_LEN, flags));
    }
    std::memcpy(t.salida + 32 * i, cv.data(), 32);
  }
}

bool cpu_tiene(Blake3Kernel k) {
#if defined(__x86_64__) || defined(__i386__)
  switch (k) {
    case Blake3Kernel::kPortable:
      return true;
    case Blake3Kernel::kSse41:
      return __builtin_cpu_supports("sse4.1");
    case Blake3Kernel::kAvx2:
      return __builtin_cpu_supports("avx2");
    case Blake3Kernel::kAvx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
#else
  return k == Blake3Kernel::kPortable;
#endif
}

// n inputs through the widest kernels allowed, the narrower ones taking the rest.
void muchos(Blake3Kernel k, b3::Tarea t, std::size_t n) {
  // Moves the task past the finished inputs. The counter moves only for chunks; parents keep
  // theirs at 0.
  auto avanzar = [&](std::size_t hechos) {
    t.entrada += hechos * t.paso;
    t.salida += 32 * hechos;
    if (t.incrementar) t.contador += hechos;
    n -= hechos;
  };
#if defined(__x86_64__) || defined(__i386__)
  // The enum runs from narrow to wide, so a wide kernel also admits the narrower ones for the
  // remainder. With AVX-512 and n = 29, the split is 16, 8, 4 and one input for the portable
  // kernel.
  if (k >= Blake3Kernel::kAvx512)
    for (; n >= 16; avanzar(16)) b3::muchos16_avx512(t);
  if (k >= Blake3Kernel::kAvx2)
    for (; n >= 8; avanzar(8)) b3::muchos8_avx2(t);
  if (k >= Blake3Kernel::kSse41)
    for (; n >= 4; avanzar(4)) b3::muchos4_sse41(t);
#endif
  muchos_portable(t, n);
}

// Reduces n adjacent chaining values (n a power of two) to their subtree's.
// In place: each kernel group reads its parent blocks before it writes, and
// writes only below what the later groups read.
std::array<std::uint32_t, 8> reducir(Blake3Kernel k, std::uint8_t* cvs, std::size_t n) {
  // Two adjacent 32-byte values already form one 64-byte parent block, so nothing is copied
  // between levels. For n = 8 the passes produce 4, 2 and 1 values; n = 1 passes through
  // unchanged.
  for (; n > 1; n /= 2) muchos(k, {cvs, BLOCK_LEN, 1, 0, false, PARENT, 0, 0, cvs}, n / 2);
  std::array<std::uint32_t, 8> cv;
  std::memcpy(cv.data(), cvs, 32);
  return cv;
}

Blake3Kernel mejor() {
  for (auto k : {Blake3Kernel::kAvx512, Blake3Kernel::kAvx2, Blake3Kernel::kSse41})
    if (cpu_tiene(k)) return k;
  return Blake3Kernel::kPortable;
}

}  // namespace

Blake3Kernel blake3_best_kernel() {
  // The processor is probed once, and C++ makes this initialisation thread-safe.
  static const Blake3Kernel k = mejor();
  return k;
}

bool blake3_kernel_available(Blake3Kernel k) { return cpu_tiene(k); }

Blake3::Blake3() : Blake3(blake3_best_kernel()) {}

Blake3::Blake3(Blake3Kernel k) : nucleo_(cpu_tiene(k) ? k : blake3_best_kernel()) { empezar_trozo(0); }

void Blake3::empezar_trozo(std::uint64_t contador) {
  trozo_ = Trozo{};
  trozo_.cv = IV;
  trozo_.contador = contador;
}

void Blake3::apilar(const std::array<std::uint32_t, 8>& cv_nuevo, std::uint64_t total_trozos) {
  // The stack holds one subtree per set bit of the chunk count: merge equal
  // neighbours until it does again.
  pila_[pila_tam_++] = cv_nuevo;
  // With chunk 4 pushed, the stack holds a two-chunk subtree, chunk 3 and chunk 4. popcount(4) is
  // 1, so two merges follow: 3 with 4, then the pair with the first subtree. These merges never
  // carry ROOT, so callers must know that more input follows.
  while (pila_tam_ > std::popcount(total_trozos)) {
    Salida p = padre(pila_[pila_tam_ - 2], pila_[pila_tam_ - 1]);
    pila_tam_ -= 2;
    pila_[pila_tam_++] = primeros8(comprimir(p.cv, p.bloque.data(), 0, p.tam, p.flags));
  }
}

void Blake3::cerrar_trozo() {
  // Runs on a full chunk, whose first 15 blocks are already in cv and whose 16th still waits in
  // the buffer.
  std::uint32_t flags = CHUNK_END | (trozo_.bloques_hechos == 0 ? CHUNK_START : 0);
  auto cv = primeros8(comprimir(trozo_.cv, trozo_.bloque.data(), trozo_.contador, trozo_.bloque_tam, flags));
  std::uint64_t total = trozo_.contador + 1;
  apilar(cv, total);
  empezar_trozo(total);
}

void Blake3::update(const void* datos, std::size_t tam) {
  auto p = static_cast<const std::uint8_t*>(datos);
  while (tam > 0) {
    // A full chunk is closed only once more input arrives: the last chunk is the root's.
    if (trozo_.bloques_hechos * BLOCK_LEN + trozo_.bloque_tam == CHUNK_LEN) cerrar_trozo();
    if (trozo_.bloques_hechos == 0 && trozo_.bloque_tam == 0 && tam > CHUNK_LEN) {
      // Whole chunks with more input after them: hash them side by side, then
      // fold them into the largest subtrees that start where they start.
      alignas(64) std::uint8_t cvs[kMaxLote * 32];
      const std::uint64_t c0 = trozo_.contador;
      // The - 1 leaves at least one byte for the buffer, so the batch cannot swallow the last
      // chunk: 2048 bytes give one chunk here, 2049 give two.
      const std::size_t total = std::min<std::size_t>((tam - 1) / CHUNK_LEN, kMaxLote);
      muchos(nucleo_, {p, CHUNK_LEN, CHUNK_LEN / BLOCK_LEN, c0, true, 0, CHUNK_START, CHUNK_END, cvs}, total);
      for (std::size_t i = 0; i < total;) {
        const std::uint64_t c = c0 + i;
        std::size_t n = std::bit_floor(total - i);
        // c & (~c + 1) is the lowest set bit of c, the largest subtree that may start at chunk c.
        // With c0 = 3 and total = 10, the pieces are 1, 4, 4 and 1 chunks, starting at 3, 4, 8 and
        // 12.
        if (c != 0) n = std::min<std::size_t>(n, std::size_t(c & (~c + 1)));
        apilar(reducir(nucleo_, cvs + 32 * i, n), c + n);
        i += n;
      }
      empezar_trozo(c0 + total);
      p += total * CHUNK_LEN;
      tam -= total * CHUNK_LEN;
      continue;
    }
    // Reached only while input remains, so a chunk's final block stays buffered for CHUNK_END.
    // Clearing the buffer matters because a short last block must be padded with zeros.
    if (trozo_.bloque_tam == BLOCK_LEN) {
      std::uint32_t flags = trozo_.bloques_hechos == 0 ? CHUNK_START : 0;
      trozo_.cv = primeros8(comprimir(trozo_.cv, trozo_.bloque.data(), trozo_.contador, BLOCK_LEN, flags));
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
  // Empty input also ends here, as a zero block of length 0 with both chunk flags.
  Salida s{trozo_.cv, trozo_.bloque, trozo_.contador, trozo_.bloque_tam,
           CHUNK_END | (trozo_.bloques_hechos == 0 ? CHUNK_START : 0u)};
  // The top of the stack is the nearest left neighbour, so the node in hand is always the right
  // child. Each pass compresses it without ROOT; the node left after the loop is the root.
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

Blake3Digest blake3(std::string_view datos, Blake3Kernel k) {
  Blake3 h(k);
  h.update(datos);
  return h.finalize();
}

}  // namespace lib
