// BLAKE3, the records block of frames and copies, and name conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <fstream>

#include "lib/blake3.h"
#include "mft/registros.h"
#include "mft/texto.h"

namespace {

// Checks three pieces that have to agree byte for byte with something outside them: the BLAKE3
// hash, the block and the compact list that hold volume records, and the conversions that make
// names valid UTF-8. The hash is compared with published vectors and with the b3sum tool, in one
// call and in pieces. Records are written to a block and decoded again, both whole and as the
// bytes arrive, and damaged blocks must be refused. Digests are compared as lower-case hex, which
// is also the form b3sum prints.
std::string hex(const lib::Blake3Digest& d) {
  static const char c[] = "0123456789abcdef";
  std::string s;
  for (auto b : d) {
    s += c[b >> 4];
    s += c[b & 15];
  }
  return s;
}

// A kernel missing from this list goes untested. The loops skip those the processor cannot run, so
// a pass on one machine says nothing about the kernels it lacks.
constexpr lib::Blake3Kernel kNucleos[] = {lib::Blake3Kernel::kPortable, lib::Blake3Kernel::kSse41,
                                          lib::Blake3Kernel::kAvx2, lib::Blake3Kernel::kAvx512};

// The official BLAKE3 vectors are defined over this input, a count from 0 to 250 that starts over.
// Since 251 is prime, the repetition does not line up with blocks of 64 or chunks of 1024 bytes,
// so swapped blocks would change the hash.
std::string patron(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = char(i % 251);
  return s;
}

TEST(Blake3, OfficialVectors) {
  // First 32 bytes of the "hash" outputs of the official test vectors.
  const std::pair<std::size_t, const char*> casos[] = {
      {0, "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262"},
      {1, "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213"},
      {1023, "10108970eeda3eb932baac1428c7a2163b0e924c9a9e25b35bba72b28f70bd11"},
      {1024, "42214739f095a406f3fc83deb889744ac00df831c10daa55189b5d121c855af7"},
      {1025, "d00278ae47eb27b34faecf67b4fe263f82d5412916c1ffd97c8cb7fb814b8444"},
      {2048, "e776b6028c7cd22a4d0ba182a8bf62205d2ef576467e838ed6f2529b85fba24a"},
      {2049, "5f4d72f40d7a5f82b15ca2b2e44b1de3c2ef86c426c95c1af0b687952256303"},
      {3072, "b98cb0ff3623be03326b373de6b9095218513e64f1ee2edd2525c7ad1e5cffd2"},
      {3073, "7124b49501012f81cc7f11ca069ec9226cecb8a2c850cfe644e327d22d3e1cd3"},
      {4096, "015094013f57a5277b59d8475c0501042c0b642e531b0a1c8f58d2163229e969"},
      {4097, "9b4052b38f1c5fc8b1f9ff7ac7b27cd242487b3d890d15c96a1c25b8aa0fb995"},
      {5121, "628bd2cb2004694adaab7bbd778a25df25c47b9d4155a55f8fbd79f2fe154cff"},
      {6145, "f1323a8631446cc50536a9f705ee5cb619424d46887f3c376c695b70e0f0507f"},
      {7169, "a003fc7a51754a9b3c7fae0367ab3d782dccf28855a03d435f8cfe74605e7817"},
      {8192, "aae792484c8efe4f19e2ca7d371d8c467ffb10748d8a5a1ae579948f718a2a63"},
      {8193, "bab6c09cb8ce8cf459261398d2e7aef35700bf488116ceb94a36d0f5f1b7bc3b"},
      {16384, "f875d6646de28985646f34ee13be9a576fd515f76b5b0a26bb324735041ddde4"},
      {31744, "62b6960e1a44bcc1eb1a611a8d6235b6b4b78f32e7abc4fb4c6cdcce94895c47"},
      {102400, "bc3e3d41a1146b069abffad3c0d44860cf664390afce4d9661f7902e7943e085"},
  };
  // Every kernel this processor runs, the portable one included.
  for (auto k : kNucleos) {
    if (!lib::blake3_kernel_available(k)) continue;
    for (auto [n, esperado] : casos) {
      std::string d = hex(lib::blake3(patron(n), k));
      EXPECT_EQ(d.substr(0, std::strlen(esperado)), esperado) << n << " kernel " << int(k);
    }
  }
}

// The file name holds the size and the process number, so test processes running side by side do
// not overwrite each other's file. An empty result means that the tool could not be started or
// printed nothing.
std::string b3sum_de(const std::string& datos) {
  std::string ruta = ::testing::TempDir() + "b3-" + std::to_string(datos.size()) + "-" + std::to_string(::getpid());
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before b3sum opens it.
  std::ofstream(ruta, std::ios::binary) << datos;
  FILE* p = ::popen(("b3sum --no-names " + ruta).c_str(), "r");
  char linea[80] = {};
  bool leida = p && std::fgets(linea, sizeof linea, p);
  if (p) ::pclose(p);
  std::remove(ruta.c_str());
  return leida ? std::string(linea, 64) : std::string();
}

TEST(Blake3, EveryKernelAgreesWithB3sumOnRandomInput) {
  // Lengths around the block, chunk, and each kernel's batch (4, 8, 16 chunks)
  // and subtree boundaries, fed whole and in uneven pieces.
  const std::size_t tams[] = {
      0,    1,     63,    64,    65,    1023,  1024,  1025,  2049,  4095,   4096,   4097,   8191,
      8193, 15360, 16383, 16384, 16385, 17409, 33792, 65536, 65537, 263168, 263169, 300001, 1048576 + 3072 + 5};
  if (std::system("command -v b3sum >/dev/null 2>&1") != 0) GTEST_SKIP() << "b3sum missing";
  // A fixed seed makes the bytes the same on every run, so a failure can be repeated. It must not
  // be 0, because the shifts and xors below would then give 0 forever. The state carries over from
  // one length to the next.
  std::uint64_t x = 0x9E3779B97F4A7C15ull;
  for (std::size_t n : tams) {
    std::string s(n, '\0');
    for (auto& c : s) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = char(x >> 24);
    }
    const std::string esperado = b3sum_de(s);
    // Stops the test when b3sum gave no digest, so that a tool failure is not reported as a wrong
    // hash for every kernel.
    ASSERT_EQ(esperado.size(), 64u);
    for (auto k : kNucleos) {
      if (!lib::blake3_kernel_available(k)) continue;
      EXPECT_EQ(hex(lib::blake3(s, k)), esperado) << n << " kernel " << int(k);
      lib::Blake3 h(k);
      // The piece sizes run 1, 14, 183, 2380, 30941, 2234 and so on, which leaves the hasher with
      // part of a chunk at changing places. The + 1 keeps a size from being 0, which would make
      // the loop endless.
      for (std::size_t p = 0, m = 1; p < n; m = m * 13 % 40000 + 1) {
        std::size_t q = std::min(m, n - p);
        h.update(s.data() + p, q);
        p += q;
      }
      EXPECT_EQ(hex(h.finalize()), esperado) << n << " in pieces, kernel " << int(k);
    }
  }
}

