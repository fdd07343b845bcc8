// Seeded random damage to real images, frames and copies: every read ends
// with records or an error, never a crash (the sanitizers watch) or a hang.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "imagenes.h"
#include "lib/blake3.h"
#include "mft/copia.h"
#include "mft/tabla.h"
#include "mft/tabla_volumen.h"
#include "sintetico.h"

namespace {

TEST(Corrupcion, DamagedImagesReadOrFailCleanly) {
  auto img = prueba::Imagen::crear(512, 4096, 16, "d\tDocs\nf\tDocs/a\t5000\nm\tDocs\t300\t0\nl\tb\tDocs/a\n");
  std::ifstream f(img.imagen, std::ios::binary);
  const std::string limpio((std::istreambuf_iterator<char>(f)), {});
  // Where the table lies: damage lands there and in the boot sector.
  img.mapear('R');
  std::uint64_t inicio = 0, largo = 0;
  {
    mft::VolumeReader l(std::make_unique<prueba::Memoria>(limpio), 0, UINT64_MAX);
    auto m = mft::locate_mft(l);
    ASSERT_TRUE(mft::ok(m));
    inicio = std::uint64_t(std::get<0>(m).runs[0].first_cluster) * 4096;
    largo = std::get<0>(m).valid_length;
  }
  std::mt19937_64 azar(20240607);
  int con_registros = 0;
  for (int vuelta = 0; vuelta < 60; ++vuelta) {
    std::string v = limpio;
    int golpes = 1 + int(azar() % 40);
    for (int k = 0; k < golpes; ++k) {
      std::uint64_t at = (azar() % 8 == 0) ? azar() % 80 : inicio + azar() % largo;
      v[at] = char(azar());
    }
    mft::VolumeReader l(std::make_unique<prueba::Memoria>(v), 0, UINT64_MAX);
    std::atomic<bool> cancel{false};
    auto r = mft::read_mft(l, cancel, nullptr);
    if (mft::ok(r)) {
      ++con_registros;
      for (const auto& x : std::get<0>(r)) ASSERT_LE(x.name.size(), 765u);
    } else {
      EXPECT_FALSE(std::get<1>(r).message().empty());
    }
  }
  EXPECT_GT(con_registros, 0);  // most damage to single records still gives a table
}

TEST(Corrupcion, DamagedFramesAndCopies) {
  std::vector<mft::VolumeTableRecord> rs;
  for (int i = 0; i < 50; ++i) {
    mft::VolumeTableRecord r;
    r.record_number = 30 + i;
    r.parent_number = 5;
    r.name = "nombre " + std::to_string(i);
    rs.push_back(r);
  }
  const std::string bloque = mft::write_records_frame(rs);
  std::string copia(mft::COPY_MAGIC);
  prueba::put(copia, 8, 1, 8);
  prueba::put(copia, 16, 2, 8);
  prueba::put(copia, 24, 3, 8);
  prueba::put(copia, 32, 4, 8);
  copia += bloque;
  auto d = lib::blake3(copia);
  copia.append(reinterpret_cast<const char*>(d.data()), 32);
  ASSERT_TRUE(mft::decode_journal_table(copia));
  std::mt19937_64 azar(7);
  for (int vuelta = 0; vuelta < 2000; ++vuelta) {
    std::string b = bloque;
    for (int k = 0, n = 1 + int(azar() % 8); k < n; ++k) b[azar() % b.size()] = char(azar());
    if (azar() % 4 == 0) b.resize(azar() % b.size());
    auto r = mft::decode_records_frame(b);
    if (r) {
      ASSERT_LE(r->size(), b.size() / 55);
    }
    // A copy whose digest was recomputed over damaged bytes is still checked record by record.
    std::string c = copia.substr(0, 40) + b;
    auto dc = lib::blake3(c);
    c.append(reinterpret_cast<const char*>(dc.data()), 32);
    auto rc = mft::decode_journal_table(c);
    if (rc) {
      ASSERT_LE(rc->records.size(), b.size() / 55);
    }
  }
}

}  // namespace
