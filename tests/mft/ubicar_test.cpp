// Boot sector geometry, data runs, and locating the $MFT on a synthetic volume.
#include <gtest/gtest.h>

#include "mft/ubicar.h"
#include "sintetico.h"

namespace {

using mft::DataRun;
using mft::TableReadError;

std::string error_de(const mft::Leido<mft::Geometria>& g) {
  if (mft::ok(g)) return "ok";
  return std::get<1>(g).message();
}

TEST(BootSector, GeometryChecks) {
  struct Caso {
    unsigned sector, spc;
    int cpr;
    std::uint64_t cluster, registro;
    const char* error;
  };
  const Caso casos[] = {
      {512, 0xF4, -10, 2097152, 1024, nullptr},
      {512, 0xF5, -10, 1048576, 1024, nullptr},
      {4096, 0xF4, -10, 16777216, 1024, nullptr},
      {512, 0xF0, -10, 0, 0, "bytes por cluster: 33554432"},
      {512, 0x90, -10, 0, 0, "sectores por cluster: 0x90"},
      {512, 0x81, -10, 0, 0, "sectores por cluster: 0x81"},
      {512, 0xE7, -10, 0, 0, "sectores por cluster: 0xe7"},
      {512, 0, -10, 0, 0, "bytes por cluster: 0"},
      {512, 3, -10, 0, 0, "bytes por cluster: 1536"},
      {512, 8, -9, 4096, 512, nullptr},
      {512, 8, -16, 4096, 65536, nullptr},
      {512, 8, 2, 4096, 8192, nullptr},
      {512, 8, -32, 0, 0, "clusters por registro: -32"},
      {512, 8, 0, 0, 0, "clusters por registro: 0"},
      {512, 8, -8, 0, 0, "bytes por registro: 256"},
      {512, 8, -17, 0, 0, "bytes por registro: 131072"},
      {520, 8, -10, 0, 0, "bytes por sector: 520"},
      {128, 8, -10, 0, 0, "bytes por sector: 128"},
      {8192, 1, -10, 0, 0, "bytes por sector: 8192"},
  };
  for (const auto& c : casos) {
    auto b = prueba::boot_sector(c.sector, c.spc, 4, c.cpr);
    auto g = mft::parse_boot_sector(reinterpret_cast<const std::uint8_t*>(b.data()));
    if (c.error) {
      EXPECT_EQ(error_de(g), std::string("MFT con formato inesperado: ") + c.error) << c.spc << " " << c.cpr;
    } else {
      ASSERT_TRUE(mft::ok(g)) << error_de(g);
      EXPECT_EQ(std::get<0>(g).cluster_size, c.cluster);
      EXPECT_EQ(std::get<0>(g).record_size, c.registro);
    }
  }
  auto sin_mft = prueba::boot_sector(512, 8, 0, -10);
  EXPECT_EQ(error_de(mft::parse_boot_sector(reinterpret_cast<const std::uint8_t*>(sin_mft.data()))),
            "MFT con formato inesperado: cluster de inicio de la MFT en 0");
  auto fat = prueba::boot_sector(512, 8, 4, -10);
  std::memcpy(fat.data() + 3, "MSDOS5.0", 8);
  auto g = mft::parse_boot_sector(reinterpret_cast<const std::uint8_t*>(fat.data()));
  ASSERT_FALSE(mft::ok(g));
  EXPECT_EQ(std::get<1>(g).kind, TableReadError::Kind::NotNtfs);
  EXPECT_EQ(std::get<1>(g).message(), "el volumen no es NTFS");
}

TEST(DataRuns, Decoding) {
  using Runs = std::vector<DataRun>;
  struct Caso {
    std::string bytes;
    Runs runs;
    const char* error;
  };
  const Caso casos[] = {
      {std::string("\x21\x18\x34\x56\x00", 5), {{true, 0x5634, 0x18}}, nullptr},
      {std::string("\x21\x18\x34\x56\x11\x10\x80\x00", 8), {{true, 0x5634, 0x18}, {true, 0x55B4, 0x10}}, nullptr},
      {std::string("\x21\x18\x34\x56\x01\x05\x11\x10\x80\x00", 10),
       {{true, 0x5634, 0x18}, {false, 0, 5}, {true, 0x55B4, 0x10}},
       nullptr},
      {std::string("\x00", 1), {}, nullptr},
      {std::string(), {}, nullptr},
      {std::string("\x21\x18\x34\x56", 4), {{true, 0x5634, 0x18}}, nullptr},  // ends without a 0
      {std::string("\x09\x01", 2), {}, "data runs: encabezado inválido"},
      {std::string("\x90\x01", 2), {}, "data runs: encabezado inválido"},
      {std::string("\x20\x01\x01", 3), {}, "data runs: encabezado inválido"},
      {std::string("\x21\x18\x34", 3), {}, "data runs: corte inesperado"},
      {std::string("\x11\x00\x05\x00", 4), {}, "data runs: tramo de largo 0"},
      {std::string("\x11\x05\xF0\x00", 4), {}, "data runs: cluster negativo"},
      {std::string("\x81\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F\x81\x01\x01\x00\x00\x00\x00\x00\x00\x00", 20),
       {},
       "data runs: desborde"},
  };
  for (const auto& c : casos) {
    auto r = mft::decode_data_runs(c.bytes);
    if (c.error) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.error;
      EXPECT_EQ(std::get<std::string>(r), c.error);
    } else {
      ASSERT_TRUE(std::holds_alternative<Runs>(r)) << std::get<std::string>(r);
      EXPECT_EQ(std::get<Runs>(r), c.runs);
    }
  }
}

