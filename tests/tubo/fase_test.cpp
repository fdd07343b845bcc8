// The table phase: which roots give tables, the elevated copy through the
// PowerShell stand-in (accepted, refused, crashing, never connecting,
// cancelled), the in-process road, and the run's steps around the phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "marcos.h"
#include "mft/diario.h"
#include "mft/imagenes.h"
#include "mft/tabla.h"
#include "plataforma/texto_windows.h"
#include "tools/diario/diario_usn.h"
#include "tubo/fase.h"
#include "tubo/lector.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"

namespace {

// Merged catch-ups and whole reads may list the same records in a different order, so both sides
// are sorted before comparing. The later keys settle the order of rows that share a record number.
std::vector<mft::VolumeTableRecord> ordenados(std::vector<mft::VolumeTableRecord> v) {
  std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    return std::tie(a.record_number, a.extra_link, a.parent_number, a.name) <
           std::tie(b.record_number, b.extra_link, b.parent_number, b.name);
  });
  return v;
}

// Stands in for the progress of a run and records what the phase reports: the counts, the number
// of switches to the table phase, and the catch-up note.
struct ProgresoFalso : tubo::TableProgress {
  std::atomic<bool> cancelar{false};
  bool cancelar_al_avanzar = false;
  std::atomic<std::uint64_t> hechos{0}, total{0};
  std::atomic<int> a_tabla{0};
  mft::IncrementalNote nota;
  bool cancel_requested() const override { return cancelar; }
  void set_counts(std::uint64_t h, std::uint64_t t) override {
    hechos = h;
    total = t;
    // A count of zero does not trigger the cancel, so it comes only once a read has really
    // advanced.
    if (cancelar_al_avanzar && h > 0) cancelar = true;
  }
  std::uint64_t phase_total() const override { return total; }
  void switch_phase_to_table() override { ++a_tabla; }
  mft::IncrementalNote* incremental_note() override { return &nota; }
};

// Turns `/tmp/x` into `C:\tmp\x`, which resolves back to the same folder because the drive maps of
// these tests place C: at `/`.
std::string windows(std::string host) {
  std::replace(host.begin(), host.end(), '/', '\\');
  return "C:" + host;
}

// Two NTFS images as N: and O:, a FAT32 folder as F:, and a data folder.
class Fase : public ::testing::Test {
 protected:
  prueba::Imagen n = prueba::Imagen::crear(512, 4096, 16, "d\tDocs\nf\tDocs/a.txt\t100\nf\tb.bin\t9000\n");
  prueba::Imagen o = prueba::Imagen::crear(512, 4096, 16, "d\tFotos\nf\tFotos/x.jpg\t70000\n");
  std::string host = prueba::carpeta_temporal("quorvane-fase");
  std::string base = windows(host + "/datos");
  std::string pids = host + "/pids.txt";

  void SetUp() override {
    // N: and O: have an image to read a table from. F: is there to be turned down for its FAT32
    // file system.
    std::ofstream(host + "/u.json") << "{\"C\": {\"carpeta\": \"/\"}, \"N\": {\"carpeta\": \"" << n.carpeta
                                    << "\", \"volumen\": \"" << n.imagen
                                    << "\", \"sistema\": \"NTFS\"}, \"O\": {\"carpeta\": \"" << o.carpeta
                                    << "\", \"volumen\": \"" << o.imagen
                                    << "\", \"sistema\": \"NTFS\"}, \"F\": {\"carpeta\": \"" << host
                                    << "\", \"sistema\": \"FAT32\"}}";
    prueba::poner_variable("QUORVANE_UNIDADES", (host + "/u.json"));
    // The map has to be reloaded after the variable changes, or the drives of an earlier test
    // would still apply.
    win::reload_drive_map();
    prueba::DiarioUsn().escribir(n.imagen);
    prueba::DiarioUsn().escribir(o.imagen);
    // Tests start without elevation, so reads go through the helper copy unless a test sets the
    // variable itself.
    prueba::quitar_variable("QUORVANE_ELEVADO");
    prueba::poner_variable("QUORVANE_PRUEBA_PIDS", pids);
  }
  void TearDown() override {
    mft::wait_cache_savers();
    // Clears every variable a test here may have set, because a failed `ASSERT` leaves the test
    // before its own clean-up and the value would carry over to the next one.
    for (const char* v : {"QUORVANE_ELEVADO", "QUORVANE_PRUEBA_PIDS", "QUORVANE_PRUEBA_AYUDANTE",
                          "QUORVANE_CONSENTIMIENTO", "QUORVANE_PRUEBA_FIN"})
      prueba::quitar_variable(v);
    prueba::ejecutar("rm -rf '" + host + "'");
  }
  // Each helper started adds a line to the file, so the count covers the whole test and not just
  // the last read. A file that was never created counts as zero.
  std::size_t ayudantes() const {
    std::ifstream f(pids);
    std::size_t k = 0;
    for (std::string l; std::getline(f, l);) ++k;
    return k;
  }
  // The reference result: the whole table read directly in this process, with a stop flag that
  // stays false. A failed read gives an empty list, which cannot match a table with records.
  static std::vector<mft::VolumeTableRecord> entera(char l) {
    std::atomic<bool> no{false};
    auto r = mft::read_volume_table(l, no, nullptr);
    return mft::ok(r) ? ordenados(std::get<0>(r)) : std::vector<mft::VolumeTableRecord>{};
  }
  // Asks for three roots, but `C:\tmp` is not a whole drive, so at most two tables come back. With
  // `copias` false no base folder is passed, and the read neither uses nor leaves saved copies.
  tubo::TableMap leer(ProgresoFalso* p, bool copias = true) {
    return tubo::read_volume_tables_elevated({"N:\\", "o:", "C:\\tmp"}, p,
                                             copias ? std::optional<tubo::TableCopies>({base, false}) : std::nullopt);
  }
};

