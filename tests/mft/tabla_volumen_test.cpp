// The whole-table read on synthetic volumes: records straddling pieces,
// progress, cancel, and the fallbacks through the physical disk and the
// file-layout query.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "imagenes.h"
#include "mft/disco_fisico.h"
#include "mft/tabla_volumen.h"
#include "sintetico.h"
#include "win/pruebas.h"

namespace {

using prueba::Registro;

// 512-byte clusters, 1 KiB records, the $MFT at cluster 100 in two runs of 3
// and 5 clusters: record 1 straddles the runs.
std::string volumen_partido() {
  // Runs of 3 clusters at 100 and 5 at 100 + 100 = 200 give 8 * 512 = 4096 bytes, or four records.
  // Record 0 fills clusters 100-101, record 1 has its halves in 102 and 200, record 2 is in
  // 201-202 and record 3 in 203-204.
  std::string v(1 << 20, '\0');
  // Replaces as many bytes as it writes, so the image keeps its size and later positions do not
  // shift.
  auto poner = [&](std::uint64_t at, const std::string& b) { v.replace(at, b.size(), b); };
  poner(0, prueba::boot_sector(512, 1, 100, -10));
  poner(100 * 512,
        Registro().fn(5, "$MFT", 1).no_residente(0x80, "", 0, 4096, 4096, "\x11\x03\x64\x11\x05\x64").bytes());
  // Built whole, fixup included, and only then split: the record can be checked only once both
  // halves are joined again.
  std::string r1 = Registro().fn(5, "partido", 1).datos_residentes(7).bytes();
  poner(102 * 512, r1.substr(0, 512));
  poner(200 * 512, r1.substr(512));
  poner(200 * 512 + 512, Registro().fn(5, "dos", 1).bytes());
  poner(200 * 512 + 1536, Registro().fn(5, "tres", 1).bytes());
  return v;
}

mft::Leido<mft::Registros> leer(const std::string& v, std::atomic<bool>& cancel, mft::ProgressCallback p = nullptr) {
  mft::VolumeReader l(std::make_unique<prueba::Memoria>(v), 0, UINT64_MAX);
  return mft::read_mft(l, cancel, p);
}

TEST(ReadMft, RecordStraddlingRunsIsDecodedOnceWithItsNumber) {
  std::atomic<bool> cancel{false};
  auto r = leer(volumen_partido(), cancel);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  const auto& rs = std::get<0>(r);
  // The record for $MFT itself is listed too, so the four slots give four records.
  ASSERT_EQ(rs.size(), 4u);
  EXPECT_EQ(rs[1].name, "partido");
  EXPECT_EQ(rs[1].record_number, 1u);
  EXPECT_EQ(rs[1].size, 7u);
  EXPECT_EQ(rs[3].name, "tres");
  EXPECT_EQ(rs[3].record_number, 3u);
}

TEST(ReadMft, ValidLengthEndingInsideARecordAndEmptyTable) {
  std::atomic<bool> cancel{false};
  std::string v = volumen_partido();
  // Data size 3.5 records: the half record at the end is never decoded.
  std::string r0 =
      Registro().fn(5, "$MFT", 1).no_residente(0x80, "", 0, 4096, 3584, "\x11\x03\x64\x11\x05\x64").bytes();
  // The new record has the same 1024 bytes as the old one, so it overwrites it in place.
  v.replace(100 * 512, r0.size(), r0);
  auto r = leer(v, cancel);
  ASSERT_TRUE(mft::ok(r));
  EXPECT_EQ(std::get<0>(r).size(), 3u);
  // A data size of 0 is a valid empty table: the read succeeds with no records, even though a run
  // is allocated.
  r0 = Registro().no_residente(0x80, "", 0, 4096, 0, "\x11\x03\x64").bytes();
  v.replace(100 * 512, r0.size(), r0);
  auto vacio = leer(v, cancel);
  ASSERT_TRUE(mft::ok(vacio));
  EXPECT_TRUE(std::get<0>(vacio).empty());
}

// 1,000,000 records of 1 KiB in one run of 4 KiB clusters; only record 0 is real.
std::string volumen_grande() {
  std::string v(64 * 4096, '\0');
  v.replace(0, 4096, prueba::boot_sector(512, 8, 16, -10));
  std::string runs;  // 250,000 clusters at cluster 16
  // The header 0x33 announces 3 bytes of length and 3 of offset. put is used because the offset
  // contains zero bytes, which a plain string literal would cut short.
  prueba::put(runs, 0, 0x33, 1);
  prueba::put(runs, 1, 250000, 3);
  prueba::put(runs, 4, 16, 3);
  // 250,000 * 4096 = 1,024,000,000 bytes, that is 1,000,000 records of 1024.
  std::string r0 = Registro().fn(5, "$MFT", 1).no_residente(0x80, "", 0, 1024000000, 1024000000, runs).bytes();
  v.replace(16 * 4096, r0.size(), r0);
  return v;
}

TEST(ReadMft, ProgressOncePerPieceAndCancelAfterThirdPiece) {
  std::atomic<bool> cancel{false};
  std::vector<std::pair<std::uint64_t, std::uint64_t>> avisos;
  {
    // The table ends at 65,536 + 1,024,000,000 = 1,024,065,536, within the 1,100,000,000 given as
    // device size. Past the 256 KiB of real data the device supplies zeros without holding them in
    // memory.
    mft::VolumeReader l(std::make_unique<prueba::Memoria>(volumen_grande(), 1100000000ull), 0, UINT64_MAX);
    auto r = mft::read_mft(l, cancel, [&](std::uint64_t h, std::uint64_t t) { avisos.emplace_back(h, t); });
    ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  }
  // One notice per piece of 1,024-byte records.
  const std::uint64_t por_pieza = mft::PIECE_BYTES / 1024;
  // The division rounds up because the last piece may be partial; its notice must still end
  // exactly on the total.
  ASSERT_EQ(avisos.size(), (1000000 + por_pieza - 1) / por_pieza);
  EXPECT_EQ(avisos[0], std::make_pair(por_pieza, std::uint64_t(1000000)));
  EXPECT_EQ(avisos[1].first, 2 * por_pieza);
  EXPECT_EQ(avisos.back(), std::make_pair(std::uint64_t(1000000), std::uint64_t(1000000)));

  int llamadas = 0;
  // Owned by the reader l. The raw pointer is kept to count the reads afterwards, while l is still
  // alive.
  auto* dispositivo = new win::DispositivoConFallos(std::make_unique<prueba::Memoria>(volumen_grande(), 1100000000ull));
  mft::VolumeReader l(std::unique_ptr<win::Dispositivo>(dispositivo), 0, UINT64_MAX);
  auto r = mft::read_mft(l, cancel, [&](std::uint64_t, std::uint64_t) {
    // Cancels from inside the notice. No fourth call may follow, although the reading thread can
    // already be some pieces ahead.
    if (++llamadas == 3) cancel = true;
  });
  ASSERT_FALSE(mft::ok(r));
  EXPECT_EQ(std::get<1>(r).message(), "lectura cancelada");
  EXPECT_EQ(llamadas, 3);
  EXPECT_LE(dispositivo->lecturas.size(), 1u + 1u + 5u);  // boot, record 0, at most a few pieces
}

// The volume of volumen_partido() as drive V, on disk 7 at 1 MiB.
struct Unidad {
  // Must stay the first member: the image paths below are built from it during initialisation.
  std::string carpeta = prueba::carpeta_temporal("quorvane-mft-fallos");
  std::string volumen = carpeta + "/v.img", disco = carpeta + "/d.img";
  Unidad() {
    std::string v = volumen_partido();
    std::ofstream(volumen, std::ios::binary) << v;
    // 1 MiB of zeros and then the volume, which matches the 1048576 given as its offset on the
    // disk in the map.
    std::ofstream(disco, std::ios::binary) << std::string(1 << 20, '\0') << v;
    std::string mapa = carpeta + "/u.json";
    std::ofstream(mapa) << nlohmann::json{{"V",
                                           {{"carpeta", carpeta},
                                            {"volumen", volumen},
                                            {"sistema", "NTFS"},
                                            {"disco",
                                             {{"numero", 7}, {"imagen", disco}, {"desplazamiento", 1048576}}}}}}
                               .dump();
    // The variable has to be set before the reload, which is what makes the new map take effect.
    prueba::poner_variable("QUORVANE_UNIDADES", mapa);
    win::reload_drive_map();
  }
  ~Unidad() {
    // The hook installed by a Ganchos points at that object, which is destroyed before this one
    // when declared later in the test. Clearing it here keeps later opens from calling into a dead
    // object.
    win::set_device_hook_for_test(nullptr);
    {
      // Taking an error code keeps a failed removal from throwing out of the destructor.
      std::error_code e;
      std::filesystem::remove_all(std::filesystem::path(carpeta), e);
    }
  }
};

// Wraps the named devices with faults; records every open.
struct Ganchos {
  std::vector<std::string> abiertos;
  std::function<void(const std::string&, win::DispositivoConFallos&)> preparar;
  void instalar() {
    // Captures this, so the object must stay in place and alive while the hook is installed.
    // Installing another Ganchos replaces the hook, and this one's list stops growing.
    win::set_device_hook_for_test([this](std::string_view nombre, win::Resultado<std::unique_ptr<win::Dispositivo>> d)
                                      -> win::Resultado<std::unique_ptr<win::Dispositivo>> {
      // Noted before the result is examined, so failed opens are listed as well and then passed on
      // unchanged.
      abiertos.emplace_back(nombre);
      if (!d) return d;
      auto f = std::make_unique<win::DispositivoConFallos>(std::move(*d));
      if (preparar) preparar(std::string(nombre), *f);
      return std::unique_ptr<win::Dispositivo>(std::move(f));
    });
  }
};

TEST(ReadVolumeTable, FallbackRoads) {
  Unidad u;
  std::atomic<bool> cancel{false};
  // 102400 + 600 = 103000; record 2 covers 102912 to 103935.
  const std::uint64_t en_tabla = 200 * 512 + 600;  // inside record 2 on the volume

  // A read error on the volume: the table is read again through disk 7.
  Ganchos g;
  g.preparar = [&](const std::string& n, win::DispositivoConFallos& f) {
    if (n == "\\\\.\\V:") f.fallos.push_back({en_tabla, en_tabla + 1, win::kErrorCrc});
  };
  g.instalar();
  // The lower-case letter is accepted and the device is still opened as V.
  auto r = mft::read_volume_table('v', cancel, nullptr);
  ASSERT_TRUE(mft::ok(r)) << std::get<1>(r).message();
  EXPECT_EQ(std::get<0>(r).size(), 4u);
  // The order matters: the volume is tried first and the physical disk only after it fails.
  EXPECT_EQ(g.abiertos, (std::vector<std::string>{"\\\\.\\V:", "\\\\.\\PhysicalDrive7"}));

  // The disk fails too: NTFS's own file list, with the same records.
  Ganchos g2;
  g2.preparar = [&](const std::string& n, win::DispositivoConFallos& f) {
    // The same table byte on both devices: on the disk it lies 1 MiB further on, at 1048576 +
    // 103000 = 1151576.
    f.fallos.push_back(
        {(n == "\\\\.\\V:" ? 0 : 1048576) + en_tabla, (n == "\\\\.\\V:" ? 0 : 1048576) + en_tabla + 1, win::kErrorCrc});
  };
  g2.instalar();
  auto r2 = mft::read_volume_table('V', cancel, nullptr);
  ASSERT_TRUE(mft::ok(r2)) << std::get<1>(r2).message();
  auto nombres = [](const mft::Registros& rs) {
    std::multiset<std::pair<std::uint64_t, std::string>> s;
    for (const auto& x : rs) s.insert({x.record_number, x.name});
    return s;
  };
  // Compared as multisets of number and name, because the order of the records is not part of what
  // is promised.
  EXPECT_EQ(nombres(std::get<0>(r2)), nombres(std::get<0>(r)));

  // A format error is returned at once, without any fallback.
  Ganchos g3;
  g3.preparar = [&](const std::string&, win::DispositivoConFallos& f) { f.fallos.clear(); };
  g3.instalar();
  {
    std::string v = volumen_partido();
    // Byte 13 is sectors per cluster, and 0x90 is 144, not a power of two. Another road would meet
    // the same bad format, so just one open is expected.
    v[13] = char(0x90);
    std::ofstream(u.volumen, std::ios::binary) << v;
  }
  auto r3 = mft::read_volume_table('V', cancel, nullptr);
  ASSERT_FALSE(mft::ok(r3));
  EXPECT_EQ(std::get<1>(r3).message(), "MFT con formato inesperado: sectores por cluster: 0x90");
  EXPECT_EQ(g3.abiertos.size(), 1u);

  // Access denied on the open is "needs administrator".
  win::set_device_hook_for_test([](std::string_view, win::Resultado<std::unique_ptr<win::Dispositivo>>) {
    return win::Resultado<std::unique_ptr<win::Dispositivo>>::fallo(win::kErrorAccessDenied);
  });
  auto r4 = mft::read_volume_table('V', cancel, nullptr);
  ASSERT_FALSE(mft::ok(r4));
  EXPECT_EQ(std::get<1>(r4).message(), "hace falta ejecutar como administrador para leer la MFT");
}

TEST(ReadVolumeTable, LetterAndFileSystemChecks) {
  std::atomic<bool> cancel{false};
  // A digit is refused before any drive is looked up, and the message quotes the character; the
  // next case shows a quote mark being escaped in it.
  auto r = mft::read_volume_table('1', cancel, nullptr);
  ASSERT_FALSE(mft::ok(r));
  EXPECT_EQ(std::get<1>(r).message(), "MFT con formato inesperado: letra de unidad inválida: '1'");
  auto q = mft::read_volume_table('\'', cancel, nullptr);
  EXPECT_EQ(std::get<1>(q).message(), "MFT con formato inesperado: letra de unidad inválida: '\\''");

  std::string carpeta = prueba::carpeta_temporal("quorvane-mft-fat");
  std::string mapa = carpeta + "/u.json";
  std::ofstream(mapa)
      << nlohmann::json{{"E", {{"carpeta", carpeta}, {"volumen", "/nonexistent"}, {"sistema", "FAT32"}}}}.dump();
  prueba::poner_variable("QUORVANE_UNIDADES", mapa);
  win::reload_drive_map();
  Ganchos g;
  g.instalar();
  auto fat = mft::read_volume_table('E', cancel, nullptr);
  ASSERT_FALSE(mft::ok(fat));
  EXPECT_EQ(std::get<1>(fat).message(), "el volumen no es NTFS");
  EXPECT_TRUE(g.abiertos.empty());  // the device is never opened
  // There is no Unidad here to clear the hook, and it refers to the local g, so it has to be
  // removed before the test returns.
  win::set_device_hook_for_test(nullptr);
  {
    std::error_code e;
    std::filesystem::remove_all(std::filesystem::path(carpeta), e);
  }
}

TEST(PhysicalDisk, SpannedAndEncryptedVolumes) {
  Unidad u;
  // Opens V through the drive map and wraps it, so that a test can replace the answer to a single
  // control request and leave the rest as they are.
  auto abrir = [] {
    auto h = win::Dispositivo::CreateFileW("\\\\.\\V:", win::kGenericRead, 3, win::kFileFlagNoBuffering);
    EXPECT_TRUE(h);
    return std::make_unique<win::DispositivoConFallos>(std::move(*h));
  };
  auto dos = abrir();
  // Two extents on disks 1 and 2: no single base offset can describe such a volume, so the mapping
  // must be refused.
  dos->ioctls.push_back({win::kIoctlVolumeGetVolumeDiskExtents,
                         {win::kErrorSuccess, win::encode_volume_disk_extents({{1, 0, 100}, {2, 0, 100}})}});
  auto r = mft::map_volume_to_physical_disk(*dos);
  ASSERT_FALSE(mft::ok(r));
  EXPECT_EQ(std::get<1>(r).io.text, "volumen repartido en varios discos");

  auto cifrado = abrir();
  // Claims that the volume starts at byte 0 of disk 7, where the image holds only zeros. The boot
  // sector check on the disk has to notice this before any table is read from there.
  cifrado->ioctls.push_back(
      {win::kIoctlVolumeGetVolumeDiskExtents,
       {win::kErrorSuccess, win::encode_volume_disk_extents({{7, 0, 1 << 20}})}});  // no NTFS at 0
  auto r2 = mft::map_volume_to_physical_disk(*cifrado);
  ASSERT_FALSE(mft::ok(r2));
  EXPECT_EQ(std::get<1>(r2).io.text, "en el disco físico no está el arranque NTFS (¿cifrado?)");

  // With no prepared answer the extents come from the drive map, and the base is the 1 MiB offset
  // written there.
  auto bien = abrir();
  auto r3 = mft::map_volume_to_physical_disk(*bien);
  ASSERT_TRUE(mft::ok(r3)) << std::get<1>(r3).message();
  EXPECT_EQ(std::get<0>(r3)->base, 1048576u);
}

}  // namespace
