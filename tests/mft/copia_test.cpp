// The per-volume table copy and the marker of the last whole read; the
// merge of a catch-up into the copy.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "comun/barrido.h"
#include "imagenes.h"
#include "mft/copia_paginas.h"
#include "lib/blake3.h"
#include "mft/copia.h"
#include "mft/copia_vista.h"
#include "mft/pruebas.h"
#include "mft/tabla.h"
#include "mft/texto.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace {

using mft::VolumeTableRecord;

constexpr std::uint64_t AHORA = 1'700'000'000;

VolumeTableRecord rec(std::uint64_t n, std::uint64_t padre, std::string nombre, bool dir = false) {
  VolumeTableRecord r;
  r.record_number = n;
  r.parent_number = padre;
  r.name = std::move(nombre);
  r.directory = dir;
  r.size = n * 10;
  return r;
}

// A copy holds its records by record number, each number's in list order.
std::vector<VolumeTableRecord> por_numero(std::vector<VolumeTableRecord> rs) {
  std::stable_sort(rs.begin(), rs.end(), [](const VolumeTableRecord& a, const VolumeTableRecord& b) {
    return a.record_number < b.record_number;
  });
  return rs;
}

std::uint64_t campo(const std::string& b, std::size_t en) {
  return mft::le64(reinterpret_cast<const std::uint8_t*>(b.data()) + en);
}
void poner_campo(std::string& b, std::size_t en, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b[en + i] = char(v >> (8 * i));
}
// Where a paged copy's parts lie, from its header (docs/decisiones.md).
struct Lugares {
  std::uint64_t paginas, ranuras, hijos, arena;
  explicit Lugares(const std::string& b) {
    paginas = 4096 + (campo(b, 64) * 8 + 4095) / 4096 * 4096;
    ranuras = paginas;
    hijos = paginas + (campo(b, 56) * 16 + 65535) / 65536 * 65536;
    arena = hijos + (campo(b, 56) * 8 + 65535) / 65536 * 65536;
  }
};

std::vector<VolumeTableRecord> hijos(const mft::VolumeTable& t, std::uint64_t padre) {
  std::vector<VolumeTableRecord> out;
  t.children(padre, out);
  return out;
}

// A table read in place from its copy answers every folder as the same
// records held in memory do, in the same order.
void como_en_memoria(const mft::VolumeTable& t, std::uint64_t hasta) {
  ASSERT_NE(t.in_place(), nullptr);
  const mft::VolumeTable m(t.records());
  EXPECT_EQ(t.size(), m.records().size());
  for (std::uint64_t n = 0; n < hasta; ++n) EXPECT_EQ(hijos(t, n), hijos(m, n)) << "children of " << n;
}

std::vector<VolumeTableRecord> tabla_base() {
  return {rec(5, 5, ".", true), rec(30, 5, "Docs", true), rec(31, 30, "a.txt"),    rec(32, 30, "b.txt"),
          rec(33, 5, ".."),     rec(34, 5, "c:d"),        rec(31, 5, "enlace.txt")};
}

