// The one case folding and trim: ASCII where Windows compares that way, full
// Unicode where a name must match whatever its letters. Expected texts are
// Python's str.lower() of the same input and hand-made byte strings.
#include "plataforma/texto.h"

#include <gtest/gtest.h>

namespace {

TEST(Texto, UnicodeLowerCaseAndItsAsciiShortcutAgree) {
  struct Caso {
    std::string entrada, salida;
  } casos[] = {
      {"C:\\Users\\Ana\\Doc.TXT", "c:\\users\\ana\\doc.txt"},
      {"C:\\Users\\\xC3\x81NGEL\\Doc.TXT", "c:\\users\\\xC3\xA1ngel\\doc.txt"},  // ÁNGEL
      {"\xC4\xB0STANBUL", "i\xCC\x87stanbul"},                                   // İ -> i + U+0307
      {"\xCE\xA3\xCE\x8A\xCE\xA3\xCE\xA5\xCE\xA6\xCE\x9F\xCE\xA3",               // ΣΊΣΥΦΟΣ, final sigma
       "\xCF\x83\xCE\xAF\xCF\x83\xCF\x85\xCF\x86\xCE\xBF\xCF\x82"},
      {"\xEF\xBC\xA1\xEF\xBC\xA2", "\xEF\xBD\x81\xEF\xBD\x82"},  // fullwidth ＡＢ
      {"Ab\xFF", "ab\xEF\xBF\xBD"},                              // an invalid byte becomes U+FFFD
      {"", ""},
      {"[\\]^_`@{", "[\\]^_`@{"},  // the bytes around the letters stay
  };
  for (const auto& c : casos) EXPECT_EQ(plataforma::to_lower_unicode(c.entrada), c.salida) << c.entrada;
}

TEST(Texto, AsciiFoldingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(plataforma::ascii_lower("NTFS.Exe \xC3\x91"), "ntfs.exe \xC3\x91");
  EXPECT_EQ(plataforma::ascii_upper("c:\\x@[`{\xC3\xB1"), "C:\\X@[`{\xC3\xB1");
  EXPECT_EQ(plataforma::ascii_upper('z'), 'Z');
  EXPECT_EQ(plataforma::ascii_lower('@'), '@');
  EXPECT_TRUE(plataforma::ascii_equal_ignore_case("hiberfil.SYS", "HIBERFIL.sys"));
  EXPECT_FALSE(plataforma::ascii_equal_ignore_case("\xC3\x91", "\xC3\xB1"));  // Ñ and ñ differ here
  EXPECT_FALSE(plataforma::ascii_equal_ignore_case("ntfs", "ntfs "));
  EXPECT_FALSE(plataforma::ascii_equal_ignore_case("@", "`"));  // 0x40 and 0x60 are not letters
}

TEST(Texto, TrimsTakeTheirOwnWhiteSpaceOnly) {
  struct Caso {
    std::string entrada, unicode, ascii;
  } casos[] = {
      {" \t\v\fx y\r\n", "x y", "x y"},
      {"\xE3\x80\x80x\xE2\x80\xA8", "x", "\xE3\x80\x80x\xE2\x80\xA8"},  // U+3000, U+2028
      {"\xC2\xA0x\xC2\x85", "x", "\xC2\xA0x\xC2\x85"},                  // U+00A0, U+0085
      {"x \xFF ", "x \xFF", "x \xFF"},                                  // an invalid byte stops the trim
      {" \xE2\x80\x8B ", "\xE2\x80\x8B", "\xE2\x80\x8B"},               // U+200B is not white space
      {"   ", "", ""},
      {"", "", ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(plataforma::trim_unicode_space(c.entrada), c.unicode) << c.entrada;
    EXPECT_EQ(plataforma::trim_ascii_space(c.entrada), c.ascii) << c.entrada;
  }
}

}  // namespace