// A 1 MiB volume of 4 KiB clusters with the $MFT at cluster 4 and 1 KiB records.
struct Volumen {
  std::string bytes = std::string(1 << 20, '\0');
  void poner(std::uint64_t desde, const std::string& b) { bytes.replace(desde, b.size(), b); }
  mft::VolumeReader lector() { return mft::VolumeReader(std::make_unique<prueba::Memoria>(bytes), 0, UINT64_MAX); }
};

std::string runs_bytes(std::uint64_t inicio, std::uint8_t clusters) {
  std::string r("\x31", 1);
  r.push_back(char(clusters));
  prueba::put(r, 2, inicio, 3);
  return r;
}

TEST(LocateMft, RunsValidLengthAndRecordZeroErrors) {
  Volumen v;
  v.poner(0, prueba::boot_sector(512, 8, 4, -10));
  // $MFT: 16 records in cluster 4..7, data size 12 KiB: valid length is the smaller.
  auto r0 = prueba::Registro().si(0, 0, 6).no_residente(0x80, "", 0, 16384, 12288, runs_bytes(4, 4)).bytes();
  v.poner(4 * 4096, r0);
  {
    auto l = v.lector();
    auto m = mft::locate_mft(l);
    ASSERT_TRUE(mft::ok(m)) << std::get<1>(m).message();
    EXPECT_EQ(std::get<0>(m).valid_length, 12288u);
    EXPECT_EQ(std::get<0>(m).record_size, 1024u);
    EXPECT_EQ(std::get<0>(m).runs, (std::vector<DataRun>{{true, 4, 4}}));
  }
  // Data size larger than the runs: limited to the runs.
  v.poner(4 * 4096, prueba::Registro().no_residente(0x80, "", 0, 16384, 1 << 30, runs_bytes(4, 4)).bytes());
  {
    auto l = v.lector();
    EXPECT_EQ(std::get<0>(mft::locate_mft(l)).valid_length, 16384u);
  }
  struct Caso {
    std::string registro;
    const char* error;
  };
  std::string roto = r0;
  roto[1022] = 7;  // protected bytes of the second stride no longer match
  const Caso casos[] = {
      {prueba::Registro().datos_residentes(100).bytes(), "la $MFT no tiene $DATA"},
      {prueba::Registro().no_residente(0x80, "ads", 0, 16384, 12288, runs_bytes(4, 4)).bytes(),
       "la $MFT no tiene $DATA"},
      {prueba::Registro().no_residente(0x80, "", 0, 16384, 12288, std::string("\x09", 1)).bytes(),
       "data runs: encabezado inválido"},
      {roto, "registro 0 de la MFT dañado"},
      {std::string(1024, 'z'), "registro 0 de la MFT dañado"},
  };
  for (const auto& c : casos) {
    v.poner(4 * 4096, c.registro);
    auto l = v.lector();
    auto m = mft::locate_mft(l);
    ASSERT_FALSE(mft::ok(m));
    EXPECT_EQ(std::get<1>(m).message(), std::string("MFT con formato inesperado: ") + c.error);
  }
}

TEST(LocateMft, AttributeListExtentsInVcnOrder) {
  Volumen v;
  v.poner(0, prueba::boot_sector(512, 8, 4, -10));
  // Record 0 maps VCN 0..1 (records 0..7); record 2 holds VCN 2..3 and record 3 VCN 4..5.
  // Entries are stored out of order, plus ones that must be ignored (record 0, VCN 0).
  auto lista = prueba::Registro::lista({{0x80, 0, 0}, {0x80, 4, 3}, {0x80, 2, 2}, {0x80, 9, 0}});
  v.poner(4 * 4096, prueba::Registro()
                        .residente(0x20, "", lista)
                        .no_residente(0x80, "", 0, 6 * 4096, 6 * 4096, runs_bytes(4, 2))
                        .bytes());
  v.poner(4 * 4096 + 2 * 1024,
          prueba::Registro().no_residente(0x80, "", 2, 0, 0, runs_bytes(20, 2)).bytes(1024, true, false, 0));
  v.poner(4 * 4096 + 3 * 1024, prueba::Registro().no_residente(0x80, "", 4, 0, 0, runs_bytes(40, 2)).bytes());
  auto l = v.lector();
  auto m = mft::locate_mft(l);
  ASSERT_TRUE(mft::ok(m)) << std::get<1>(m).message();
  EXPECT_EQ(std::get<0>(m).runs, (std::vector<DataRun>{{true, 4, 2}, {true, 20, 2}, {true, 40, 2}}));

  // An extension whose $DATA starts elsewhere than listed.
  v.poner(4 * 4096 + 3 * 1024, prueba::Registro().no_residente(0x80, "", 5, 0, 0, runs_bytes(40, 2)).bytes());
  auto l2 = v.lector();
  auto m2 = mft::locate_mft(l2);
  ASSERT_FALSE(mft::ok(m2));
  EXPECT_EQ(std::get<1>(m2).message(), "MFT con formato inesperado: falta el tramo 4 de la $MFT en 3");
}

TEST(ReadVolumeRange, SparseRunsAndBounds) {
  Volumen v;
  v.poner(8192, std::string(4096, 'A'));
  auto l = v.lector();
  std::vector<DataRun> runs = {{false, 0, 1}, {true, 2, 1}};
  auto r = mft::read_volume_range(l, runs, 4096, 4000, 200);
  ASSERT_TRUE(mft::ok(r));
  EXPECT_EQ(std::get<0>(r), std::string(96, '\0') + std::string(104, 'A'));
  auto fuera = mft::read_volume_range(l, runs, 4096, 8000, 200);
  ASSERT_FALSE(mft::ok(fuera));
  EXPECT_EQ(std::get<1>(fuera).message(), "MFT con formato inesperado: lectura fuera de los tramos");
}

}  // namespace
