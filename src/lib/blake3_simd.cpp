// Vector kernels for BLAKE3: one input per 32-bit lane, the sixteen state
// words and sixteen message words each held in one register. Messages are
// loaded row by row and transposed so that register k holds word k of every
// input.
#if defined(__x86_64__) || defined(__i386__)
// GCC 12 warns inside its own AVX-512 header, on the undefined vectors it
// starts some intrinsics from; nothing of ours is read uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstring>

#include "lib/blake3_nucleos.h"

namespace lib::b3 {
namespace {

// One round's eight G calls, given the vector operations as macros.
#define B3_G(a, b, c, d, x, y) \
  a = SUMA(SUMA(a, b), x);     \
  d = ROT16(XOR(d, a));        \
  c = SUMA(c, d);              \
  b = ROT12(XOR(b, c));        \
  a = SUMA(SUMA(a, b), y);     \
  d = ROT8(XOR(d, a));         \
  c = SUMA(c, d);              \
  b = ROT7(XOR(b, c));

// Four column calls, then four diagonal ones, as in the portable comprimir. The message registers
// stay in place and kHorario supplies the permuted index; for example, round 1 starts with m[2]
// and m[6].
#define B3_RONDA(v, m, r)                                                     \
  B3_G(v[0], v[4], v[8], v[12], m[kHorario.s[r][0]], m[kHorario.s[r][1]]);    \
  B3_G(v[1], v[5], v[9], v[13], m[kHorario.s[r][2]], m[kHorario.s[r][3]]);    \
  B3_G(v[2], v[6], v[10], v[14], m[kHorario.s[r][4]], m[kHorario.s[r][5]]);   \
  B3_G(v[3], v[7], v[11], v[15], m[kHorario.s[r][6]], m[kHorario.s[r][7]]);   \
  B3_G(v[0], v[5], v[10], v[15], m[kHorario.s[r][8]], m[kHorario.s[r][9]]);   \
  B3_G(v[1], v[6], v[11], v[12], m[kHorario.s[r][10]], m[kHorario.s[r][11]]); \
  B3_G(v[2], v[7], v[8], v[13], m[kHorario.s[r][12]], m[kHorario.s[r][13]]);  \
  B3_G(v[3], v[4], v[9], v[14], m[kHorario.s[r][14]], m[kHorario.s[r][15]]);

// The rounds are written out with constant r, so the table lookups can be resolved at compile
// time. The expansion ends in a semicolon, which is why its uses have none.
#define B3_SIETE_RONDAS(v, m) \
  B3_RONDA(v, m, 0)           \
  B3_RONDA(v, m, 1)           \
  B3_RONDA(v, m, 2)           \
  B3_RONDA(v, m, 3)           \
  B3_RONDA(v, m, 4)           \
  B3_RONDA(v, m, 5)           \
  B3_RONDA(v, m, 6)

// Lane counters, split in low and high words.
template <int N>
void contadores(const Tarea& t, std::uint32_t (&lo)[N], std::uint32_t (&hi)[N]) {
  for (int i = 0; i < N; ++i) {
    // The sum is made in 64 bits before the split so that a carry reaches the high word. From
    // 0xFFFFFFFE, four lanes get low words FFFFFFFE, FFFFFFFF, 0 and 1, and high words 0, 0, 1 and
    // 1.
    std::uint64_t c = t.contador + (t.incrementar ? std::uint64_t(i) : 0);
    lo[i] = std::uint32_t(c);
    hi[i] = std::uint32_t(c >> 32);
  }
}

// Lane-major chaining values (register k = word k of each lane) out as each
// lane's 32 bytes.
template <int N>
void escribir_cvs(const std::uint32_t (&h)[8][N], std::uint8_t* salida) {
  for (int i = 0; i < N; ++i) {
    std::uint32_t cv[8];
    for (int k = 0; k < 8; ++k) cv[k] = h[k][i];
    // x86 is little-endian, so a plain copy gives the byte order that the next parent block is
    // read in.
    std::memcpy(salida + 32 * i, cv, 32);
  }
}

std::uint32_t flags_de(const Tarea& t, std::size_t b) {
  // One value serves all lanes, because the inputs of a task have the same number of blocks.
  return t.flags | (b == 0 ? t.inicio : 0) | (b + 1 == t.bloques ? t.fin : 0);
}

// ---------------------------------------------------------------- SSE4.1, 4 lanes

#define Q_SSE __attribute__((target("sse4.1")))

Q_SSE inline __m128i s_rot16(__m128i x) {
  // A rotation by whole bytes is a single shuffle. _mm_set_epi8 lists byte 15 first, so the final
  // 2 means that byte 0 comes from byte 2: 0x44332211 becomes 0x22114433.
  return _mm_shuffle_epi8(x, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
}
Q_SSE inline __m128i s_rot8(__m128i x) {
  // Byte 0 comes from byte 1, so 0x44332211 becomes 0x11443322.
  return _mm_shuffle_epi8(x, _mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
}
// 12 is not a whole number of bytes, so two shifts that add up to 32 replace the shuffle.
Q_SSE inline __m128i s_rot12(__m128i x) { return _mm_or_si128(_mm_srli_epi32(x, 12), _mm_slli_epi32(x, 20)); }
Q_SSE inline __m128i s_rot7(__m128i x) { return _mm_or_si128(_mm_srli_epi32(x, 7), _mm_slli_epi32(x, 25)); }

// Four rows of four words in, four columns out.
Q_SSE inline void s_transponer4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  // t0 becomes a0 b0 a1 b1 and t2 becomes c0 d0 c1 d1; joining their low halves gives a0 b0 c0 d0,
  // the first column.
  __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpackhi_epi32(a, b);
  __m128i t2 = _mm_unpacklo_epi32(c, d), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t2);
  b = _mm_unpackhi_epi64(t0, t2);
  c = _mm_unpacklo_epi64(t1, t3);
  d = _mm_unpackhi_epi64(t1, t3);
}

}  // namespace

Q_SSE void muchos4_sse41(const Tarea& t) {
#define SUMA _mm_add_epi32
#define XOR _mm_xor_si128
#define ROT16 s_rot16
#define ROT12 s_rot12
#define ROT8 s_rot8
#define ROT7 s_rot7
  std::uint32_t lo[4], hi[4];
  // A lane's counter is the same for all blocks of its input, so it is computed once, before the
  // loop.
  contadores<4>(t, lo, hi);
  const __m128i clo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lo));
  const __m128i chi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hi));
  __m128i h[8];
  // Chunks and parents both start from the IV; only their flags and counters tell them apart.
  for (int k = 0; k < 8; ++k) h[k] = _mm_set1_epi32(int(kIv[k]));
  for (std::size_t b = 0; b < t.bloques; ++b) {
    __m128i m[16];
    // A block is four rows of 16 bytes. For row q, register 4q + i first holds that row of input i
    // and, once transposed, word 4q + i of all four inputs.
    for (int q = 0; q < 4; ++q) {
      for (int i = 0; i < 4; ++i)
        m[4 * q + i] =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.entrada + i * t.paso + b * kBlockLen + 16 * q));
      s_transponer4(m[4 * q], m[4 * q + 1], m[4 * q + 2], m[4 * q + 3]);
    }
    // Same layout as the portable state: chaining value, four IV words, counter low and high,
    // block length, flags. Only the chaining value and the counter can differ between lanes.
    __m128i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm_set1_epi32(int(kIv[0])),
                     _mm_set1_epi32(int(kIv[1])),
                     _mm_set1_epi32(int(kIv[2])),
                     _mm_set1_epi32(int(kIv[3])),
                     clo,
                     chi,
                     _mm_set1_epi32(int(kBlockLen)),
                     _mm_set1_epi32(int(flags_de(t, b)))};
    // Only the first eight output words are formed, as a chaining value needs no more. The ROOT
    // compression is left to the portable code.
    B3_SIETE_RONDAS(v, m)
    for (int k = 0; k < 8; ++k) h[k] = _mm_xor_si128(v[k], v[k + 8]);
  }
  alignas(16) std::uint32_t w[8][4];
  // The aligned store requires the alignas(16) on w.
  for (int k = 0; k < 8; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(w[k]), h[k]);
  // Output is written only after every block has been loaded. reducir depends on this, since it
  // passes one buffer as both input and output.
  escribir_cvs<4>(w, t.salida);
