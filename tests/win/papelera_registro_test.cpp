// The "$I" record of Windows' Recycle Bin, read from bytes laid out by hand
// as its two versions are documented: version, size, deletion FILETIME, then
// the path (version 1: a 260-unit field; version 2: its length and the path).
#include <gtest/gtest.h>

#include <string>

#include "win/papelera.h"

namespace {

void poner(std::string& b, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string utf16(std::u16string_view s) {
  std::string r;
  for (char16_t c : s) poner(r, c, 2);
  return r;
}

std::string cabecera(std::uint64_t version, std::uint64_t bytes, std::uint64_t ft) {
  std::string b;
  poner(b, version, 8);
  poner(b, bytes, 8);
  poner(b, ft, 8);
  return b;
}

std::string v1(std::uint64_t bytes, std::uint64_t ft, std::u16string_view ruta) {
  std::string b = cabecera(1, bytes, ft) + utf16(ruta);
  b.resize(24 + 520, '\0');
  return b;
}

std::string v2(std::uint64_t bytes, std::uint64_t ft, std::u16string_view ruta) {
  std::string b = cabecera(2, bytes, ft);
  poner(b, ruta.size() + 1, 4);
  return b + utf16(ruta) + std::string(2, '\0');
}

// 2021-04-04 and a path with letters outside ASCII.
constexpr std::uint64_t kFt = 132619794007457792ULL;

TEST(RegistroPapelera, BothVersionsAsDocumented) {
  auto a = win::interno::parse_recycle_bin_info(v2(65535, kFt, u"C:\\1\\1.txt"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->bytes, 65535u);
  EXPECT_EQ(a->borrado, kFt);
  EXPECT_EQ(a->ruta, "C:\\1\\1.txt");
  // The first record of the layout's public description, byte for byte.
  const unsigned char documentado[] = {
      0x02, 0, 0, 0,   0, 0,   0, 0,    0xff, 0xff, 0, 0,    0, 0,   0, 0,   0, 0,   0, 0,   0, 0x30, 0xd7, 0x01, 0x0b,
      0,    0, 0, 'C', 0, ':', 0, '\\', 0,    '1',  0, '\\', 0, '1', 0, '.', 0, 't', 0, 'x', 0, 't',  0,    0,    0};
  auto d =
      win::interno::parse_recycle_bin_info(std::string(reinterpret_cast<const char*>(documentado), sizeof documentado));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->bytes, 65535u);
  EXPECT_EQ(d->borrado, 0x01d7300000000000ULL);
  EXPECT_EQ(d->ruta, "C:\\1\\1.txt");

  auto b = win::interno::parse_recycle_bin_info(v1(1ULL << 40, kFt, u"D:\\Fotos\\Año ñandú\\ü.jpg"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bytes, 1ULL << 40);
  EXPECT_EQ(b->ruta, "D:\\Fotos\\Año ñandú\\ü.jpg");
  // Version 2 holds paths past MAX_PATH.
  const std::u16string largo = u"E:\\" + std::u16string(400, u'x');
  auto c = win::interno::parse_recycle_bin_info(v2(1, kFt, largo));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ruta.size(), 403u);
}

TEST(RegistroPapelera, AnythingElseIsNotARecord) {
  std::string sin_nul = v2(1, kFt, u"C:\\a");
  sin_nul[24] = 4;  // the length no longer counts the NUL, which is now outside
  sin_nul.resize(sin_nul.size() - 2);
  std::string v1_lleno = cabecera(1, 1, kFt) + utf16(std::u16string(260, u'a'));  // no NUL in the field
  std::string largo_mal = v2(1, kFt, u"C:\\a");
  largo_mal[24] = 9;
  const std::pair<const char*, std::string> casos[] = {
      {"nothing", ""},
      {"header cut", v2(1, kFt, u"C:\\a").substr(0, 20)},
      {"version 3",
       [] {
         std::string b = v2(1, kFt, u"C:\\a");
         b[0] = 3;
         return b;
       }()},
      {"version 1 of the wrong size", v1(1, kFt, u"C:\\a").substr(0, 300)},
      {"version 1 without its NUL", v1_lleno},
      {"version 2 length past the data", largo_mal},
      {"version 2 without its NUL", sin_nul},
      {"version 2 with bytes after", v2(1, kFt, u"C:\\a") + "xx"},
      {"empty path", v2(1, kFt, u"")},
  };
  for (const auto& [caso, datos] : casos) EXPECT_FALSE(win::interno::parse_recycle_bin_info(datos)) << caso;
}

}  // namespace