// A data folder on drive T: with the wall clock fixed.
class Copia : public ::testing::Test {
 protected:
  std::string host = prueba::carpeta_temporal("quorvane-diario");
  std::string base = "T:\\datos";
  void SetUp() override {
    std::string mapa = host + "/u.json";
    std::ofstream(mapa) << nlohmann::json{{"T", {{"carpeta", host}}}}.dump();
    prueba::poner_variable("QUORVANE_UNIDADES", mapa);
    win::reload_drive_map();
    reloj(AHORA);
  }
  void TearDown() override {
    mft::wait_cache_savers();
    win::set_wall_clock_for_test(nullptr);
    prueba::quitar_variable("QUORVANE_TRAZA");
    {
      std::error_code e;
      std::filesystem::remove_all(std::filesystem::path(host), e);
    }
  }
  static void reloj(std::uint64_t s) {
    win::set_wall_clock_for_test([s] { return win::Reloj::time_point(std::chrono::seconds(s)); });
  }
  std::string en_host(const std::string& dentro) const { return host + "/datos/diario/" + dentro; }
  void marcador(const std::string& texto) const {
    std::filesystem::create_directories(host + "/datos/diario");
    std::ofstream(en_host("C.completa")) << texto;
  }
  void guardar(const std::vector<VolumeTableRecord>& rs, mft::JournalState j,
               std::uint64_t cuando = AHORA - 100) const {
    mft::save_journal_table(mft::journal_table_path(base, 'c'), mft::VolumeTable(rs), j, cuando);
  }
  std::string bytes_copia() const {
    std::ifstream f(en_host("C.bin"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
};

TEST_F(Copia, PathsUseTheUpperCaseLetter) {
  EXPECT_EQ(mft::journal_table_path(base, 'c'), "T:\\datos\\diario\\C.bin");
  EXPECT_EQ(mft::journal_marker_path("T:\\datos\\", 'z'), "T:\\datos\\diario\\Z.completa");
}

TEST_F(Copia, SavedCopyReadsBackByRecordNumberAndEachPageHasItsDigest) {
  mft::JournalState j{0x1122334455667788, 42, 9000};
  guardar(tabla_base(), j);
  auto leida = mft::read_journal_table(base, 'C');
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->records, por_numero(tabla_base()));
  EXPECT_EQ(leida->state, (mft::SavedCopyState{j, AHORA - 100}));
  const std::string b = bytes_copia();
  ASSERT_GE(b.size(), 4096u);
  EXPECT_EQ(b.substr(0, 8), mft::COPY_MAGIC);
  EXPECT_EQ(campo(b, 8), j.volume_serial);
  EXPECT_EQ(campo(b, 40), tabla_base().size());
  const Lugares l(b);
  const std::uint64_t paginas = campo(b, 72);
  EXPECT_EQ(b.size(), l.paginas + paginas * 65536);
  const std::string ruta = en_host("C.bin");
  auto trozo = [&](std::uint64_t desde, std::uint64_t largo) {
    return "tail -c +" + std::to_string(desde + 1) + " '" + ruta + "' | head -c " + std::to_string(largo);
  };
  // Each page's XXH64, as xxhsum prints it (big-endian hex; the table holds it little-endian).
  if (std::system("command -v xxhsum >/dev/null 2>&1") == 0) {
    for (std::uint64_t i = 0; i < paginas; ++i) {
      std::ofstream(host + "/p" + std::to_string(i), std::ios::binary) << b.substr(l.paginas + i * 65536, 65536);
    }
    ASSERT_EQ(prueba::ejecutar("cd '" + host + "' && xxhsum -H1 p* > xxh.txt"), 0);
    std::ifstream lista(host + "/xxh.txt");
    std::string hex, nombre;
    std::uint64_t vistas = 0;
    while (lista >> hex >> nombre) {
      const std::uint64_t i = std::stoull(nombre.substr(1));
      ASSERT_LT(i, paginas);
      EXPECT_EQ(std::stoull(hex, nullptr, 16), campo(b, 4096 + i * 8)) << "page " << i;
      ++vistas;
    }
    EXPECT_EQ(vistas, paginas);
  }
  if (std::system("command -v b3sum >/dev/null 2>&1") == 0) {
    // The digest table's BLAKE3.
    EXPECT_EQ(prueba::ejecutar("bash -c \"" + trozo(4096, l.paginas - 4096) + " | b3sum --raw | cmp -s - <(" +
                               trozo(96, 32) + ")\""),
              0);
  }
  // No temporary file is left behind.
  EXPECT_NE(prueba::ejecutar("ls '" + host + "/datos/diario' | grep -q -e tmp -e parche"), 0);
}

TEST_F(Copia, AnyDamageMakesTheCopyUnusableWithoutCrashing) {
  guardar(tabla_base(), {1, 2, 3});
  const std::string bien = bytes_copia();
  ASSERT_TRUE(mft::decode_journal_table(bien));
  const Lugares l(bien);
  // Every part: header, its unused room, the digest table and its room, the
  // slots, the arena and its unused tail.
  auto puntos = prueba::puntos_de_barrido(0, bien.size() - 1);
  for (std::uint64_t p : {std::uint64_t(60), std::uint64_t(200), l.paginas - 1, l.ranuras + 5 * 16, l.arena + 3,
                          std::uint64_t(bien.size() - 1)}) {
    puntos.push_back(p);
  }
  for (auto i : puntos) {
    std::string mal = bien;
    mal[i] = char(mal[i] ^ 0x40);
    EXPECT_FALSE(mft::decode_journal_table(mal)) << i;
  }
  for (auto n : prueba::puntos_de_barrido(0, bien.size() - 1)) {
    EXPECT_FALSE(mft::decode_journal_table(bien.substr(0, n))) << n;
  }
  // A damaged header is refused before a catch-up is tried, though the
  // magic and the position are intact: the drive is read whole.
  marcador(std::to_string(AHORA - 10));
  std::ofstream(en_host("C.bin"), std::ios::binary) << bien;
  EXPECT_TRUE(mft::load_journal_state(base, false, 'C'));
  std::string mal = bien;
  mal[60] = char(mal[60] ^ 1);
  std::ofstream(en_host("C.bin"), std::ios::binary) << mal;
  EXPECT_FALSE(mft::load_journal_state(base, false, 'C'));
  EXPECT_FALSE(mft::read_journal_table(base, 'C'));
  // A damaged count or digest that still hashes right cannot make it read past the end.
  EXPECT_FALSE(mft::decode_journal_table(std::string(80, '\0')));
}

// The form copies had before they were paged still reads back, but no
// catch-up starts from it or merges into it: the drive is read whole.
TEST_F(Copia, EmptyCopyOfEightyBytesInTheOlderForm) {
  std::string vieja(mft::COPY_MAGIC);
  for (std::uint64_t v : {1, 2, 3, 4, 0}) mft::put_le(vieja, v, 8);
  auto d = lib::blake3(vieja);
  vieja.append(reinterpret_cast<const char*>(d.data()), 32);
  ASSERT_EQ(vieja.size(), 80u);
  std::filesystem::create_directories(host + "/datos/diario");
  std::ofstream(en_host("C.bin"), std::ios::binary) << vieja;
  auto leida = mft::read_journal_table(base, 'C');
  ASSERT_TRUE(leida);
  EXPECT_TRUE(leida->records.empty());
  EXPECT_EQ(leida->state, (mft::SavedCopyState{{1, 2, 3}, 4}));
  marcador(std::to_string(AHORA - 10));
  EXPECT_FALSE(mft::load_journal_state(base, false, 'C'));
  EXPECT_FALSE(mft::CopiaEnVista::abrir(mft::journal_table_path(base, 'C')));
  guardar({}, {1, 2, 3});
  EXPECT_TRUE(mft::load_journal_state(base, false, 'C'));
  leida = mft::read_journal_table(base, 'C');
  ASSERT_TRUE(leida);
  EXPECT_TRUE(leida->records.empty());
}

TEST_F(Copia, MarkerAgeAndClockSkew) {
  guardar(tabla_base(), {7, 8, 9});
  struct Caso {
    std::string texto;
    bool completo;
    bool usable;
  };
  const Caso casos[] = {
      {std::to_string(AHORA - 604'799), false, true},
      {std::to_string(AHORA - 604'800), false, false},
      {std::to_string(AHORA + 3'600), false, true},
      {std::to_string(AHORA + 3'601), false, false},
      {std::to_string(AHORA - 5) + "\n", false, true},
      {" +" + std::to_string(AHORA - 5), false, true},
      {std::to_string(AHORA - 5) + "x", false, false},
      {"-5", false, false},
      {"", false, false},
      {std::to_string(AHORA - 5), true, false},
  };
  for (const auto& c : casos) {
    marcador(c.texto);
    auto s = mft::load_journal_state(base, c.completo, 'c');
    EXPECT_EQ(s.has_value(), c.usable) << c.texto;
    if (s) {
      EXPECT_EQ(s->journal, (mft::JournalState{7, 8, 9}));
    }
  }
  EXPECT_FALSE(mft::load_journal_state(std::nullopt, false, 'C'));
  // A negative next USN in the header is refused.
  marcador(std::to_string(AHORA));
  guardar(tabla_base(), {7, 8, -1});
  EXPECT_FALSE(mft::load_journal_state(base, false, 'C'));
}

TEST_F(Copia, FailedSaveKeepsTheOlderCopyAndLeavesOthersTemporaryFiles) {
  guardar(tabla_base(), {1, 1, 1});
  const std::string vieja = bytes_copia();
  std::ofstream(en_host("C.bin.tmp")) << "of another process";
  // The disk fills up in the middle of the copy.
  prueba::poner_variable("QUORVANE_TRAZA", "1");
  ::testing::internal::CaptureStderr();
  win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 1, win::kErrorDiskFull, true);
  guardar({rec(5, 5, ".", true)}, {2, 2, 2});
  win::pruebas::limpiar_fallos();
  std::string traza = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(traza.find("diario: no se pudo guardar T:\\datos\\diario\\C.bin: "), std::string::npos) << traza;
  EXPECT_EQ(bytes_copia(), vieja);
  std::ifstream otro(en_host("C.bin.tmp"));
  std::string s;
  std::getline(otro, s);
  EXPECT_EQ(s, "of another process");
  // Nothing of ours stays to keep the disk full.
  EXPECT_EQ(prueba::ejecutar("test -z \"$(ls '" + en_host("") + "' | grep -v -x -e C.bin -e C.bin.tmp)\""), 0);
}

TEST_F(Copia, WholeReadWritesMarkerAndCopy) {
  mft::HelperVolumeEntry sin_base;
  sin_base.records = tabla_base();
  EXPECT_TRUE(mft::collect_volume_results(std::nullopt, 'C', std::nullopt, sin_base, nullptr));
  mft::wait_cache_savers();
  EXPECT_NE(prueba::ejecutar("test -e '" + host + "/datos'"), 0);

  mft::HelperVolumeEntry sin_diario;
  sin_diario.records = tabla_base();
  auto t = mft::collect_volume_results(base, 'c', std::nullopt, sin_diario, nullptr);
  ASSERT_TRUE(t);
  mft::wait_cache_savers();
  std::ifstream m(en_host("C.completa"));
  std::string texto;
  std::getline(m, texto);
  EXPECT_EQ(texto, std::to_string(AHORA));
  EXPECT_FALSE(std::filesystem::exists(en_host("C.bin")));

  mft::HelperVolumeEntry con_diario;
  con_diario.records = tabla_base();
  con_diario.journal = mft::JournalState{5, 6, 7};
  ASSERT_TRUE(mft::collect_volume_results(base, 'C', std::nullopt, con_diario, nullptr));
  mft::wait_cache_savers();
  auto leida = mft::read_journal_table(base, 'C');
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->records, por_numero(tabla_base()));
  EXPECT_EQ(leida->state.read_time, AHORA);
  EXPECT_FALSE(mft::collect_volume_results(base, '1', std::nullopt, con_diario, nullptr));
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', std::nullopt, mft::HelperVolumeEntry{}, nullptr));
}

TEST_F(Copia, ChildrenIndexSkipsUnsafeNamesAndTheRootItself) {
  mft::VolumeTable t(tabla_base());
  std::vector<std::string> nombres;
  for (const auto& r : hijos(t, 5)) nombres.push_back(r.name);
  EXPECT_EQ(nombres, (std::vector<std::string>{"Docs", "enlace.txt"}));
  EXPECT_EQ(hijos(t, 30).size(), 2u);
  EXPECT_TRUE(hijos(t, 31).empty());
  EXPECT_EQ(t.records().size(), 7u);  // the unsafe names stay in the records
  for (const char* n : {"", ".", "..", "a/b", "a:b", "a\\b", "a\x01", "a\x7F", "a\xC2\x85"})
    EXPECT_FALSE(mft::is_plain_entry_name(n)) << n;
  for (const char* n : {"a", "...", "año", "$WINDOWS.~BT", "a\xC2\xA0"}) EXPECT_TRUE(mft::is_plain_entry_name(n)) << n;
  // A table whose parents are dense (most records are someone's child) and
  // one whose parents are sparse: every folder's children are the entries
  // that name it, in list order, whichever way the index was built.
  for (std::uint64_t salto : {std::uint64_t(1), std::uint64_t(5'000)}) {
    std::vector<VolumeTableRecord> rs{rec(5, 5, ".", true)};
    std::vector<std::uint64_t> padres{0, 1, 99, 999'999'999};
    for (std::uint64_t i = 0; i < 300; ++i) {
      const std::uint64_t padre = i % 7 == 0 ? 5 : 100 + (i / 3) * salto;
      rs.push_back(rec(100 + i, padre, i % 11 == 0 ? ".." : "n" + std::to_string(i)));
      padres.push_back(padre);
      padres.push_back(100 + i);
    }
    mft::VolumeTable d(rs);
    for (std::uint64_t padre : padres) {
      std::vector<VolumeTableRecord> esperado;
      for (const auto& r : rs) {
        if (r.parent_number == padre && r.record_number != padre && r.name != "..") esperado.push_back(r);
      }
      ASSERT_EQ(hijos(d, padre), esperado) << salto << " " << padre;
    }
  }
  EXPECT_TRUE(mft::is_ntfs_metafile(rec(6, 5, "$Bitmap")));
  EXPECT_FALSE(mft::is_ntfs_metafile(rec(73, 5, "$WINDOWS.~BT")));
}

class CatchUp : public Copia {
 protected:
  mft::SavedCopyState guardada{{5, 6, 1000}, AHORA - 3600};
  void SetUp() override {
    Copia::SetUp();
    guardar(tabla_base(), guardada.journal, guardada.read_time);
  }
  mft::HelperVolumeEntry cambios(std::vector<std::uint64_t> numeros, std::vector<VolumeTableRecord> nuevos,
                                 mft::JournalState j = {5, 6, 2000}) {
    mft::HelperVolumeEntry e;
    e.journal = j;
    e.changed = mft::ChangedRecords{std::move(numeros), 0, std::move(nuevos)};
    e.changed->journal_changed = e.changed->record_numbers.size();
    return e;
  }
};

TEST_F(CatchUp, MergeDropsChangedAddsRereadAndNotes) {
  mft::IncrementalNote nota;
  auto t = mft::collect_volume_results(base, 'C', guardada, cambios({}, {}), &nota);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->records(), por_numero(tabla_base()));
  EXPECT_EQ(nota.get()->cambios, 0u);
  EXPECT_EQ(nota.get()->desde, AHORA - 3600);
  mft::wait_cache_savers();

  // 31 changed (both its names replaced by one), 32 deleted, 40 new.
  auto nuevo = mft::collect_volume_results(
      base, 'C', mft::SavedCopyState{{5, 6, 2000}, AHORA},
      cambios({31, 32, 40}, {rec(31, 30, "a2.txt"), rec(40, 5, "nuevo")}, {5, 6, 2500}), &nota);
  ASSERT_TRUE(nuevo);
  como_en_memoria(*nuevo, 50);
  std::vector<std::string> nombres;
  for (const auto& r : nuevo->records()) nombres.push_back(r.name);
  EXPECT_EQ(nombres, (std::vector<std::string>{".", "Docs", "..", "c:d", "a2.txt", "nuevo"}));
  EXPECT_EQ(nota.get()->cambios, 3u);
  EXPECT_EQ(nota.get()->desde, AHORA - 3600);  // the older of the two copies
  mft::wait_cache_savers();
  // The merged table is the new copy; the marker is not touched by catch-ups.
  EXPECT_EQ(mft::read_journal_table(base, 'C')->records.size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(en_host("C.completa")));
}

// The copy a merge leaves reads back as the merged table, also when the
// old copy's bytes are not in the form a save writes (an
// unknown flag bit, a name that is not UTF-8): those records read back as
// they were read for the merge.
TEST_F(CatchUp, MergedCopyReadsBackAsTheMergedTable) {
  struct Caso {
    const char* que;
    std::size_t registro;  // of tabla_base(), changed in the old copy's bytes
    std::string (*romper)(std::string);
    VolumeTableRecord leido;  // what that record reads back as
  };
  auto nombre_roto = rec(30, 5, "Do\xEF\xBF\xBDs", true);
  const Caso casos[] = {
      {"as saved", 0, [](std::string r) { return r; }, rec(5, 5, ".", true)},
      {"flag bit 3", 1,
       [](std::string r) {
         r[16] = char(r[16] | 8);
         return r;
       },
       rec(30, 5, "Docs", true)},
      {"not UTF-8", 1,
       [](std::string r) {
         r[55 + 2] = char(0xC3);
         return r;
       },
       nombre_roto},
  };
  for (const auto& c : casos) {
    // The paged copy with that record's bytes changed in its arena, its
    // digests made anew as a writer of the format would.
    guardar(tabla_base(), guardada.journal, guardada.read_time);
    std::string viejo = bytes_copia();
    std::string r;
    mft::append_record_bytes(r, tabla_base()[c.registro]);
    const auto en = viejo.find(r, Lugares(viejo).arena);
    ASSERT_NE(en, std::string::npos) << c.que;
    viejo.replace(en, r.size(), c.romper(r));
    mft::paginas::resellar(viejo);
    std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << viejo;

    // 31 changed, 33 deleted, 40 new: kept records on both sides of a gap.
    auto t = mft::collect_volume_results(base, 'C', guardada,
                                         cambios({31, 33, 40}, {rec(31, 30, "a2.txt"), rec(40, 5, "nuevo")}), nullptr);
    ASSERT_TRUE(t) << c.que;
    auto esperado = tabla_base();
    esperado[c.registro] = c.leido;
    esperado.erase(esperado.begin() + 6);  // 31's second name
    esperado.erase(esperado.begin() + 4);  // 33
    esperado.erase(esperado.begin() + 2);  // 31
    esperado.push_back(rec(31, 30, "a2.txt"));
    esperado.push_back(rec(40, 5, "nuevo"));
    EXPECT_EQ(t->records(), esperado) << c.que;
    como_en_memoria(*t, 50);
    mft::wait_cache_savers();
    auto leida = mft::read_journal_table(base, 'C');
    ASSERT_TRUE(leida) << c.que;
    EXPECT_EQ(leida->records, por_numero(esperado)) << c.que;
    EXPECT_EQ(leida->state, (mft::SavedCopyState{{5, 6, 2000}, AHORA})) << c.que;
  }

  // A copy in the older form is not merged into: the drive is read whole.
  std::string viejo(mft::COPY_MAGIC);
  for (std::uint64_t v :
       {std::uint64_t(5), std::uint64_t(6), std::uint64_t(1000), AHORA - 3600, std::uint64_t(tabla_base().size())}) {
    mft::put_le(viejo, v, 8);
  }
  for (const auto& r : tabla_base()) mft::append_record_bytes(viejo, r);
  auto d = lib::blake3(viejo);
  viejo.append(reinterpret_cast<const char*>(d.data()), 32);
  std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << viejo;
  ASSERT_TRUE(mft::decode_journal_table(viejo));
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', guardada, cambios({31}, {rec(31, 30, "a2.txt")}), nullptr));
}

// A flipped bit inside a record's name decodes as well as the true byte: only
// the page's checksum can tell. Each is refused read back and in place, and
// the same bytes resealed are taken (so it was the checksum that refused).
TEST_F(CatchUp, AFlippedBitInAPageIsCaughtByItsChecksum) {
  const std::string bien = bytes_copia();
  std::string r;
  mft::append_record_bytes(r, tabla_base()[3]);  // "b.txt"
  const auto en = bien.find(r, Lugares(bien).arena);
  ASSERT_NE(en, std::string::npos);
  for (int bit = 0; bit < 8; ++bit) {
    std::string mal = bien;
    mal[en + 55 + 1] = char(mal[en + 55 + 1] ^ (1 << bit));  // the name's second byte
    EXPECT_FALSE(mft::decode_journal_table(mal)) << bit;
    EXPECT_FALSE(mft::CopiaEnVista::sobre(mal)) << bit;
    std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << mal;
    EXPECT_FALSE(mft::collect_volume_results(base, 'C', guardada, cambios({31}, {rec(31, 30, "a2.txt")}), nullptr));
    EXPECT_FALSE(std::filesystem::exists(en_host("C.bin"))) << "a damaged copy goes: the drive is read whole";
    mft::paginas::resellar(mal);
    EXPECT_TRUE(mft::decode_journal_table(mal)) << bit;
    EXPECT_TRUE(mft::CopiaEnVista::sobre(mal)) << bit;
  }
}

// The paged form before the checksums ("QVPAGIN3": 32-byte BLAKE3 page
// digests), whole and true to its own form, is neither read back nor caught
// up from: the drive is read whole and the copy written anew.
TEST_F(CatchUp, ThePagedFormBeforeTheChecksumsIsReadWhole) {
  std::string b = bytes_copia();
  b.replace(48, 8, "QVPAGIN3");
  const std::uint64_t paginas = campo(b, 72), datos = Lugares(b).paginas;
  // Its digest table: room for 32 bytes a page, in whole 4 KiB blocks.
  std::string tabla((campo(b, 64) * 32 + 4095) / 4096 * 4096, '\0');
  for (std::uint64_t i = 0; i < paginas; ++i) {
    auto d = lib::blake3(std::string_view(b).substr(datos + i * 65536, 65536));
    tabla.replace(i * 32, 32, reinterpret_cast<const char*>(d.data()), 32);
  }
  b.replace(4096, datos - 4096, tabla);
  auto dt = lib::blake3(tabla);
  b.replace(96, 32, reinterpret_cast<const char*>(dt.data()), 32);
  b.replace(128, 32, std::string(32, '\0'));
  auto dc = lib::blake3(std::string_view(b).substr(0, 4096));
  b.replace(128, 32, reinterpret_cast<const char*>(dc.data()), 32);
  std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << b;
  marcador(std::to_string(AHORA - 10));
  EXPECT_FALSE(mft::load_journal_state(base, false, 'C'));
  EXPECT_FALSE(mft::read_journal_table(base, 'C'));
  EXPECT_FALSE(mft::CopiaEnVista::abrir(mft::journal_table_path(base, 'C')));
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', guardada, cambios({31}, {rec(31, 30, "a2.txt")}), nullptr));
}

TEST_F(CatchUp, MismatchesDeleteTheCopy) {
  struct Caso {
    const char* que;
    mft::SavedCopyState guardada;
    mft::HelperVolumeEntry e;
  };
  std::vector<Caso> casos;
  casos.push_back({"journal id of the saved state", {{5, 7, 1000}, 0}, cambios({}, {})});
  casos.push_back({"serial of the new position", guardada, cambios({}, {}, {9, 6, 2000})});
  casos.push_back({"new position behind the copy", guardada, cambios({}, {}, {5, 6, 999})});
  casos.push_back({"root removed", guardada, cambios({5}, {})});
  for (auto& c : casos) {
    guardar(tabla_base(), guardada.journal, guardada.read_time);
    EXPECT_FALSE(mft::collect_volume_results(base, 'C', c.guardada, std::move(c.e), nullptr)) << c.que;
    EXPECT_FALSE(std::filesystem::exists(en_host("C.bin"))) << c.que;
  }
  // Without a saved state or a journal position, nothing happens to the copy.
  guardar(tabla_base(), guardada.journal, guardada.read_time);
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', std::nullopt, cambios({}, {}), nullptr));
  auto sin_posicion = cambios({}, {});
  sin_posicion.journal.reset();
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', guardada, sin_posicion, nullptr));
  EXPECT_TRUE(std::filesystem::exists(en_host("C.bin")));
  // A damaged copy is deleted.
  std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::app) << 'x';
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', guardada, cambios({}, {}), nullptr));
  EXPECT_FALSE(std::filesystem::exists(en_host("C.bin")));
}

// Hand-made damage behind digests that still match: every bound of the
// paged form is checked, none makes the reader crash or read past the file.
TEST_F(Copia, HandMadeBrokenPagedCopiesAreRefused) {
  guardar(tabla_base(), {1, 2, 3});
  const std::string bien = bytes_copia();
  const Lugares l(bien);
  const std::uint64_t slot5 = l.ranuras + 5 * 16, slot30 = l.ranuras + 30 * 16;
  // `en_su_sitio`: also refused by a catch-up, which reads the copy in place
  // and checks the slots and the header, not every record, before the walk
  // (behind page digests that match, only a writer of ours could leave the others).
  struct Caso {
    const char* que;
    void (*romper)(std::string&, std::uint64_t, std::uint64_t);
    bool en_su_sitio;
  };
  const Caso casos[] = {
      {"resealed as it is", [](std::string&, std::uint64_t, std::uint64_t) {}, false},
      {"slot beyond the arena", [](std::string& b, std::uint64_t s5, std::uint64_t) { poner_campo(b, s5, 1u << 30); },
       true},
      {"slot one byte longer", [](std::string& b, std::uint64_t s5, std::uint64_t) { b[s5 + 8] = char(b[s5 + 8] + 1); },
       false},
      {"slot counting two", [](std::string& b, std::uint64_t s5, std::uint64_t) { b[s5 + 12] = 2; }, true},
      {"slot 30 holding record 5",
       [](std::string& b, std::uint64_t s5, std::uint64_t s30) {
         b.replace(s30, 16, b.substr(s5, 16));  // both hold one record: the count adds up
       },
       false},
      {"empty slot with a length", [](std::string& b, std::uint64_t s5, std::uint64_t) { b[s5 + 16 + 8] = 5; }, true},
      {"header count one more",
       [](std::string& b, std::uint64_t, std::uint64_t) { poner_campo(b, 40, campo(b, 40) + 1); }, true},
      {"more pages than room",
       [](std::string& b, std::uint64_t, std::uint64_t) { poner_campo(b, 72, campo(b, 64) + 1); }, true},
      {"arena past its pages", [](std::string& b, std::uint64_t, std::uint64_t) { poner_campo(b, 80, 1ull << 40); },
       true},
      {"slot capacity past any record number",
       [](std::string& b, std::uint64_t, std::uint64_t) { poner_campo(b, 56, 300'000'000); }, true},
      {"last page cut off", [](std::string& b, std::uint64_t, std::uint64_t) { b.resize(b.size() - 65536); }, true},
      {"negative next USN", [](std::string& b, std::uint64_t, std::uint64_t) { poner_campo(b, 24, ~0ull); }, true},
  };
  for (const auto& c : casos) {
    std::string mal = bien;
    c.romper(mal, slot5, slot30);
    mft::paginas::resellar(mal);
    EXPECT_EQ(mft::decode_journal_table(mal).has_value(), &c == &casos[0]) << c.que;
    auto v = mft::CopiaEnVista::sobre(mal);
    if (c.en_su_sitio) EXPECT_FALSE(v) << c.que;
    // Whatever opens answers every folder without reading past the copy.
    if (v && v->poner_cambios({31}, {rec(31, 30, "a2.txt")})) {
      std::vector<VolumeTableRecord> h;
      for (std::uint64_t n = 0; n < 40; ++n) v->children(n, h);
    }
  }
  // A broken children slot, list past the arena.
  {
    std::string mal = bien;
    poner_campo(mal, l.hijos + 30 * 8, (std::uint64_t(5) << 38) | (campo(mal, 80) - 8));
    mft::paginas::resellar(mal);
    EXPECT_FALSE(mft::CopiaEnVista::sobre(mal));
  }
  // Read back for a catch-up, a broken copy goes and the marker stays.
  std::string mal = bien;
  mal[slot5 + 12] = 2;
  mft::paginas::resellar(mal);
  std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << mal;
  marcador(std::to_string(AHORA - 10));
  auto s = mft::load_journal_state(base, false, 'C');
  ASSERT_TRUE(s);
  mft::HelperVolumeEntry e;
  e.journal = s->journal;
  e.changed = mft::ChangedRecords{{}, 0, {}};
  EXPECT_FALSE(mft::collect_volume_results(base, 'C', s, e, nullptr));
  EXPECT_FALSE(std::filesystem::exists(en_host("C.bin")));
  EXPECT_TRUE(std::filesystem::exists(en_host("C.completa")));
}

// A copy laid out by hand from the documented form (the fuzzer's seed; its
// digests are zeros until resealed) reads back as what was laid out.
TEST_F(Copia, HandLaidOutCopyReadsBack) {
  std::ifstream f(std::string(QUORVANE_FIXTURES) + "/fuzz/mft_copia/cuatro_registros.bin", std::ios::binary);
  std::string b{std::istreambuf_iterator<char>(f), {}};
  ASSERT_EQ(b.size(), 204'800u);
  EXPECT_FALSE(mft::decode_journal_table(b));
  mft::paginas::resellar(b);
  auto leida = mft::decode_journal_table(b);
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->state, (mft::SavedCopyState{{0x1122334455667788, 42, 9000}, 1'700'000'000}));
  std::vector<std::string> nombres;
  for (const auto& r : leida->records) nombres.push_back(std::to_string(r.record_number) + " " + r.name);
  EXPECT_EQ(nombres,
            (std::vector<std::string>{"5 .", "30 Docs", "31 a.txt", "31 enlace.txt", "32 \u00f1o\u00f1o.txt"}));
  EXPECT_TRUE(leida->records[3].extra_link);
  EXPECT_TRUE(leida->records[4].name_surrogate);
  EXPECT_EQ(leida->records[2].size, 10u);
  EXPECT_EQ(leida->records[2].modified, 1'600'000'000u);
  // Its children lists, read in place.
  auto v = mft::CopiaEnVista::sobre(b);
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->poner_cambios({}, {}));
  auto nombres_de = [&](std::uint64_t padre) {
    std::vector<VolumeTableRecord> h;
    v->children(padre, h);
    std::vector<std::string> n;
    for (const auto& r : h) n.push_back(r.name);
    return n;
  };
  EXPECT_EQ(nombres_de(5), (std::vector<std::string>{"Docs", "enlace.txt"}));
  EXPECT_EQ(nombres_de(30), (std::vector<std::string>{"a.txt", "\u00f1o\u00f1o.txt"}));
  EXPECT_TRUE(nombres_de(31).empty());
}

// A big enough table that its slots and its arena span several pages.
std::vector<VolumeTableRecord> tabla_grande() {
  std::vector<VolumeTableRecord> rs{rec(5, 5, ".", true), rec(30, 5, "Docs", true)};
  for (std::uint64_t n = 100; n < 20'100; ++n) rs.push_back(rec(n, 30, "archivo-" + std::to_string(n) + ".txt"));
  return rs;
}

// What a catch-up on tabla_grande() leaves: 150 renamed, 151 gone, 25,000 new.
std::vector<VolumeTableRecord> tras_cambios() {
  std::vector<VolumeTableRecord> rs;
  for (auto& r : tabla_grande()) {
    if (r.record_number == 151) continue;
    if (r.record_number == 150) r.name = "renombrado.txt";
    rs.push_back(r);
  }
  rs.push_back(rec(25'000, 5, "nuevo", true));
  return rs;
}

TEST_F(CatchUp, PatchRewritesOnlyThePagesItTouches) {
  guardar(tabla_grande(), guardada.journal, guardada.read_time);
  const std::string viejo = bytes_copia();
  ASSERT_GT(campo(viejo, 72), 8u);  // pages
  auto t = mft::collect_volume_results(
      base, 'C', guardada, cambios({150, 151, 25'000}, {rec(150, 30, "renombrado.txt"), rec(25'000, 5, "nuevo", true)}),
      nullptr);
  ASSERT_TRUE(t);
  mft::wait_cache_savers();
  const std::string nuevo = bytes_copia();
  auto leida = mft::decode_journal_table(nuevo);
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->records, tras_cambios());
  EXPECT_EQ(leida->state, (mft::SavedCopyState{{5, 6, 2000}, AHORA}));
  // The slots of 150, 151 and 25,000 lie in two pages, the children slots of
  // folders 5 and 30 in one; the new records and folder 30's new list of
  // 19,999 children (80 KB) at the arena's end, in two. Everything else is
  // the old copy's bytes.
  const Lugares l(viejo);
  ASSERT_GE(nuevo.size(), viejo.size());
  std::size_t distintas = 0;
  for (std::uint64_t p = l.paginas; p < nuevo.size(); p += 65536) {
    if (p >= viejo.size() || viejo.compare(p, 65536, nuevo, p, 65536) != 0) ++distintas;
  }
  EXPECT_LE(distintas, 5u);
  EXPECT_LE(nuevo.size() - viejo.size(), 2 * 65536u);
  EXPECT_NE(prueba::ejecutar("ls '" + en_host("") + "' | grep -q parche"), 0);
}

// A re-read record in a folder past the copy's slots, or a changed number
// past them: no patch, the copy is written whole and the table is held in
// memory, the same as a patch would have left it.
TEST_F(CatchUp, ChangesPastTheSlotsWriteTheCopyWhole) {
  guardar(tabla_grande(), guardada.journal, guardada.read_time);
  const std::uint64_t ranuras = campo(bytes_copia(), 56);
  struct Caso {
    const char* que;
    VolumeTableRecord nuevo;
  };
  const Caso casos[] = {{"folder past the slots", rec(150, ranuras + 10, "lejos.txt")},
                        {"number past the slots", rec(ranuras + 10, 30, "lejos.txt")}};
  for (const auto& c : casos) {
    guardar(tabla_grande(), guardada.journal, guardada.read_time);
    auto t =
        mft::collect_volume_results(base, 'C', guardada, cambios({150, c.nuevo.record_number}, {c.nuevo}), nullptr);
    ASSERT_TRUE(t) << c.que;
    EXPECT_EQ(t->in_place(), nullptr) << c.que;
    auto esperado = tabla_grande();
    esperado.erase(std::remove_if(esperado.begin(), esperado.end(),
                                  [](const VolumeTableRecord& r) { return r.record_number == 150; }),
                   esperado.end());
    esperado.push_back(c.nuevo);
    const auto h = hijos(*t, c.nuevo.parent_number);
    EXPECT_TRUE(!h.empty() && h.back() == c.nuevo) << c.que;
    mft::wait_cache_savers();
    auto leida = mft::read_journal_table(base, 'C');
    ASSERT_TRUE(leida) << c.que;
    EXPECT_EQ(leida->records, por_numero(esperado)) << c.que;
    EXPECT_GT(campo(bytes_copia(), 56), ranuras) << c.que;
  }
}

// The save killed at each of its writes (the last one half written): the
// next load finds the old copy whole or the new one, never a mix, and the
// header it loads is the copy's.
TEST_F(CatchUp, KilledAtEveryWriteLeavesTheOldCopyOrTheNew) {
  guardar(tabla_grande(), guardada.journal, guardada.read_time);
  const std::string viejo = bytes_copia();
  marcador(std::to_string(AHORA - 10));
  auto ponerse_al_dia = [&] {
    auto t = mft::collect_volume_results(
        base, 'C', guardada,
        cambios({150, 151, 25'000}, {rec(150, 30, "renombrado.txt"), rec(25'000, 5, "nuevo", true)}), nullptr);
    mft::wait_cache_savers();
    return t != nullptr;
  };
  mft::paginas::set_write_limit_for_test(std::nullopt);
  ASSERT_TRUE(ponerse_al_dia());
  const std::size_t escrituras = mft::paginas::writes_for_test();
  ASSERT_GE(escrituras, 4u);
  const auto viejos = por_numero(tabla_grande()), nuevos = tras_cambios();
  std::size_t vieja = 0, nueva = 0;
  for (auto k : prueba::puntos_de_barrido(1, escrituras)) {
    std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << viejo;
    mft::paginas::set_write_limit_for_test(k);
    ponerse_al_dia();
    mft::paginas::set_write_limit_for_test(std::nullopt);
    auto s = mft::load_journal_state(base, false, 'C');
    auto leida = mft::read_journal_table(base, 'C');
    ASSERT_TRUE(s && leida) << k;
    EXPECT_EQ(*s, leida->state) << k;
    if (leida->records == viejos && leida->state == guardada) {
      ++vieja;
    } else {
      EXPECT_EQ(leida->records, nuevos) << k;
      EXPECT_EQ(leida->state, (mft::SavedCopyState{{5, 6, 2000}, AHORA})) << k;
      ++nueva;
    }
    EXPECT_NE(prueba::ejecutar("ls '" + en_host("") + "' | grep -q parche"), 0) << k;
  }
  // Killed before its patch was whole: the old copy; after: the new one.
  EXPECT_GT(vieja, 0u);
  EXPECT_GT(nueva, 0u);
}

// A patch file that is cut short or is not ours is removed and the copy
// stays as it was.
TEST_F(CatchUp, BrokenPatchFileIsDroppedAndTheCopyKept) {
  guardar(tabla_grande(), guardada.journal, guardada.read_time);
  const std::string viejo = bytes_copia();
  mft::paginas::set_write_limit_for_test(std::nullopt);
  ASSERT_TRUE(mft::collect_volume_results(base, 'C', guardada, cambios({150}, {rec(150, 30, "otro")}), nullptr));
  mft::wait_cache_savers();
  // A patch for the old copy that drops record 150.
  auto parche = mft::paginas::preparar_parche(viejo, {150}, {}, {5, 6, 2000}, AHORA);
  ASSERT_TRUE(parche);
  for (std::string roto :
       {parche->substr(0, parche->size() - 1), std::string("QVPARCHE") + std::string(5000, 'x'), std::string()}) {
    std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << viejo;
    std::ofstream(en_host("C.bin.parche"), std::ios::binary | std::ios::trunc) << roto;
    auto leida = mft::read_journal_table(base, 'C');
    ASSERT_TRUE(leida);
    EXPECT_EQ(leida->records, por_numero(tabla_grande()));
    EXPECT_FALSE(std::filesystem::exists(en_host("C.bin.parche")));
  }
  // A whole patch for this copy is applied at the next load.
  std::ofstream(en_host("C.bin"), std::ios::binary | std::ios::trunc) << viejo;
  std::ofstream(en_host("C.bin.parche"), std::ios::binary | std::ios::trunc) << *parche;
  marcador(std::to_string(AHORA - 10));
  auto s = mft::load_journal_state(base, false, 'C');
  ASSERT_TRUE(s);
  EXPECT_EQ(s->journal, (mft::JournalState{5, 6, 2000}));
  auto leida = mft::read_journal_table(base, 'C');
  ASSERT_TRUE(leida);
  EXPECT_EQ(leida->records.size(), tabla_grande().size() - 1);
}

}  // namespace