TEST(Blake3, IncrementalEqualsOneShotAndB3sum) {
  // Sizes that cross chunk and subtree boundaries, fed in uneven pieces.
  for (std::size_t n : {31744u, 102400u, 1048576u + 7}) {
    std::string s = patron(n);
    lib::Blake3 h;
    // The pieces measure 1, 8, 57, 400, 2801, 1608 and so on, at most 3000 bytes, so several calls
    // may fall in one chunk and one call may span several.
    for (std::size_t p = 0, k = 1; p < n; k = k * 7 % 3000 + 1) {
      std::size_t m = std::min(k, n - p);
      h.update(s.data() + p, m);
      p += m;
    }
    std::string uno = hex(lib::blake3(s));
    EXPECT_EQ(hex(h.finalize()), uno) << n;
    // Without the tool only this last comparison is left out; the pieces have already been checked
    // against the single call.
    if (std::system("command -v b3sum >/dev/null 2>&1") != 0) continue;
    std::string ruta = ::testing::TempDir() + "b3-" + std::to_string(n) + "-" + std::to_string(::getpid());
    std::ofstream(ruta, std::ios::binary) << s;
    FILE* p = ::popen(("b3sum --no-names " + ruta).c_str(), "r");
    char linea[80] = {};
    ASSERT_TRUE(std::fgets(linea, sizeof linea, p));
    ::pclose(p);
    std::remove(ruta.c_str());
    EXPECT_EQ(std::string(linea, 64), uno) << n;
  }
}