TEST_F(Fase, AcceptedConsentReadsEveryDriveThroughOneCopyThenCatchesUp) {
  ProgresoFalso p;
  auto t = leer(&p);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(ordenados(t["n:"]->records()), entera('N'));
  EXPECT_EQ(ordenados(t["o:"]->records()), entera('O'));
  // One helper serves both drives, so the user is asked for consent once.
  EXPECT_EQ(ayudantes(), 1u);
  // Both drives were read whole, so there is no catch-up to note.
  EXPECT_FALSE(p.nota.get());
  // The next read can catch up only if the copies of this one are fully written.
  mft::wait_cache_savers();

  // The second analysis passes the saved positions and merges the catch-ups.
  ProgresoFalso q;
  auto u = leer(&q);
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(ordenados(u["n:"]->records()), entera('N'));
  EXPECT_EQ(ordenados(u["o:"]->records()), entera('O'));
  ASSERT_TRUE(q.nota.get());
  // Nothing was written to the journals between the two reads. The note is present all the same,
  // with zero changes, because it tells that a catch-up took place.
  EXPECT_EQ(q.nota.get()->cambios, 0u);
  // A switch to the table phase would mean that a catch-up failed and the drive was read whole
  // again.
  EXPECT_EQ(q.a_tabla, 0);
  EXPECT_EQ(ayudantes(), 2u);
}

TEST_F(Fase, RefusedCrashedOrAbsentCopyGivesWhatArrivedAndNoMessage) {
  // Each case sets one variable and lists the keys that should still arrive. With `cortar` the
  // table of N: is complete before the helper ends, so it is kept and only O: is missing.
  struct Caso {
    const char* variable;
    const char* valor;
    std::vector<std::string> claves;
  } casos[] = {{"QUORVANE_CONSENTIMIENTO", "rechazar", {}},
               {"QUORVANE_PRUEBA_AYUDANTE", "cortar", {"n:"}},
               {"QUORVANE_PRUEBA_AYUDANTE", "nunca", {}}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.valor);
    prueba::poner_variable(c.variable, c.valor);
    ProgresoFalso p;
    testing::internal::CaptureStderr();
    // No copies are used, so a case cannot pass thanks to a table saved by an earlier one.
    auto t = leer(&p, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    std::vector<std::string> claves;
    for (auto& [k, v] : t) claves.push_back(k);
    EXPECT_EQ(claves, c.claves);
    // Must be undone inside the loop: a refusal left in place would also decide the cases after
    // it.
    prueba::quitar_variable(c.variable);
  }
}

