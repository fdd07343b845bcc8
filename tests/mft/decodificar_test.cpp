// File record decoding: fixups, names, sizes, times and spread records.
#include <gtest/gtest.h>

#include "mft/decodificar.h"
#include "sintetico.h"

namespace {

using mft::VolumeTableRecord;
using prueba::Registro;

std::vector<VolumeTableRecord> decodificar(std::vector<std::pair<std::uint64_t, std::string>> registros) {
  mft::RecordDecoder d;
  for (auto& [n, b] : registros) mft::parse_file_record(d, n, reinterpret_cast<std::uint8_t*>(b.data()), b.size());
  mft::complete_pending_records(d);
  return d.output;
}

TEST(Fixup, RejectsMismatchedRecords) {
  std::string bien = Registro().fn(5, "a", 1).bytes();
  std::string mal_cuenta = bien;
  prueba::put(mal_cuenta, 6, 2, 2);  // count 2 on a 1024-byte record
  std::string r4096 = Registro().fn(5, "a", 1).bytes(4096);
  prueba::put(r4096, 6, 3, 2);
  std::string mal_zancada = bien;
  mal_zancada[1023] = 9;
  std::string mal_desde = bien;
  prueba::put(mal_desde, 4, 1020, 2);
  for (std::string* r : {&mal_cuenta, &r4096, &mal_zancada, &mal_desde}) {
    EXPECT_FALSE(mft::check_record_fixup(reinterpret_cast<std::uint8_t*>(r->data()), r->size()));
    EXPECT_TRUE(decodificar({{30, *r}}).empty());
  }
  EXPECT_TRUE(mft::check_record_fixup(reinterpret_cast<std::uint8_t*>(bien.data()), bien.size()));
}

TEST(Records, NamesLinksAndNamespaces) {
  auto salida = decodificar({
      {30, Registro()
               .si(prueba::ft(1000), prueba::ft(2000), 0x20)
               .fn(5, "LARGON~1.TXT", 2)
               .fn(5, "Largo nombre.txt", 1)
               .bytes()},
      {31, Registro().fn(5, "CORTO.TXT", 2).bytes()},
      {32, Registro().fn(5, "a.txt", 3).fn(40, "b.txt", 0).fn(5, "a.txt", 1).bytes()},
      {33, Registro().fn(5, "libre", 1).bytes(1024, false)},
      {34, Registro().fn(5, "carpeta", 1).si(0, 0, 0).datos_residentes(10).bytes(1024, true, true)},
  });
  ASSERT_EQ(salida.size(), 5u);
  EXPECT_EQ(salida[0].name, "Largo nombre.txt");
  EXPECT_EQ(salida[0].created, 1000u);
  EXPECT_EQ(salida[0].modified, 2000u);
  EXPECT_EQ(salida[0].attributes, 0x20u);
  EXPECT_EQ(salida[1].name, "CORTO.TXT");
  EXPECT_EQ(salida[2].name, "a.txt");
  EXPECT_FALSE(salida[2].extra_link);
  EXPECT_EQ(salida[3].name, "b.txt");
  EXPECT_EQ(salida[3].parent_number, 40u);
  EXPECT_TRUE(salida[3].extra_link);
  EXPECT_EQ(salida[4].name, "carpeta");
  EXPECT_TRUE(salida[4].directory);
  EXPECT_EQ(salida[4].attributes, 0x10u);
  EXPECT_EQ(salida[4].size, 0u);
  // The parent is the low 48 bits: the sequence number is dropped.
  EXPECT_EQ(decodificar({{9, Registro().fn(77, "s", 1, 0x1234).bytes()}})[0].parent_number, 77u);
}

TEST(Records, SizesTimesAndLinks) {
  auto salida = decodificar({
      {40, Registro().fn(5, "residente", 1).datos_residentes(123).bytes()},
      {41, Registro().fn(5, "normal", 1).no_residente(0x80, "", 0, 8192, 5000, "\x11\x02\x10").bytes()},
      {42, Registro()
               .fn(5, "comprimido", 1)
               .no_residente(0x80, "", 0, 65536, 60000, "\x11\x10\x10", 0x0001, 16384)
               .bytes()},
      {43,
       Registro().fn(5, "disperso", 1).no_residente(0x80, "", 0, 65536, 65536, "\x11\x10\x10", 0x8000, 4096).bytes()},
      {44, Registro()
               .fn(5, "wof", 1)
               .datos_residentes(0)
               .no_residente(0x80, "WofCompressedData", 0, 12288, 10000, "\x11\x03\x10")
               .bytes()},
      {45, Registro()
               .fn(5, "otroflujo", 1)
               .datos_residentes(5)
               .no_residente(0x80, "wofcompresseddata", 0, 12288, 1, "\x11\x03\x10")
               .bytes()},
      {46, Registro().si(prueba::ft(0) - 10'000'000ull * 86400 * 365, prueba::ft(5), 0).fn(5, "viejo", 1).bytes()},
      {47, Registro().fn(5, "enlace", 1).reparse(0xA0000003).bytes(1024, true, true)},
      {48, Registro().fn(5, "nube", 1).reparse(0x9000001A).bytes(1024, true, true)},
      {49, Registro().fn(5, "segundo tramo", 1).no_residente(0x80, "", 4, 8192, 5000, "\x11\x02\x10").bytes()},
  });
  ASSERT_EQ(salida.size(), 10u);
  using P = std::pair<std::uint64_t, std::uint64_t>;
  auto tam = [&](int i) { return P{salida[i].size, salida[i].allocated}; };
  EXPECT_EQ(tam(0), P(123, 0));
  EXPECT_EQ(tam(1), P(5000, 8192));
  EXPECT_EQ(tam(2), P(60000, 16384));
  EXPECT_EQ(tam(3), P(65536, 4096));
  EXPECT_EQ(tam(4), P(0, 12288));
  EXPECT_EQ(tam(5), P(5, 0));  // the stream name is case-sensitive here
  EXPECT_EQ(salida[6].created, 0u);
  EXPECT_EQ(salida[6].modified, 5u);
  EXPECT_TRUE(salida[7].name_surrogate);
  EXPECT_FALSE(salida[8].name_surrogate);  // a cloud placeholder folder is walked
  EXPECT_EQ(tam(9), P(0, 0));              // only the first extent carries sizes
}

TEST(Records, AttributeListRecordsCompleteAtTheEnd) {
  auto salida = decodificar({
      {50, Registro()
               .si(prueba::ft(100), prueba::ft(200), 0x20)
               .residente(0x20, "", std::string(32, '\0'))
               .fn(5, "BASE~1", 2)
               .bytes()},
      {51, Registro().fn(5, "antes", 1).bytes()},
      {60, Registro()
               .fn(5, "Nombre largo de la base", 1)
               .no_residente(0x80, "", 0, 4096, 4000, "\x11\x01\x10")
               .bytes(1024, true, false, 50 | (3ull << 48))},
      {61, Registro().fn(5, "OTRO~1", 2).bytes(1024, true, false, 50)},
      {62, Registro().fn(5, "huérfano", 1).bytes(1024, true, false, 51)},  // base without a list
      {63, Registro().fn(5, "despues", 1).bytes()},
  });
  ASSERT_EQ(salida.size(), 3u);
  EXPECT_EQ(salida[0].name, "antes");
  EXPECT_EQ(salida[1].name, "despues");
  EXPECT_EQ(salida[2].record_number, 50u);
  EXPECT_EQ(salida[2].name, "Nombre largo de la base");
  EXPECT_EQ(salida[2].size, 4000u);
  EXPECT_EQ(salida[2].modified, 200u);
  EXPECT_EQ(salida[2].attributes, 0x20u);
}

}  // namespace