#undef SUMA
#undef XOR
#undef ROT16
#undef ROT12
#undef ROT8
#undef ROT7
}

// ---------------------------------------------------------------- AVX2, 8 lanes

namespace {

#define Q_AVX2 __attribute__((target("avx2")))

Q_AVX2 inline __m256i a_rot16(__m256i x) {
  // The 256-bit shuffle works inside each 128-bit half, so both halves get the same byte pattern
  // as s_rot16.
  const __m256i k = _mm256_broadcastsi128_si256(_mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
  return _mm256_shuffle_epi8(x, k);
}
Q_AVX2 inline __m256i a_rot8(__m256i x) {
  // The pattern of s_rot8, repeated for each half.
  const __m256i k = _mm256_broadcastsi128_si256(_mm_set_epi8(12, 15, 14, 13, 8, 11, 10, 9, 4, 7, 6, 5, 0, 3, 2, 1));
  return _mm256_shuffle_epi8(x, k);
}
Q_AVX2 inline __m256i a_rot12(__m256i x) { return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20)); }
Q_AVX2 inline __m256i a_rot7(__m256i x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }

// Eight rows of eight words in r[0..7], eight columns out.
Q_AVX2 inline void a_transponer8(__m256i (&r)[8]) {
  __m256i v[2][4];
  for (int g = 0; g < 2; ++g) {
    // Unpacking also stays inside each 128-bit half. After these steps v[g][c] has word c of rows
    // 4g to 4g + 3 in its low half and word 4 + c of the same rows in its high half.
    __m256i t0 = _mm256_unpacklo_epi32(r[4 * g], r[4 * g + 1]);
    __m256i t1 = _mm256_unpackhi_epi32(r[4 * g], r[4 * g + 1]);
    __m256i t2 = _mm256_unpacklo_epi32(r[4 * g + 2], r[4 * g + 3]);
    __m256i t3 = _mm256_unpackhi_epi32(r[4 * g + 2], r[4 * g + 3]);
    v[g][0] = _mm256_unpacklo_epi64(t0, t2);
    v[g][1] = _mm256_unpackhi_epi64(t0, t2);
    v[g][2] = _mm256_unpacklo_epi64(t1, t3);
    v[g][3] = _mm256_unpackhi_epi64(t1, t3);
  }
  // Each 128-bit half now holds one word of four rows: join the halves.
  for (int c = 0; c < 4; ++c) {
    // 0x20 joins the two low halves and 0x31 the two high ones. For c = 1, r[1] gets word 1 of
    // rows 0 to 7 and r[5] gets word 5.
    r[c] = _mm256_permute2x128_si256(v[0][c], v[1][c], 0x20);
    r[4 + c] = _mm256_permute2x128_si256(v[0][c], v[1][c], 0x31);
  }
}

}  // namespace