// Every byte within a number is different, so a field written at the wrong place or in the wrong
// byte order changes a value. The flags keep their defaults until a test sets them.
mft::VolumeTableRecord rec(std::uint64_t n, std::uint64_t padre, std::string nombre) {
  mft::VolumeTableRecord r;
  r.record_number = n;
  r.parent_number = padre;
  r.name = std::move(nombre);
  r.size = 0x0102030405060708;
  r.allocated = 0x1112131415161718;
  r.attributes = 0x21222324;
  r.modified = 0x3132333435363738;
  r.created = 0x4142434445464748;
  return r;
}

TEST(RecordsBlock, RoundTripKeepsEveryFieldInItsPlace) {
  auto a = rec(5, 5, ".");
  a.directory = true;
  auto b = rec(200'000'000, 200'000'000, "año ñandú \xF0\x9F\x98\x80");
  b.extra_link = true;
  b.name_surrogate = true;
  auto bytes = mft::write_records_frame({a, b});
  // The block is an 8-byte count, then 55 fixed bytes and the name for each record. With names of
  // 1 and 17 bytes that makes 8 + 56 + 72 = 136.
  ASSERT_EQ(bytes.size(), 8 + 55 + 1 + 55 + b.name.size());
  // Fixed offsets of the first record's fields.
  EXPECT_EQ(std::uint8_t(bytes[8 + 16]), 1);
  // Numbers are stored with the low byte first, so the size 0x0102030405060708 starts with 0x08.
  // The checks that follow find the low byte of each later field in the same way.
  EXPECT_EQ(std::uint8_t(bytes[8 + 17]), 0x08);
  EXPECT_EQ(std::uint8_t(bytes[8 + 25]), 0x18);
  EXPECT_EQ(std::uint8_t(bytes[8 + 33]), 0x24);
  EXPECT_EQ(std::uint8_t(bytes[8 + 37]), 0x38);
  EXPECT_EQ(std::uint8_t(bytes[8 + 45]), 0x48);
  // The flags share one byte. A directory alone gives 1 in the first record, and the two other
  // flags together give 6 here.
  EXPECT_EQ(std::uint8_t(bytes[8 + 55 + 1 + 16]), 6);
  auto vuelta = mft::decode_records_frame(bytes + "sobra");  // trailing bytes are ignored
  ASSERT_TRUE(vuelta);
  ASSERT_EQ(vuelta->size(), 2u);
  EXPECT_EQ((*vuelta)[0], a);
  EXPECT_EQ((*vuelta)[1], b);
}

