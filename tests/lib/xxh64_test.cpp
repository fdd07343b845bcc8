#include <gtest/gtest.h>

#include <string>

#include "lib/xxh64.h"

namespace {

// Bytes (i * 31 + i / 256) mod 256.
std::string patron(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + (i >> 8)) & 0xFF);
  return s;
}

// Expected values from the reference library (libxxhash 0.8.1, XXH64 called
// through Python's ctypes on the same bytes), with seed 0 and 2654435761.
TEST(Xxh64, AgreesWithTheReferenceLibrary) {
  EXPECT_EQ(lib::xxh64(""), 0xef46db3751d8e999u);
  EXPECT_EQ(lib::xxh64("a"), 0xd24ec4f1a98c6e5bu);
  EXPECT_EQ(lib::xxh64("abc"), 0x44bc2cf5ad770999u);
  EXPECT_EQ(lib::xxh64("Nobody inspects the spammish repetition"), 0xfbcea83c8a378bf1u);
  struct Caso {
    std::size_t tam;
    std::uint64_t sin_semilla, con_semilla;
  };
  // Every tail path (bytes, a 4-byte word, 8-byte words) below and above one 32-byte stripe.
  const Caso casos[] = {
      {1, 0xe934a84adb052768u, 0x5014607643a9b4c3u},      {3, 0xe5d2be4ae4b3469au, 0xb4755f3334578963u},
      {4, 0x3b4d7f7c6bd1ae90u, 0x5a08d30b3a402fa3u},      {7, 0xf952f1901a5afc9bu, 0x128ca19bc758e11cu},
      {8, 0x506834122cb7b4d0u, 0x7eb685a3fd82f5b8u},      {15, 0xebbd222d9941bf49u, 0x91fb418896f78a04u},
      {16, 0xe20ac46c35c498dau, 0xfd553d0dfecdf614u},     {31, 0xf9c815c599cbb32du, 0x7463a6328c723873u},
      {32, 0xba7bafd4734262ddu, 0x3ac81c192283d0b4u},     {33, 0x791cbe857e7fa007u, 0x6f35e6d118d675a4u},
      {63, 0xcc8b2a542e4a451eu, 0x31294bfec838a52fu},     {64, 0xd14bf0119fd250a1u, 0xb6702326cb9c4b5fu},
      {65, 0xf514ecccaeda9b5fu, 0xc90a93e12ef16032u},     {100, 0x2bddaad0ee8a2178u, 0x397a89c7b8d6a4eau},
      {1000, 0xd40aca60bcf45c1eu, 0xda5101d51d15d94fu},   {65536, 0xcc02bfea678cbc3au, 0xb395a6d40c8bfbd6u},
      {196608, 0x4623fb76f2fe265du, 0xd2ed45c2785ae646u},
  };
  for (const auto& k : casos) {
    SCOPED_TRACE(k.tam);
    const std::string s = patron(k.tam);
    EXPECT_EQ(lib::xxh64(s), k.sin_semilla);
    EXPECT_EQ(lib::xxh64(s, 2654435761u), k.con_semilla);
  }
}

// Fed in pieces that cut stripes anywhere, the same value as the reference.
TEST(Xxh64, PiecesOfAnySizeGiveTheSameValue) {
  const std::string s = patron(196608);
  for (const std::size_t pieza : {1u, 5u, 31u, 32u, 33u, 4096u, 65536u}) {
    SCOPED_TRACE(pieza);
    lib::Xxh64 h;
    for (std::size_t i = 0; i < s.size(); i += pieza) h.update(std::string_view(s).substr(i, pieza));
    EXPECT_EQ(h.digest(), 0x4623fb76f2fe265du);
  }
  lib::Xxh64 h(2654435761u);
  h.update(patron(100).substr(0, 7));
  const auto a_medias = h.digest();  // asking does not end the hasher
  h.update(patron(100).substr(7));
  EXPECT_EQ(a_medias, lib::xxh64(patron(7), 2654435761u));
  EXPECT_EQ(h.digest(), 0x397a89c7b8d6a4eau);
}

}  // namespace