TEST_F(Fase, CancelReturnsAtOnceAndTheCopyEndsOnItsNextWrite) {
  const std::string fin = host + "/fin.txt";
  prueba::poner_variable("QUORVANE_PRUEBA_AYUDANTE", "lento");
  // The helper creates this file when it ends, which is the only sign the test has of it after
  // `leer` has returned.
  prueba::poner_variable("QUORVANE_PRUEBA_FIN", fin);
  ProgresoFalso p;
  p.cancelar_al_avanzar = true;
  auto t = leer(&p, false);
  // A cancelled read gives no tables, not even partial ones.
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(p.cancelar);
  // The copy notices when a write fails; wait for it to say so.
  for (int i = 0; i < 3000 && !win::path_exists(windows(fin)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The wait ends after 3000 steps of 10 ms, about 30 seconds, so a helper that never stops fails
  // the test here instead of hanging it.
  EXPECT_TRUE(win::path_exists(windows(fin)));
}

TEST_F(Fase, ElevatedProcessReadsInProcessAndCancelSkipsTheRest) {
  prueba::poner_variable("QUORVANE_ELEVADO", "1");
  ProgresoFalso p;
  auto t = leer(&p);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(ordenados(t["o:"]->records()), entera('O'));
  // An empty count shows that the tables came from this process and not from a helper.
  EXPECT_EQ(ayudantes(), 0u);
  EXPECT_GT(p.a_tabla, 0);
  EXPECT_GE(p.total, 2u);

  ProgresoFalso q;
  q.cancelar_al_avanzar = true;
  // Runs without copies, because the first half of the test has saved some and a catch-up from
  // them would not exercise the whole read being stopped.
  auto u = leer(&q, false);
  EXPECT_TRUE(u.empty());  // the first read stops through the stop flag, the second is skipped
}

TEST_F(Fase, OnlyWholeNtfsDriveRootsGiveTables) {
  // A root counts when it is a letter and a colon followed by nothing but backslashes, on an NTFS
  // drive. The letter keeps its case and repeats are not merged, so `N:` and `n:\` give both `N`
  // and `n`.
  struct Caso {
    std::vector<std::string> raices;
    std::vector<char> letras;
  } casos[] = {{{"N:\\", "O:\\Users"}, {'N'}},
               {{"n:\\\\\\"}, {'n'}},
               {{"F:\\"}, {}},
               {{"N:", "n:\\"}, {'N', 'n'}},
               {{"", "\\", "1:", "N:x"}, {}}};
  for (const auto& c : casos) EXPECT_EQ(tubo::table_drive_letters(c.raices), c.letras);
  // Nothing qualifies: no pipe, no copy, no prompt.
  EXPECT_TRUE(tubo::read_volume_tables_elevated({"F:\\", "N:\\Docs"}, nullptr, std::nullopt).empty());
  EXPECT_EQ(ayudantes(), 0u);
}

TEST(FaseTextos, ArgumentsScriptAndPipeName) {
  // The three journal numbers are written in bare hexadecimal joined by dots, so 0x10, 0x1f and 0
  // become `10.1f.0`. A letter without a saved copy, here `c`, goes alone, which asks for a whole
  // read. The 5 beside each position is not sent.
  std::map<char, mft::SavedCopyState> g{{'D', {{0x10, 0x1f, 0}, 5}}, {'E', {{UINT64_MAX, 1, INT64_MAX}, 5}}};
  EXPECT_EQ(tubo::helper_volume_arguments({'c', 'D', 'd', 'E'}, g),
            "C D=10.1f.0 D=10.1f.0 E=ffffffffffffffff.1.7fffffffffffffff");
  const std::string n = tubo::make_helper_pipe_name(), m = tubo::make_helper_pipe_name();
  EXPECT_NE(n, m);
  const std::string pid = std::to_string(win::GetCurrentProcessId());
  // The name is the prefix, the process id, a dash and 32 lower-case hexadecimal digits. With the
  // id 1234 that makes 37 characters after the prefix, well within the 98 the reader mode accepts.
  ASSERT_EQ(n.size(), tubo::PIPE_PREFIX.size() + pid.size() + 1 + 32);
  EXPECT_EQ(n.substr(tubo::PIPE_PREFIX.size(), pid.size() + 1), pid + "-");
  EXPECT_EQ(n.find_first_not_of("0123456789abcdef", n.size() - 32), std::string::npos);
}

// The run's steps: the copies' base folder, the old "diario", the phase.
class Pasos : public ::testing::Test {
 protected:
  std::string host = prueba::carpeta_temporal("quorvane-pasos");
  void SetUp() override {
    // E: spells its file system in lower case and D: gives none, so the phase choice is tried with
    // both.
    std::ofstream(host + "/u.json") << "{\"C\": {\"carpeta\": \"/\"}, \"N\": {\"carpeta\": \"" << host
                                    << "\", \"sistema\": \"NTFS\"}, \"E\": {\"carpeta\": \"" << host
                                    << "\", \"sistema\": \"ntfs\"}, \"D\": {\"carpeta\": \"" << host << "\"}}";
    prueba::poner_variable("QUORVANE_UNIDADES", (host + "/u.json"));
    win::reload_drive_map();
  }
  void TearDown() override {
    prueba::quitar_variable("LOCALAPPDATA");
    // Puts the real clock back, since the replacement would otherwise outlive the test.
    win::set_wall_clock_for_test(nullptr);
    prueba::ejecutar("rm -rf '" + host + "'");
  }
  // Leaves a saved copy as a run would: `marca` goes as text into the `.completa` file, and
  // `leida` is the read time stored with the table. The folder is made first because `ofstream`
  // does not create it.
  void copia(const std::string& base, char l, std::uint64_t leida, std::uint64_t marca) {
    std::string d = host + "/" + base + "/diario/";
    prueba::ejecutar("mkdir -p '" + d + "'");
    std::ofstream(d + l + ".completa") << marca;
    // An empty copy in the paged form a whole read leaves.
    mft::save_journal_table(mft::journal_table_path(windows(host + "/" + base), l), mft::VolumeTable{}, {1, 2, 3},
                            leida);
  }
};

TEST_F(Pasos, BaseFolderOfTheCopies) {
  prueba::poner_variable("LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local");
  EXPECT_EQ(tubo::table_copy_base_folder("C:\\datos", false), "C:\\Users\\ana\\AppData\\Local\\com.quorvane.app");
  EXPECT_EQ(tubo::table_copy_base_folder("C:\\datos", true), "C:\\datos");
  // A relative `LOCALAPPDATA` is not usable as a base, so the data folder is taken instead.
  prueba::poner_variable("LOCALAPPDATA", "Local");
  EXPECT_EQ(tubo::table_copy_base_folder("C:\\datos", false), "C:\\datos");
}

TEST_F(Pasos, OldDiarioInTheDataFolderGoesUnlessItIsALinkOrTheBase) {
  const std::string datos = windows(host + "/datos");
  // The inner folder `x` makes sure that the removal has to work on a folder that is not empty.
  prueba::ejecutar("mkdir -p '" + host + "/datos/diario/x' '" + host + "/otro'");
  // The base differs from the data folder only in case and a trailing backslash. It must be
  // recognised as the same, or the copies in use would be deleted.
  tubo::remove_old_journal_folder(windows(host + "/DATOS\\"), datos);  // the same folder
  EXPECT_TRUE(win::path_exists(datos + "\\diario\\x"));
  tubo::remove_old_journal_folder(windows(host + "/local"), datos);
  EXPECT_FALSE(win::path_exists(datos + "\\diario"));
  prueba::ejecutar("ln -s '" + host + "/otro' '" + host + "/datos/diario'");
  tubo::remove_old_journal_folder(windows(host + "/local"), datos);
  EXPECT_TRUE(win::path_exists(datos + "\\diario"));
  // Following the link would have deleted a folder outside the data folder.
  EXPECT_TRUE(win::path_exists(windows(host + "/otro")));
}

TEST_F(Pasos, PhaseIsCambiosFromTheFirstRootWithASavedCopy) {
  const std::uint64_t ahora = 1'700'001'000;
  // Fixes the present at 1'700'001'000, so both copies were read exactly 10 seconds ago on any
  // machine.
  win::set_wall_clock_for_test([ahora] { return win::Reloj::time_point(std::chrono::seconds(ahora)); });
  const std::string base = windows(host + "/b");
  copia("b", 'N', 1'700'000'500, ahora - 10);
  copia("b", 'E', 1'700'000'000, ahora - 10);
  auto c = tubo::choose_table_phase({"N:\\", "D:\\x", "E:"}, base, false);
  EXPECT_EQ(c.phase, "cambios");
  // The expected time is the mark of E:, the earlier of the two, although N: comes first in the
  // list.
  EXPECT_EQ(c.cambios_desde, 1'700'000'000u);
  // The same roots and copies give `tabla` once the last argument is true.
  EXPECT_EQ(tubo::choose_table_phase({"N:\\", "E:"}, base, true).phase, "tabla");
  // `N:\Users` is not a whole drive and D: has no saved copy, so there is nothing to catch up
  // from.
  EXPECT_EQ(tubo::choose_table_phase({"N:\\Users", "D:"}, base, false).phase, "tabla");
  EXPECT_EQ(tubo::choose_table_phase({"N:\\Users"}, base, false).cambios_desde, 0u);
}

}  // namespace