// The compact list gives back every value as it was put in: numbers and
// times past 32 bits, the largest sizes, empty and 65,535-byte names, names
// over many blocks; after a copy, an append and a cut too.
TEST(RecordList, KeepsEveryValueWhole) {
  std::vector<mft::VolumeTableRecord> v;
  // Every value in this record is too wide for 32 bits or fills its field. It stands first so that
  // it is also the one left after the cut further down.
  auto a = rec(0x1'0000'0005ull, 0xFFFF'FFFF'FFFFull, "");
  a.modified = 1ull << 40;
  a.created = 0xFFFF'FFFF'FFFF'FFFFull;
  a.size = a.allocated = 0xFFFF'FFFF'FFFF'FFFFull;
  a.attributes = 0xFFFF'FFFFu;
  a.directory = a.extra_link = a.name_surrogate = true;
  v.push_back(a);
  v.push_back(rec(7, 5, std::string(65535, 'n')));
  for (int i = 0; i < 300; ++i) {
    auto r = rec(100 + i, 0xFFFF'FFFFull, patron(1 + i * 7 % 900));
    r.modified = 1'700'000'000 + i;  // times of today fit the slot itself
    r.created = i % 2 ? r.modified : 0;
    v.push_back(r);
  }
  auto b = rec(9, 5, "b");
  b.modified = 0xFFFF'FFFFull;  // the widest that fits the slot
  b.created = 12;
  v.push_back(b);
  b.parent_number = 0x1'0000'0000ull;  // only the parent past 32 bits
  v.push_back(b);
  // Puts the parent back, so the b added after the cut is a narrow record again and not the last
  // one in the vector.
  b.parent_number = 5;
  const mft::RecordList l(v);
  ASSERT_EQ(l.size(), v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(l[i], v[i]) << i;
    EXPECT_EQ(l.record_number(i), v[i].record_number);
    EXPECT_EQ(l.parent_number(i), v[i].parent_number);
    EXPECT_EQ(l.name(i), v[i].name);
  }
  EXPECT_EQ(l.to_vector(), v);
  mft::RecordList dos = l;
  dos.append(l);
  ASSERT_EQ(dos.size(), 2 * v.size());
  // The appended entries sit at new positions, so anything the list stores outside an entry's slot
  // has to be found again from there.
  for (std::size_t i = 0; i < v.size(); ++i) ASSERT_EQ(dos[v.size() + i], v[i]) << i;
  // The record that stays is the one with the wide values. After the cut and a new entry the list
  // must equal one built from scratch, so nothing of the removed entries may show in the
  // comparison.
  dos.truncate(1);
  dos.push_back(b);
  EXPECT_EQ(dos, mft::RecordList({a, b}));
  // A longer name is cut where the byte forms cut it.
  mft::RecordList largo({rec(3, 5, std::string(70000, 'x'))});
  // The block form has two bytes for a name's length, so 65,535 is the most it can state. Here the
  // last 4,465 bytes are dropped.
  EXPECT_EQ(largo.name(0), std::string(65535, 'x'));
}

TEST(RecordsBlock, Rejections) {
  auto uno = mft::write_records_frame({rec(7, 5, "x")});
  std::string cuenta_de_mas = uno;
  // The count is in the first 8 bytes, low byte first, so this claims a second record that the
  // block does not hold.
  cuenta_de_mas[0] = 2;
  std::string corto = uno.substr(0, uno.size() - 1);
  // 200,000,000 is the highest number accepted, as the round trip shows; one more is refused, both
  // for the record itself and for its parent.
  auto numero_grande = mft::write_records_frame({rec(200'000'001, 5, "x")});
  auto padre_grande = mft::write_records_frame({rec(7, 200'000'001, "x")});
  std::string enorme(8, '\xFF');  // count 2^64-1 with no records: rejected, no huge reservation
  for (const std::string& p : {std::string("1234567"), cuenta_de_mas, corto, numero_grande, padre_grande, enorme}) {
    EXPECT_FALSE(mft::decode_records_frame(p)) << p.size();
  }
  auto vacio = mft::decode_records_frame(std::string(8, '\0'));
  // A count of 0 is a valid block without records. The result has to be an empty list and not the
  // missing value that marks a refusal.
  ASSERT_TRUE(vacio);
  EXPECT_TRUE(vacio->empty());
}

// The block fed to RecordsBlockReader in pieces of n bytes.
std::optional<std::vector<mft::VolumeTableRecord>> a_trozos(const std::string& b, std::size_t n) {
  mft::RecordsBlockReader r(b.size());
  for (std::size_t i = 0; i < b.size(); i += n) r.feed(std::string_view(b).substr(i, n));
  return r.finish();
}

TEST(RecordsBlock, DecodedPieceByPieceAsItArrives) {
  auto a = rec(5, 5, ".");
  a.directory = true;
  auto b = rec(200'000'000, 7, std::string(300, 'n'));  // a name longer than some pieces
  b.extra_link = true;
  std::vector<mft::VolumeTableRecord> muchos;
  for (std::uint64_t i = 0; i < 3000; ++i) muchos.push_back(rec(i, 5, "f" + std::to_string(i)));
  const std::string bloque = mft::write_records_frame({a, b});
  // The size worked out beforehand has to match the bytes written, since a_trozos shows that the
  // reader needs the length at the start.
  EXPECT_EQ(mft::records_block_size({a, b}), bloque.size());
  EXPECT_EQ(mft::records_block_size(muchos), mft::write_records_frame(muchos).size());
  // Pieces of 1 and 7 bytes split numbers, 55 and 56 lie around the size of a short record, and
  // the 419-byte block fits whole in the larger ones. The list of 3000 records takes 178,898
  // bytes, so there even pieces of 3000 cut through many records.
  for (std::size_t n : {1u, 7u, 55u, 56u, 1000u, 1u << 20}) {
    auto v = a_trozos(bloque + "sobra", n);  // trailing bytes are ignored here too
    ASSERT_TRUE(v) << n;
    ASSERT_EQ(v->size(), 2u);
    EXPECT_EQ((*v)[0], a);
    EXPECT_EQ((*v)[1], b);
    auto m = a_trozos(mft::write_records_frame(muchos), n * 3);
    ASSERT_TRUE(m) << n;
    EXPECT_EQ(*m, muchos);
  }
  // The same rejections as the whole block.
  auto uno = mft::write_records_frame({rec(7, 5, "x")});
  std::string cuenta_de_mas = uno;
  cuenta_de_mas[0] = 2;
  for (const std::string& p :
       {std::string("1234567"), cuenta_de_mas, uno.substr(0, uno.size() - 1),
        mft::write_records_frame({rec(7, 5, "x"), rec(200'000'001, 5, "y")}), std::string(8, '\xFF')}) {
    // In the two-record block the first record is good and the second has a number that is too
    // high. The whole block is still refused, so records already decoded are not handed out.
    for (std::size_t n : {1u, 9u, 4096u}) EXPECT_FALSE(a_trozos(p, n)) << p.size() << " in pieces of " << n;
  }
  auto vacio = a_trozos(std::string(8, '\0'), 3);
  ASSERT_TRUE(vacio);
  EXPECT_TRUE(vacio->empty());
  // Fewer bytes fed than the block's stated length: not a block.
  mft::RecordsBlockReader corto(uno.size() + 10);
  corto.feed(uno);
  // The one record arrived complete, but 10 of the announced bytes did not. Extra bytes after the
  // records are accepted only when the stated length includes them, as with the trailing text
  // above.
  EXPECT_FALSE(corto.finish());
}

TEST(Texts, InvalidUtf8AndLoneSurrogatesBecomeReplacement) {
  const std::pair<std::string, std::string> casos[] = {
      {"abc", "abc"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // cut sequence: one replacement
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  // The number of replacements matters as well: a sequence cut short gives one for both its bytes,
  // while the encoded surrogate and the overlong form give one for each byte.
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(mft::sanitize_utf8(entrada), salida);

  // The bytes are read in pairs, low byte first: D83D and DE00 together make U+1F600. The length
  // passed is 4 units, not 8 bytes.
  const std::uint8_t par[] = {0x3D, 0xD8, 0x00, 0xDE, 'a', 0, 0x00, 0xDC};  // pair, 'a', lone low
  EXPECT_EQ(mft::utf16le_to_utf8(par, 4),
            "\xF0\x9F\x98\x80"
            "a\xEF\xBF\xBD");
  // A high surrogate as the last unit has no partner to read, so it must be replaced without
  // looking past the given length.
  const std::uint8_t alto_al_final[] = {0x3D, 0xD8};
  EXPECT_EQ(mft::utf16le_to_utf8(alto_al_final, 1), "\xEF\xBF\xBD");
}

}  // namespace
