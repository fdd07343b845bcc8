#pragma once
// The vector kernels behind lib::Blake3 (blake3_simd.cpp). Each one hashes
// exactly its width of inputs side by side, one input per vector lane.
#include <cstddef>
#include <cstdint>

namespace lib::b3 {

constexpr std::uint32_t kIv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                  0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
constexpr std::uint32_t kChunkStart = 1, kChunkEnd = 2, kParent = 4, kRoot = 8;
constexpr std::size_t kChunkLen = 1024, kBlockLen = 64;

// The message word order of each of the seven rounds (the permutation applied
// 0..6 times).
struct Horario {
  std::uint8_t s[7][16];
};
constexpr Horario horario() {
  constexpr std::uint8_t perm[16] = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  Horario h{};
  for (int i = 0; i < 16; ++i) h.s[0][i] = std::uint8_t(i);
  for (int r = 1; r < 7; ++r)
    for (int i = 0; i < 16; ++i) h.s[r][i] = h.s[r - 1][perm[i]];
  return h;
}
inline constexpr Horario kHorario = horario();

// Input i (of the kernel's width) starts at entrada + i * paso and has
// `bloques` 64-byte blocks; its counter is contador (+ i when incrementar).
// Block 0 gets flags | inicio, the last block flags | fin. Input i's 32-byte
// chaining value goes to salida + 32 * i.
struct Tarea {
  const std::uint8_t* entrada;
  std::size_t paso;
  std::size_t bloques;
  std::uint64_t contador;
  bool incrementar;
  std::uint32_t flags, inicio, fin;
  std::uint8_t* salida;
};

void muchos4_sse41(const Tarea& t);
void muchos8_avx2(const Tarea& t);
void muchos16_avx512(const Tarea& t);

}  // namespace lib::b3