// The eight-lane form of muchos4_sse41, with the same steps and order. It needs AVX2, eight
// readable inputs and 256 bytes of output.
Q_AVX2 void muchos8_avx2(const Tarea& t) {
#define SUMA _mm256_add_epi32
#define XOR _mm256_xor_si256
#define ROT16 a_rot16
#define ROT12 a_rot12
#define ROT8 a_rot8
#define ROT7 a_rot7
  std::uint32_t lo[8], hi[8];
  contadores<8>(t, lo, hi);
  const __m256i clo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
  const __m256i chi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi));
  __m256i h[8];
  for (int k = 0; k < 8; ++k) h[k] = _mm256_set1_epi32(int(kIv[k]));
  for (std::size_t b = 0; b < t.bloques; ++b) {
    __m256i m[16];
    // A block is two 32-byte rows per input. The first pass yields message words 0 to 7, the
    // second words 8 to 15, each register holding one word of all eight inputs.
    for (int mitad = 0; mitad < 2; ++mitad) {
      __m256i r[8];
      for (int i = 0; i < 8; ++i)
        r[i] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.entrada + i * t.paso + b * kBlockLen + 32 * mitad));
      a_transponer8(r);
      for (int i = 0; i < 8; ++i) m[8 * mitad + i] = r[i];
    }
    __m256i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm256_set1_epi32(int(kIv[0])),
                     _mm256_set1_epi32(int(kIv[1])),
                     _mm256_set1_epi32(int(kIv[2])),
                     _mm256_set1_epi32(int(kIv[3])),
                     clo,
                     chi,
                     _mm256_set1_epi32(int(kBlockLen)),
                     _mm256_set1_epi32(int(flags_de(t, b)))};
    B3_SIETE_RONDAS(v, m)
    for (int k = 0; k < 8; ++k) h[k] = _mm256_xor_si256(v[k], v[k + 8]);
  }
  alignas(32) std::uint32_t w[8][8];
  // Here the aligned store needs 32-byte alignment.
  for (int k = 0; k < 8; ++k) _mm256_store_si256(reinterpret_cast<__m256i*>(w[k]), h[k]);
  // As with four lanes, nothing is written until all input has been read, so in-place reduction
  // works at this width too.
  escribir_cvs<8>(w, t.salida);
#undef SUMA
#undef XOR
#undef ROT16
#undef ROT12
#undef ROT8
#undef ROT7
}

// ---------------------------------------------------------------- AVX-512, 16 lanes

