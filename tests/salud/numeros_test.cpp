#include "salud/numeros.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>

namespace {

using salud::json;

TEST(FormatThousands, GroupsOfThreeWithEachLanguagesSeparator) {
  struct Caso {
    std::uint64_t n;
    const char* es;
    const char* en;
  };
  const Caso casos[] = {
      {0, "0", "0"},
      {999, "999", "999"},
      {1000, "1.000", "1,000"},
      {7200, "7.200", "7,200"},
      {1234567, "1.234.567", "1,234,567"},
      {std::numeric_limits<std::uint64_t>::max(), "18.446.744.073.709.551.615", "18,446,744,073,709,551,615"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(salud::format_thousands(c.n, true), c.es) << c.n;
    EXPECT_EQ(salud::format_thousands(c.n, false), c.en) << c.n;
  }
}

TEST(FormatDecimal, RoundsAsPrintfAndUsesADecimalCommaInSpanish) {
  EXPECT_EQ(salud::format_decimal(1.5, 1, true), "1,5");
  EXPECT_EQ(salud::format_decimal(1.5, 1, false), "1.5");
  EXPECT_EQ(salud::format_decimal(6.0, 0, true), "6");
  EXPECT_EQ(salud::format_decimal(2.5, 0, false), "2");  // ties to even
  EXPECT_EQ(salud::format_decimal(-0.125, 2, true), "-0,12");
  std::mt19937_64 g(20261216);
  std::uniform_real_distribution<double> x(-1e6, 1e6);
  for (int i = 0; i < 2000; ++i) {
    const double v = x(g);
    const int d = int(g() % 6);
    char esperado[128];
    std::snprintf(esperado, sizeof esperado, "%.*f", d, v);
    ASSERT_EQ(salud::format_decimal(v, d, false), esperado) << v;
  }
}

TEST(FormatSize, DecimalUnitsChosenBeforeRounding) {
  struct Caso {
    std::uint64_t bytes;
    const char* es;
    const char* en;
  };
  const Caso casos[] = {
      {0, "0 B", "0 B"},
      {512, "512 B", "512 B"},
      {999, "999 B", "999 B"},
      {1000, "1,00 KB", "1.00 KB"},
      {9999, "10,00 KB", "10.00 KB"},
      {10000, "10,0 KB", "10.0 KB"},
      {999999, "1000 KB", "1000 KB"},
      {256060514304, "256 GB", "256 GB"},
      {1000204886016, "1,00 TB", "1.00 TB"},
      {std::numeric_limits<std::uint64_t>::max(), "18447 PB", "18447 PB"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(salud::format_size(c.bytes, true), c.es) << c.bytes;
    EXPECT_EQ(salud::format_size(c.bytes, false), c.en) << c.bytes;
  }
}

TEST(ParseScriptJson, MarksAndBlanksGoAndAnythingElseIsNull) {
  EXPECT_EQ(salud::parse_script_json("\xEF\xBB\xBF\xEF\xBB\xBF  \r\n[1, 2]\r\n"), json::array({1, 2}));
  EXPECT_TRUE(salud::parse_script_json("").is_null());
  EXPECT_TRUE(salud::parse_script_json("Get-Disk : Acceso denegado").is_null());
  EXPECT_TRUE(salud::parse_script_json("{\"a\": 1} basura").is_null());
}

TEST(JsonTextField, TextOfEachKindOfMember) {
  const json o = json::parse(R"({"n": 1, "f": 1.5, "s": "  x ", "t": true, "z": null, "l": [1], "o": {}})");
  EXPECT_EQ(salud::json_text_field(o, "n"), "1");
  EXPECT_EQ(salud::json_text_field(o, "f"), "1.5");
  EXPECT_EQ(salud::json_text_field(o, "s"), "x");
  EXPECT_EQ(salud::json_text_field(o, "t"), "true");
  for (const char* k : {"z", "l", "o", "falta"}) EXPECT_EQ(salud::json_text_field(o, k), "") << k;
  EXPECT_EQ(salud::json_text_field(json::array({1}), "n"), "");
}

TEST(JsonUnsignedField, TheNumberRule) {
  const std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    const char* valor;
    std::optional<std::uint64_t> esperado;
  };
  const Caso casos[] = {
      {"7", 7},
      {"0", 0},
      {"-1", std::nullopt},
      {"2.9", 2},
      {"-0.5", std::nullopt},
      {"1e30", MAX},
      {"\"2\"", 2},
      {"\" +42 \"", 42},
      {"\"18446744073709551615\"", MAX},
      {"\"18446744073709551616\"", MAX},  // too long for digits, read as a real
      {"\"4294967295\"", 4294967295ull},
      {"\"3.7\"", 3},
      {"\"-3\"", std::nullopt},
      {"\"0x10\"", std::nullopt},
      {"\"inf\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
  };
  for (const auto& c : casos) {
    const json o = json::parse(std::string("{\"k\": ") + c.valor + "}");
    EXPECT_EQ(salud::json_unsigned_field(o, "k"), c.esperado) << c.valor;
  }
  EXPECT_EQ(salud::json_unsigned_field(json::object(), "k"), std::nullopt);
}

TEST(JsonFlagField, TrueOneOrTheWordTrue) {
  const json o =
      json::parse(R"({"a": true, "b": 1, "c": "TrUe", "d": "true ", "e": 2, "f": "1", "g": false, "h": 1.0})");
  EXPECT_TRUE(salud::json_flag_field(o, "a"));
  EXPECT_TRUE(salud::json_flag_field(o, "b"));
  EXPECT_TRUE(salud::json_flag_field(o, "c"));
  for (const char* k : {"d", "e", "f", "g", "h", "falta"}) EXPECT_FALSE(salud::json_flag_field(o, k)) << k;
}

}  // namespace
