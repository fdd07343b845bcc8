#include "superficie/lectura.h"

#include <gtest/gtest.h>

#include "comun.h"

namespace {

using namespace superficie;
using namespace std::chrono_literals;
using prueba::B;
using prueba::MiB;

std::string geometria(std::uint64_t tam, std::uint32_t sector) {
  // DISK_GEOMETRY_EX: cylinders, media type, tracks, sectors per track, bytes per sector, then DiskSize.
  return prueba::le(1, 8) + prueba::le(12, 4) + prueba::le(255, 4) + prueba::le(63, 4) + prueba::le(sector, 4) +
         prueba::le(tam, 8);
}

TEST(Lectura, DiskNumberTextsAndStartBlocks) {
  prueba::UnDisco d(2 * B);
  // Accepted texts go on to open the drive: disk 0 is another size, 12 and
  // 9999 are no disk (ERROR_FILE_NOT_FOUND).
  for (auto [n, e] : {std::pair{"0", "otro"}, {"12", "abrir-2"}, {"9999", "abrir-2"}}) {
    auto m = prueba::marcos(n, 0, 2 * B);
    ASSERT_EQ(m.size(), 1u) << n;
    EXPECT_EQ(m[0].carga, e) << n;
  }
  for (const char* n : {"", "12345", "+1", "-1", "1a", " 1"}) {
    auto m = prueba::marcos(n, 0, 2 * B);
    ASSERT_EQ(m.size(), 1u) << n;
    EXPECT_EQ(m[0].kind, kKindError);
    EXPECT_EQ(m[0].carga, "numero") << n;
  }
  struct Caso {
    std::uint64_t primero, esperado;
    std::vector<std::uint8_t> kinds;
    std::string error;
  } casos[] = {
      {2, 2 * B, {kKindGeometry, kKindEnd}, ""},  // start = total: nothing left to read
      {3, 2 * B, {kKindError}, "otro"},           // start = total + 1
      {0, 2 * B + 1, {kKindError}, "otro"},       // another size than expected
      {1, 2 * B, {kKindGeometry, kKindBlock, kKindEnd}, ""},
  };
  for (const auto& c : casos) {
    auto m = prueba::marcos("1", c.primero, c.esperado);
    std::vector<std::uint8_t> k;
    for (auto& x : m) k.push_back(x.kind);
    EXPECT_EQ(k, c.kinds) << c.primero;
    if (!c.error.empty()) {
      EXPECT_EQ(m[0].carga, c.error);
    }
  }
  auto m = prueba::marcos("1", 1, 2 * B);
  EXPECT_EQ(decode_geometry(m[0].carga), (Geometry{2 * B, 512}));
  EXPECT_EQ(bloques(m)[0].bloque, 1u);
}

TEST(Lectura, SinkRefusalEndsTheTestAtOnce) {
  prueba::UnDisco d(3 * B);
  EXPECT_EQ(prueba::marcos("1", 0, 3 * B, 0).size(), 1u);  // false on the geometry: nothing more
  auto m = prueba::marcos("1", 0, 3 * B, 1);               // false on the first block: no end
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].kind, kKindBlock);
}

TEST(Lectura, SectorSizesSetTheReadUnitAndTheShortTail) {
  struct Caso {
    std::uint64_t tam;
    std::uint32_t sector_geometria;
    std::uint64_t sector_informado;
    std::vector<std::size_t> lecturas;  // lengths asked of the device
    std::size_t bloques;
  } casos[] = {
      {B + 100, 512, 512, {B}, 1},        // tail below one sector: no block for it
      {B + 1000, 512, 512, {B, 512}, 2},  // tail of one whole sector
      {B + 6000, 4096, 4096, {B, 4096}, 2},
      {B + 100'000, 131'072, 131'072, {B, 65'536}, 2},  // read unit held to 64 KiB
      {B + 100, 0, 512, {B}, 1},                        // no sector size: 512
  };
  for (const auto& c : casos) {
    prueba::UnDisco d(c.tam);
    prueba::Fallos f;
    f.geometria = geometria(c.tam, c.sector_geometria);
    f.instalar();
    auto m = prueba::marcos("1", 0, c.tam);
    EXPECT_EQ(decode_geometry(m[0].carga)->sector, c.sector_informado) << c.tam;
    EXPECT_EQ(f.tamanos, c.lecturas) << c.tam;
    EXPECT_EQ(bloques(m).size(), c.bloques) << c.tam;
    EXPECT_EQ(m.back().kind, kKindEnd);
  }
}