namespace {

#define Q_AVX512 __attribute__((target("avx512f")))

// AVX-512F rotates 32-bit lanes by any count in one instruction, so no shuffles or shift pairs are
// needed.
Q_AVX512 inline __m512i z_rot16(__m512i x) { return _mm512_ror_epi32(x, 16); }
Q_AVX512 inline __m512i z_rot12(__m512i x) { return _mm512_ror_epi32(x, 12); }
Q_AVX512 inline __m512i z_rot8(__m512i x) { return _mm512_ror_epi32(x, 8); }
Q_AVX512 inline __m512i z_rot7(__m512i x) { return _mm512_ror_epi32(x, 7); }

// Sixteen rows of sixteen words in r[0..15], sixteen columns out.
Q_AVX512 inline void z_transponer16(__m512i (&r)[16]) {
  // Within each 128-bit quarter: v[g][c] holds word (4 * quarter + c) of rows 4g..4g+3.
  __m512i v[4][4];
  for (int g = 0; g < 4; ++g) {
    __m512i t0 = _mm512_unpacklo_epi32(r[4 * g], r[4 * g + 1]);
    __m512i t1 = _mm512_unpackhi_epi32(r[4 * g], r[4 * g + 1]);
    __m512i t2 = _mm512_unpacklo_epi32(r[4 * g + 2], r[4 * g + 3]);
    __m512i t3 = _mm512_unpackhi_epi32(r[4 * g + 2], r[4 * g + 3]);
    v[g][0] = _mm512_unpacklo_epi64(t0, t2);
    v[g][1] = _mm512_unpackhi_epi64(t0, t2);
    v[g][2] = _mm512_unpacklo_epi64(t1, t3);
    v[g][3] = _mm512_unpackhi_epi64(t1, t3);
  }
  // Then a 4 x 4 transpose of the quarters.
  for (int c = 0; c < 4; ++c) {
    // 0x44 takes quarters 0 and 1 of both sources, 0xEE quarters 2 and 3. So a and cc hold the low
    // quarters of rows 0 to 7 and 8 to 15, while b and d hold the high ones.
    __m512i a = _mm512_shuffle_i32x4(v[0][c], v[1][c], 0x44);
    __m512i b = _mm512_shuffle_i32x4(v[0][c], v[1][c], 0xEE);
    __m512i cc = _mm512_shuffle_i32x4(v[2][c], v[3][c], 0x44);
    __m512i d = _mm512_shuffle_i32x4(v[2][c], v[3][c], 0xEE);
    // 0x88 picks quarters 0 and 2 of each source, 0xDD quarters 1 and 3. For c = 0, r[0] collects
    // word 0 of all sixteen rows, r[4] word 4, r[8] word 8 and r[12] word 12.
    r[c] = _mm512_shuffle_i32x4(a, cc, 0x88);
    r[4 + c] = _mm512_shuffle_i32x4(a, cc, 0xDD);
    r[8 + c] = _mm512_shuffle_i32x4(b, d, 0x88);
    r[12 + c] = _mm512_shuffle_i32x4(b, d, 0xDD);
  }
}

}  // namespace

// The sixteen-lane form, needing AVX-512F, sixteen readable inputs and 512 bytes of output.
Q_AVX512 void muchos16_avx512(const Tarea& t) {
#define SUMA _mm512_add_epi32
#define XOR _mm512_xor_si512
#define ROT16 z_rot16
#define ROT12 z_rot12
#define ROT8 z_rot8
#define ROT7 z_rot7
  std::uint32_t lo[16], hi[16];
  contadores<16>(t, lo, hi);
  const __m512i clo = _mm512_loadu_si512(lo);
  const __m512i chi = _mm512_loadu_si512(hi);
  __m512i h[8];
  for (int k = 0; k < 8; ++k) h[k] = _mm512_set1_epi32(int(kIv[k]));
  for (std::size_t b = 0; b < t.bloques; ++b) {
    __m512i m[16];
    // A 64-byte block fills exactly one register, so one load per input and one transpose give all
    // sixteen message words.
    for (int i = 0; i < 16; ++i) m[i] = _mm512_loadu_si512(t.entrada + i * t.paso + b * kBlockLen);
    z_transponer16(m);
    __m512i v[16] = {h[0],
                     h[1],
                     h[2],
                     h[3],
                     h[4],
                     h[5],
                     h[6],
                     h[7],
                     _mm512_set1_epi32(int(kIv[0])),
                     _mm512_set1_epi32(int(kIv[1])),
                     _mm512_set1_epi32(int(kIv[2])),
                     _mm512_set1_epi32(int(kIv[3])),
                     clo,
                     chi,
                     _mm512_set1_epi32(int(kBlockLen)),
                     _mm512_set1_epi32(int(flags_de(t, b)))};
    B3_SIETE_RONDAS(v, m)
    for (int k = 0; k < 8; ++k) h[k] = _mm512_xor_si512(v[k], v[k + 8]);
  }
  alignas(64) std::uint32_t w[8][16];
  // This store needs the 64-byte alignment of w.
  for (int k = 0; k < 8; ++k) _mm512_store_si512(w[k], h[k]);
  escribir_cvs<16>(w, t.salida);
#undef SUMA
#undef XOR
#undef ROT16
#undef ROT12
#undef ROT8
#undef ROT7
}

}  // namespace lib::b3
#endif
