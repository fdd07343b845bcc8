/*
 * Checks the text form of the hash cache: reading it into records, writing records back, and
 * merging new records into a file kept as text. A line holds seven tab-separated fields: path,
 * size, modification time, sample hash, full hash, serial and index, of which the last three may
 * be empty. A bad line costs that line or one optional part of it, while text that is not valid
 * UTF-8 is refused whole. parse_hash_cache, tested first, then serves as the yardstick for
 * format_hash_cache and HashCacheFile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hallazgos/huellas.h"

namespace {

using hallazgos::parse_hash_cache;

// The two hashes differ, so a swap of the sample and full fields shows. The varied digits of kB
// also reveal a wrong byte order, which the uniform kA would hide.
const std::string kA = std::string(64, 'a');
const std::string kB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string linea(const std::string& ruta, const std::string& resto) { return ruta + "\t" + resto + "\n"; }

// What a line becomes: skipped, or a record with or without its full hash and identity.
TEST(Huellas, LinesOfEveryShape) {
  struct Caso {
    const char* que;
    std::string texto;
    bool registro;
    bool completo = false;
    bool identidad = false;
  };
  // Size, time and sample are required, so one unreadable value drops the line; damage to the full
  // hash or the identity only leaves that part unset. The overflow rows sit one past the type:
  // 18446744073709551616 is 2^64 and 4294967296 is 2^32. The NUL row passes the length 6 because a
  // plain C string would end at the NUL.
  const Caso casos[] = {
      {"whole record", linea("c:\\a", "10\t20\t" + kA + "\t" + kB + "\t7\t9"), true, true, true},
      {"no full hash, no identity", linea("c:\\a", "10\t20\t" + kA + "\t\t\t"), true, false, false},
      {"six fields", linea("c:\\a", "10\t20\t" + kA + "\t" + kB + "\t7"), false},
      {"eight fields", linea("c:\\a", "10\t20\t" + kA + "\t" + kB + "\t7\t9\tx"), false},
      {"63-digit sample", linea("c:\\a", "10\t20\t" + kA.substr(1) + "\t" + kB + "\t7\t9"), false},
      {"upper-case sample", linea("c:\\a", "10\t20\t" + std::string(64, 'F') + "\t\t\t"), true},
      {"leading + on numbers", linea("c:\\a", "+10\t+20\t" + kA + "\t\t+7\t+9"), true, false, true},
      {"lone +", linea("c:\\a", "+\t20\t" + kA + "\t\t\t"), false},
      {"minus sign", linea("c:\\a", "-10\t20\t" + kA + "\t\t\t"), false},
      {"size past 64 bits", linea("c:\\a", "18446744073709551616\t20\t" + kA + "\t\t\t"), false},
      {"damaged full hash", linea("c:\\a", "10\t20\t" + kA + "\t" + kB.substr(0, 63) + "g\t7\t9"), true, false, true},
      {"serial past 32 bits", linea("c:\\a", "10\t20\t" + kA + "\t" + kB + "\t4294967296\t9"), true, true, false},
      {"one identity field", linea("c:\\a", "10\t20\t" + kA + "\t" + kB + "\t7\t"), true, true, false},
      {"CRLF", "c:\\a\t10\t20\t" + kA + "\t" + kB + "\t7\t9\r\n", true, true, true},
      {"no final LF", "c:\\a\t10\t20\t" + kA + "\t" + kB + "\t7\t9", true, true, true},
      {"CR inside the path", linea("c:\\a\rb", "10\t20\t" + kA + "\t\t\t"), false},
      {"NUL inside the path", linea(std::string("c:\\a\0b", 6), "10\t20\t" + kA + "\t\t\t"), false},
      {"empty path", linea("", "10\t20\t" + kA + "\t\t\t"), false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    const auto r = parse_hash_cache(c.texto);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), c.registro ? 1u : 0u);
    // An empty map has no first element, so begin() must not be dereferenced below.
    if (!c.registro) continue;
    const auto& rec = r->begin()->second;
    EXPECT_EQ(rec.completo.has_value(), c.completo);
    EXPECT_EQ(rec.identidad.has_value(), c.identidad);
  }
}

TEST(Huellas, FieldsAreReadAsWrittenAndTheLaterLineWins) {
  // The second c:\x line differs from the first in each field after the path, so a mix of the two
  // would show. Its size is 2^64 - 1 and its serial 2^32 - 1, the largest values that fit.
  const std::string texto = linea("C:\\Mayus", "1\t2\t" + kA + "\t\t\t") + linea("c:\\x", "1\t2\t" + kA + "\t\t\t") +
                            linea("c:\\x", "18446744073709551615\t1700000000\t" + kB + "\t" + kA + "\t4294967295\t12");
  const auto r = parse_hash_cache(texto);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  EXPECT_TRUE(r->count("C:\\Mayus"));  // kept as it stands: it can never match a lower-cased key
  const auto& x = r->at("c:\\x");
  EXPECT_EQ(x.tam, 18446744073709551615ull);
  EXPECT_EQ(x.modificado, 1700000000u);
  EXPECT_EQ(hallazgos::hash_to_hex(x.muestra), kB);
  ASSERT_TRUE(x.completo);
  EXPECT_EQ(hallazgos::hash_to_hex(*x.completo), kA);
  ASSERT_TRUE(x.identidad);
  EXPECT_EQ(x.identidad->serie, 4294967295u);
  EXPECT_EQ(x.identidad->indice, 12u);
}

TEST(Huellas, TextThatIsNotUtf8GivesNothing) {
  // Four ways to break UTF-8: a byte that never occurs in it, an overlong slash (C0 AF), an
  // encoded surrogate (ED A0 80) and a sequence cut after two of its three bytes (E2 82).
  for (const std::string& malo : {std::string("c:\\\xff\t1\t2\t") + kA + "\t\t\t\n", std::string("\xc0\xaf"),
                                  std::string("\xed\xa0\x80"), std::string("ok\xe2\x82")}) {
    EXPECT_FALSE(parse_hash_cache(malo)) << malo;
  }
  EXPECT_TRUE(parse_hash_cache("c:\\caf\xc3\xa9\t1\t2\t" + kA + "\t\t\t\n"));
}

// The writer's line for a record, checked against the layout by hand.
TEST(Huellas, WrittenLinesAndKeysThatCouldForgeRecords) {
  hallazgos::HashCache c;
  hallazgos::ContentHashRecord r;
  r.tam = 196609;
  r.modificado = 1700000000;
  r.muestra = *hallazgos::hash_from_hex(kB);
  c["c:\\sin"] = r;
  r.completo = *hallazgos::hash_from_hex(kA);
  r.identidad = hallazgos::FileIdentity{305419896, 0x1'0000'0002ull};
  c["c:\\con"] = r;
  // A tab, LF or CR in a key would shift the fields or end the line early: written raw, the second
  // key would read back as a record for c:\forjado. The exact comparison of texto below proves
  // that these three are left out.
  c["c:\\a\tb"] = r;
  c["c:\\a\nc:\\forjado"] = r;
  c["c:\\a\rb"] = r;
  const std::string texto = hallazgos::format_hash_cache(c);
  const std::string sin = "c:\\sin\t196609\t1700000000\t" + kB + "\t\t\t\n";
  const std::string con = "c:\\con\t196609\t1700000000\t" + kB + "\t" + kA + "\t305419896\t4294967298\n";
  EXPECT_TRUE(texto == sin + con || texto == con + sin) << texto;
  const auto leido = parse_hash_cache(texto);
  ASSERT_TRUE(leido);
  EXPECT_EQ(leido->at("c:\\con"), c.at("c:\\con"));
  EXPECT_EQ(leido->at("c:\\sin"), c.at("c:\\sin"));
}

// The duplicate step's reader keeps the file's text: what it writes back must
// read as the records of the file with the run's put in, every line in the
// writer's form, and lines already in that form copied byte for byte.
TEST(Huellas, TheFileKeptAsTextWritesBackWhatTheRecordsWould) {
  // Seven records come out of these nine lines: roto is skipped for its 63-digit sample and doble
  // counts once, with its later values. The last line has no LF, so the merge must supply one.
  const std::string texto = linea("c:\\igual", "5\t6\t" + kA + "\t" + kB + "\t7\t9") +
                            linea("c:\\mayus", "+05\t6\t" + std::string(64, 'F') + "\t\t\t") +
                            linea("c:\\medio", "5\t6\t" + kA + "\t" + kB + "\t7\t") +
                            linea("c:\\roto", "5\t6\t" + kA.substr(1) + "\t\t\t") +
                            linea("c:\\doble", "1\t1\t" + kA + "\t\t\t") + "c:\\crlf\t1\t2\t" + kB + "\t\t\t\r\n" +
                            linea("c:\\doble", "2\t2\t" + kB + "\t\t\t") +
                            linea("c:\\nuevo", "1\t1\t" + kA + "\t\t\t") + "c:\\sin fin\t3\t4\t" + kA + "\t\t\t";
  const auto archivo = hallazgos::HashCacheFile::read(texto);
  const auto registros = parse_hash_cache(texto);
  ASSERT_TRUE(archivo && registros);
  EXPECT_EQ(archivo->size(), registros->size());
  for (const auto& [ruta, r] : *registros) EXPECT_EQ(archivo->find(ruta), r) << ruta;
  EXPECT_FALSE(archivo->find("c:\\roto"));
  EXPECT_FALSE(archivo->find("C:\\IGUAL"));

  hallazgos::HashCache nuevos;
  hallazgos::ContentHashRecord r;
  r.tam = 9;
  r.muestra = *hallazgos::hash_from_hex(kB);
  // nuevo replaces a line of the file, otro is added and the key with a tab must not be written,
  // which makes eight records in the merged text.
  nuevos["c:\\nuevo"] = r;
  nuevos["c:\\otro"] = r;
  nuevos["c:\\a\tb"] = r;
  const std::string escrito = archivo->merged_text(nuevos);
  hallazgos::HashCache esperado = *registros;
  for (const auto& [ruta, n] : nuevos) esperado.insert_or_assign(ruta, n);
  esperado.erase("c:\\a\tb");
  EXPECT_EQ(parse_hash_cache(escrito), esperado);
  // Each record once, each line as the writer writes it.
  EXPECT_EQ(static_cast<std::size_t>(std::count(escrito.begin(), escrito.end(), '\n')), esperado.size());
  // Comparing lengths leaves the line order free, yet a leftover '+', leading zero or CR would
  // still make the text longer.
  EXPECT_EQ(escrito.size(), hallazgos::format_hash_cache(esperado).size());
  EXPECT_NE(escrito.find(linea("c:\\igual", "5\t6\t" + kA + "\t" + kB + "\t7\t9")), std::string::npos);
  EXPECT_NE(escrito.find(linea("c:\\mayus", "5\t6\t" + std::string(64, 'f') + "\t\t\t")), std::string::npos);
  // A serial without an index is no identity, so both fields come out blank.
  EXPECT_NE(escrito.find(linea("c:\\medio", "5\t6\t" + kA + "\t" + kB + "\t\t")), std::string::npos);
  EXPECT_NE(escrito.find(linea("c:\\crlf", "1\t2\t" + kB + "\t\t\t")), std::string::npos);

  EXPECT_FALSE(hallazgos::HashCacheFile::read("c:\\\xff\t1\t2\t" + kA + "\t\t\t\n"));
  nuevos.erase("c:\\a\tb");
  EXPECT_EQ(parse_hash_cache(hallazgos::HashCacheFile{}.merged_text(nuevos)), nuevos);
}

TEST(Huellas, HexOfADigest) {
  hallazgos::Digest d{};
  // Byte 0 gives the first two digits and byte 31 the last two, with the leading zero of 0a kept:
  // 2 + 60 + 2 = 64 digits.
  d[0] = 0x0A;
  d[31] = 0xF0;
  const std::string h = hallazgos::hash_to_hex(d);
  EXPECT_EQ(h, "0a" + std::string(60, '0') + "f0");
  EXPECT_EQ(hallazgos::hash_from_hex("0A" + std::string(60, '0') + "F0"), d);
}

}  // namespace