TEST(Lectura, TimesDecideNormalSlowAndUnreadable) {
  using D = std::function<std::chrono::nanoseconds(std::uint64_t, std::size_t, int)>;
  struct Caso {
    const char* que;
    D demora;
    std::size_t tope;
    std::vector<win::DispositivoConFallos::FalloLectura> rangos;
    BlockResult esperado;
  } casos[] = {
      {"fast", [](auto, auto, int) { return 20ms; }, SIZE_MAX, {}, {0, 20'000, 1, 0}},
      {"exactly one second", [](auto, auto, int) { return 1s; }, SIZE_MAX, {}, {0, 1'000'000, 1, 0}},
      {"slow on the first read only",
       [](auto, auto, int v) { return v == 0 ? 1500ms : 30ms; },
       SIZE_MAX,
       {},
       {0, 30'000, 1, 0}},
      {"slow on both reads",
       [](auto, auto, int v) { return v == 0 ? 1200ms : 1100ms; },
       SIZE_MAX,
       {},
       {0, 1'100'000, 2, 0}},
      // The first read fails and every 512 KiB chunk reads: slow, nothing unreadable; the
      // time covers the whole block's work (8 chunks of 10 ms).
      {"failed whole read, chunks fine", [](auto, auto, int) { return 10ms; }, 524'288, {}, {0, 90'000, 2, 0}},
      {"two chunks fail",
       [](auto, auto, int) { return 0ms; },
       SIZE_MAX,
       {{100, 101, win::kErrorCrc}, {3 * 524'288 + 7, 3 * 524'288 + 9, win::kErrorCrc}},
       {0, 0, 3, 1'048'576}},
  };
  for (const auto& c : casos) {
    prueba::UnDisco d(B);
    prueba::RelojQuieto reloj;
    prueba::Fallos f;
    f.reloj = &reloj;
    f.demora = c.demora;
    f.tope = c.tope;
    f.rangos = c.rangos;
    f.instalar();
    auto b = bloques(prueba::marcos("1", 0, B));
    ASSERT_EQ(b.size(), 1u) << c.que;
    EXPECT_EQ(b[0], c.esperado) << c.que;
  }
}

TEST(Lectura, TheRelativeLimitStartsAtTheSixteenthNormalBlock) {
  // Blocks of 10 ms, then one of 150 ms (over ten times the median) at index
  // `lento`; its second read takes `segunda`.
  struct Caso {
    std::uint64_t lento;
    std::chrono::milliseconds segunda;
    std::uint8_t estado;
    std::uint64_t us;
  } casos[] = {
      {15, 150ms, 1, 150'000},  // only 15 times kept: no relative limit yet
      {16, 150ms, 2, 150'000},  // re-read, still slow
      {16, 20ms, 1, 20'000},    // re-read fast: normal, the better time
      {16, 100ms, 1, 100'000},  // exactly ten times the median
  };
  for (const auto& c : casos) {
    const std::uint64_t tam = (c.lento + 2) * B;
    prueba::UnDisco d(tam);
    prueba::RelojQuieto reloj;
    prueba::Fallos f;
    f.reloj = &reloj;
    f.demora = [&](std::uint64_t pos, std::size_t, int vez) -> std::chrono::nanoseconds {
      if (pos != c.lento * B) return 10ms;
      return vez == 0 ? 150ms : c.segunda;
    };
    f.instalar();
    auto b = bloques(prueba::marcos("1", 0, tam));
    ASSERT_EQ(b.size(), c.lento + 2);
    EXPECT_EQ(b[c.lento].estado, c.estado) << c.lento << " " << c.segunda.count();
    EXPECT_EQ(b[c.lento].us, c.us) << c.lento << " " << c.segunda.count();
    EXPECT_EQ(b[c.lento + 1].estado, 1);
  }
}

TEST(Lectura, UnreadableRangesMarkTheirBlocksWithTheBadChunkBytes) {
  // 4 KiB inside block 37 and 9 MiB from 1 GiB (blocks 256, 257 and the first MiB of 258).
  const std::uint64_t tam = 260 * B;
  prueba::UnDisco d(tam);
  // The test clock: a loaded machine must not make a good block slow.
  prueba::RelojQuieto reloj;
  prueba::Fallos f;
  f.reloj = &reloj;
  f.demora = [](auto, auto, int) { return 10ms; };
  f.rangos = {{37 * B + 1'000'000, 37 * B + 1'000'000 + 4096, win::kErrorCrc},
              {1024 * MiB, 1024 * MiB + 9 * MiB, win::kErrorCrc}};
  f.instalar();
  auto b = bloques(prueba::marcos("1", 0, tam));
  ASSERT_EQ(b.size(), 260u);
  std::map<std::uint64_t, std::uint64_t> malos;
  for (const auto& r : b) {
    if (r.estado == 3) {
      malos[r.bloque] = r.ilegibles;
    } else {
      EXPECT_EQ(r.estado, 1) << r.bloque;
    }
  }
  // The 4 KiB at 1,000,000 bytes into block 37 lie in its second chunk alone.
  EXPECT_EQ(malos, (std::map<std::uint64_t, std::uint64_t>{{37, 524'288}, {256, B}, {257, B}, {258, MiB}}));
}

TEST(Lectura, ArgumentNumbers) {
  struct Caso {
    const char* t;
    std::optional<std::uint64_t> v;
  } casos[] = {{"0", 0},
               {"+7", 7},
               {"18446744073709551615", UINT64_MAX},
               {"18446744073709551616", {}},
               {"", {}},
               {"+", {}},
               {"-1", {}},
               {"1a", {}},
               {" 1", {}},
               {"++1", {}}};
  for (const auto& c : casos) EXPECT_EQ(parse_decimal_argument(c.t), c.v) << c.t;
}

}  // namespace
