// The speed test on a real ext4 folder mapped as T:, under a virtual clock:
// what it answers, what it sends, what it leaves behind, and its failures.
#include <gtest/gtest.h>

#include <limits>
#include <variant>
#include <unistd.h>
#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "idioma/idioma.h"
#include "salud/reloj_virtual.h"
#include "salud/muestreo.h"
#include "salud/velocidad.h"
#include "win/lecturas_al_azar.h"
#include "win/actividad.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::ordered_json;

// One progress event as the fixture keeps it, so that tests can check order and percentages after
// the run.
struct Evento {
  std::string fase;
  int pct;  // -1 without
};

std::string salida_de(const std::string& orden) { return externo::salida_entera(orden); }

// Each test runs the real speed test through medir(), which returns when the test is over.
// Progress comes back through emitir into eventos_, and al_evento_ lets a test step in at a chosen
// event. The real folder behind T: is then looked at through u_.h().
class Velocidad : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    // A small /proc keeps the sampler cheap.
    std::filesystem::create_directories(u_.h("proc"));
    // The aggregate CPU line is all this /proc holds: it has no process folders, so a test that
    // needs its own process's counters must switch back to the real one.
    std::ofstream(u_.h("proc/stat")) << "cpu  10 0 10 80 0 0 0 0 0 0\n";
    win::set_proc_root_for_test(u_.h("proc"));
    // env_ only points at the two flags, so the tests can watch en_curso_ and set parar_ while a
    // measurement runs.
    env_.parar = &parar_;
    env_.en_curso = &en_curso_;
    env_.emitir = [this](std::string_view nombre, const json& j) {
      EXPECT_EQ(nombre, "avance-velocidad");
      // The lock is held while al_evento_ runs below, and the mutex is not recursive: a hook must
      // not do anything that sends another event on the same thread, or it would deadlock.
      std::lock_guard<std::mutex> l(m_);
      // A phase without a percentage is stored as -1, which keeps it apart from a real 0 %.
      eventos_.push_back({j.at("fase").get<std::string>(), j.contains("pct") ? j.at("pct").get<int>() : -1});
      if (al_evento_) al_evento_(eventos_.back());
      return true;
    };
  }
  // These hooks are global to the process, so one left set would reach the next test. The failures
  // test also calls this by hand between its rows.
  void TearDown() override {
    win::set_proc_root_for_test("");
    win::set_direct_io_fault_for_test(nullptr);
    win::fail_event_creation_for_test(0);
    win::fail_virtual_alloc_for_test(false);
    win::set_free_space_for_test(nullptr);
    win::pruebas::limpiar_fallos();
  }

  // The default of 10 MB is below the smallest size and is raised to 64, so most tests here run
  // with a 64 MiB file. The events of the previous run are dropped first.
  salud::SpeedTestAnswer medir(const std::string& letra = "T:", std::optional<std::uint32_t> mb = 10) {
    eventos_.clear();
    return salud::medir_velocidad(letra, mb, env_);
  }
  // Merges neighbouring events of the same phase: preparando 0, preparando 5, escritura_secuencial
  // 1 gives two names. A phase that came back later would show up twice, so comparing the list
  // also proves that none returns.
  std::vector<std::string> fases() const {
    std::vector<std::string> r;
    for (const auto& e : eventos_)
      if (r.empty() || r.back() != e.fase) r.push_back(e.fase);
    return r;
  }
  // Looks at the real folder instead of asking through the drive letter, so the answer does not
  // depend on the file layer under test.
  bool queda_algo() const {
    return std::filesystem::exists(u_.h(".quorvane-prueba")) ||
           std::filesystem::exists(u_.h(".quorvane-prueba/velocidad-" + std::to_string(::getpid()) + ".tmp"));
  }

  // Declared first, so it is destroyed last: the folder outlives the clock, the flags and the
  // hooks declared below it.
  prueba::UnidadDePrueba u_;
  // The sampler's sleeps move the clock while the engine waits for the disk:
  // a slow disk can take the clock to its ceiling, where it must still move.
  prueba::RelojVirtual reloj_{std::chrono::hours(10), 1ms, prueba::AlTope::sigue};
  // parar_ asks the running test to stop; en_curso_ is set while one runs and is what makes a
  // second one be refused.
  std::atomic<bool> parar_{false}, en_curso_{false};
  salud::SpeedTestEnvironment env_;
  // Guards eventos_ inside emitir. medir() and fases() use the list without it, so call them only
  // while no measurement is running.
  std::mutex m_;
  std::vector<Evento> eventos_;
  std::function<void(const Evento&)> al_evento_;
};

TEST_F(Velocidad, AWholeTestAnswersItsFiguresSendsItsPhasesInOrderAndLeavesNothing) {
  std::optional<salud::SpeedTestRun> corrida;
  // Keeps a copy of the run for the checks on samples further down. The null returned here must
  // come out as "diagnostico" in the answer.
  env_.diagnosticar = [&](const salud::SpeedTestRun& c) {
    corrida = c;
    return json(nullptr);
  };
  bool visto_durante = false;
  al_evento_ = [&](const Evento& e) {
    // Acts on the first write event only: by then the folder and the file exist, and neither has
    // been cleaned up yet.
    if (e.fase == "escritura_secuencial" && !visto_durante) {
      visto_durante = true;
      const auto a = win::GetFileAttributesW("T:\\.quorvane-prueba");
      EXPECT_TRUE(a && (*a & win::kFileAttributeHidden)) << "the folder made here is hidden";
      // Unnamed while it lives (ext4 makes such files): a killed test leaves nothing.
      EXPECT_FALSE(std::filesystem::exists(u_.h(".quorvane-prueba/velocidad-" + std::to_string(::getpid()) + ".tmp")));
    }
  };
  const auto r = medir();
  ASSERT_TRUE(std::holds_alternative<json>(r)) << std::get<std::string>(r);
  const json& j = std::get<json>(r);
  const json& v = j.at("velocidad");
  std::vector<std::string> claves;
  // ordered_json iterates in insertion order, so this comparison fixes the order of the keys as
  // well as their names.
  for (auto it = v.begin(); it != v.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"letra", "disco", "clase", "clase_en", "mb_prueba",
                                              "escritura_secuencial", "lectura_secuencial", "lectura_aleatoria_4k",
                                              "iops_4k", "tipica_secuencial", "tipica_4k", "pct_secuencial", "pct_4k",
                                              "segundos", "archivo_temporal", "nota", "nota_en"}));
  EXPECT_EQ(v.at("letra"), "T:");
  EXPECT_EQ(v.at("mb_prueba"), 64);
  EXPECT_EQ(v.at("archivo_temporal"), "T:\\.quorvane-prueba\\velocidad-" + std::to_string(::getpid()) + ".tmp");
  EXPECT_GT(v.at("escritura_secuencial").get<double>(), 0);
  EXPECT_GT(v.at("lectura_aleatoria_4k").get<double>(), 0);
  // The disk's random reads as the walk's and the duplicates' choice of
  // threads will take them: the test's figure, not a probe.
  const auto l = win::drive_random_read_latency('T');
  ASSERT_TRUE(l);
  // Zero reads means that the latency was handed over by the speed test and no probe was made for
  // it.
  EXPECT_EQ(l->lecturas, 0u);
  // Turns reads per second into nanoseconds per read: 20,000 IOPS would be 50,000 ns. The 1 %
  // margin leaves room for rounding on the way.
  const double ns = 1e9 / v.at("iops_4k").get<double>();
  EXPECT_NEAR(static_cast<double>(l->mediana.count()), ns, ns / 100);
  // The latency is remembered beyond this test, so it is dropped here to keep it from steering
  // later ones.
  win::forget_read_latencies_for_test();
  EXPECT_TRUE(j.at("diagnostico").is_null());
  EXPECT_FALSE(queda_algo());
  EXPECT_FALSE(en_curso_.load());
  EXPECT_TRUE(visto_durante);

  ASSERT_FALSE(eventos_.empty());
  EXPECT_EQ(eventos_.front().fase, "preparando");
  EXPECT_EQ(eventos_.front().pct, 0);
  EXPECT_EQ(fases(), (std::vector<std::string>{"preparando", "escritura_secuencial", "lectura_secuencial",
                                               "lectura_aleatoria", "limpiando", "listo"}));
  std::map<std::string, std::vector<int>> por_fase;
  // Starts at 1 to leave out the opening 0 %, already checked above; what remains under
  // "preparando" comes from the engine.
  for (std::size_t i = 1; i < eventos_.size(); ++i) por_fase[eventos_[i].fase].push_back(eventos_[i].pct);
  EXPECT_GE(por_fase["preparando"].front(), 5) << "0 % went out before the engine";
  // Integer division: 1 MiB out of 64 is 1.56 %, reported as 1.
  EXPECT_EQ(por_fase["escritura_secuencial"].front(), 100 / 64) << "the first completion of a 64 MiB file";
  EXPECT_EQ(por_fase["lectura_aleatoria"].back(), 100);
  for (const auto& [fase, pcts] : por_fase) {
    // These two phases send exactly one event each, without a percentage.
    if (fase == "limpiando" || fase == "listo") {
      EXPECT_EQ(pcts, std::vector<int>{-1}) << fase;
      continue;
    }
    // 21 is the number of steps of five from 0 to 100 with both ends counted. It keeps a large
    // file from flooding the receiver with one event per block.
    EXPECT_LE(pcts.size(), 21u) << fase;
    EXPECT_TRUE(std::is_sorted(pcts.begin(), pcts.end())) << fase;
    EXPECT_EQ(pcts.back(), 100) << fase;
  }
  ASSERT_TRUE(corrida);
  EXPECT_EQ(corrida->letra, "T:");
  EXPECT_LE(corrida->inicio, corrida->fin);
  // Six is one sample for each phase from 0 to 5.
  ASSERT_GE(corrida->muestras.size(), 6u);
  // Phase 0 in the pre-roll (how many samples it gets depends on the shared
  // virtual clock here; the schedule has its own test), then the phases in
  // order; the last sample is after the test.
  EXPECT_EQ(corrida->muestras.front().fase, 0);
  EXPECT_TRUE(std::is_sorted(corrida->muestras.begin(), corrida->muestras.end(),
                             [](const auto& a, const auto& b) { return a.fase < b.fase; }));
  EXPECT_EQ(corrida->muestras.back().fase, 5);
}

// Each row sets up one failure, runs a test and checks the exact text, the released flag and the
// empty drive. Everything global is then put back before the next row.
TEST_F(Velocidad, FailuresAnswerTheirTextReleaseTheFlagAndLeaveNoFileNorFolder) {
  u_.escribir("bloqueo", "");
  const std::string pid = std::to_string(::getpid());
  int escrituras = 0;
  struct Fila {
    const char* que;
    std::function<void()> preparar;
    std::string letra;
    std::string texto;
    // Failures before the engine starts must not announce a clean-up; those after it must do so
    // exactly once.
    bool motor;  // the engine ran: limpiando went out
  };
  const Fila filas[] = {
      {"unusable letter", [] {}, "9", "Letra de unidad inválida: 9", false},
      {"drive mapped to a missing folder",
       [&] {
         // The stream is a temporary that closes at the end of this statement, so the map is
         // complete on disk before reload_drive_map reads it.
         std::ofstream(u_.h("m.json")) << R"({"C": {"carpeta": "/"}, "M": {"carpeta": "/no/existe/quorvane"}})";
         win::SetEnvironmentVariableW("QUORVANE_UNIDADES", u_.h("m.json"));
         win::reload_drive_map();
       },
       "m", "No se puede usar la unidad M:.", false},
      {"one byte less than twice the size",
       [] {
         // Twice 64 MiB is 134,217,728 bytes; one less must be refused. The message counts in
         // decimal megabytes, hence 134 and not 128.
         win::set_free_space_for_test([](const std::string&) {
           return std::optional<win::EspacioDisco>(win::EspacioDisco{2 * 64 * salud::kMiB - 1, 1ull << 40, 1ull << 40});
         });
       },
       "T:", "Hace falta 134 MB libres en T: para la prueba.", false},
      {"file cannot be created",
       [] { win::pruebas::fallar_en(win::pruebas::Operacion::abrir, 1, win::kErrorAccessDenied); },
       "T:", "No se pudo crear el archivo de prueba: Access is denied. (os error 5)", false},
      {"no memory", [] { win::fail_virtual_alloc_for_test(true); },
       "T:", idioma::translate_builtin("Sin memoria para la prueba."), true},
      {"an event cannot be made", [] { win::fail_event_creation_for_test(3); },
       "T:", idioma::translate_builtin("No se pudo preparar la prueba."), true},
      {"the drive fills during the write phase",
       [&] {
         // The file is written twice in 1 MiB blocks, so the first 64 writes belong to the
         // preparation and the 75th, the eleventh of the measured phase, fails. Reads do not
         // count: the && stops before the increment.
         escrituras = 0;
         win::set_direct_io_fault_for_test(
             [&](bool escritura, std::uint64_t) { return escritura && ++escrituras > 64 + 10 ? ENOSPC : 0; });
       },
       "T:", "Error de E/S: There is not enough space on the disk. (os error 112)", true},
  };
  for (const auto& f : filas) {
    f.preparar();
    const auto r = medir(f.letra);
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << f.que;
    EXPECT_EQ(std::get<std::string>(r), f.texto) << f.que;
    EXPECT_FALSE(en_curso_.load()) << f.que;
    EXPECT_FALSE(queda_algo()) << f.que;
    const auto fs = fases();
    EXPECT_EQ(std::count(fs.begin(), fs.end(), "limpiando"), f.motor ? 1 : 0) << f.que;
    EXPECT_EQ(std::count(fs.begin(), fs.end(), "listo"), 0) << f.que;
    // An unusable letter is turned down before any event, so only the other rows must have opened
    // with "preparando".
    if (f.letra != "9") {
      ASSERT_FALSE(eventos_.empty()) << f.que;
      EXPECT_EQ(eventos_.front().fase, "preparando") << f.que;
    }
    // Clears the faults of this row so that they cannot leak into the next. It also drops the
    // small /proc, which is why that is set again below.
    TearDown();
    win::forget_environment_changes_for_test();
    // Goes back to the map that gives T: its folder, since one row replaced it with a map without
    // T:.
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", u_.h() + ".unidades.json");
    win::reload_drive_map();
    win::set_proc_root_for_test(u_.h("proc"));
  }
  // Exactly twice the size is enough.
  win::set_free_space_for_test([](const std::string&) {
    // The boundary itself, 134,217,728 bytes, must be accepted, which pins the comparison to "less
    // than".
    return std::optional<win::EspacioDisco>(win::EspacioDisco{2 * 64 * salud::kMiB, 1ull << 40, 1ull << 40});
  });
  EXPECT_TRUE(std::holds_alternative<json>(medir()));
}

TEST_F(Velocidad, ACancelInEveryPhaseAnswersCanceladoAndTheNextTestStartsNormally) {
  // One run per phase with the same fixture, so each turn also shows that the cancel before it did
  // not block the next test.
  for (const std::string fase : {"preparando", "escritura_secuencial", "lectura_secuencial", "lectura_aleatoria"}) {
    bool primero = true;
    al_evento_ = [&](const Evento& e) {
      // preparando's 0 % goes out before the engine; cancel on its first step.
      if (e.fase == fase && (fase != "preparando" || e.pct > 0) && primero) {
        primero = false;
        salud::cancelar_velocidad(parar_);
      }
    };
    const auto r = medir();
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << fase;
    EXPECT_EQ(std::get<std::string>(r), "cancelado") << fase;
    EXPECT_FALSE(queda_algo()) << fase;
    EXPECT_FALSE(en_curso_.load()) << fase;
    const auto fs = fases();
    // A cancelled test still cleans up, and it ends there: "listo" is never sent.
    EXPECT_EQ(fs.back(), "limpiando") << fase;
    EXPECT_TRUE(parar_.load()) << "the flag stays set until the next test clears it";
  }
  // The hook holds references to variables of the loop above, which are gone by now; it must not
  // be called again.
  al_evento_ = nullptr;
  // In the pre-roll (the first sleeps of this thread): nothing sent, nothing made.
  const auto yo = std::this_thread::get_id();
  // The sampler sleeps on the same clock from another thread. Comparing thread ids makes only the
  // sleeps of the measuring thread cancel.
  reloj_.al_dormir([&] {
    if (std::this_thread::get_id() == yo) salud::cancelar_velocidad(parar_);
  });
  const auto r = medir();
  // Removed before the next measurement, whose own pre-roll would otherwise be cancelled too.
  reloj_.al_dormir(nullptr);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), idioma::translate_builtin("cancelado"));
  EXPECT_TRUE(eventos_.empty());
  EXPECT_FALSE(queda_algo());
  EXPECT_TRUE(std::holds_alternative<json>(medir())) << "the next test clears the stop flag";
  EXPECT_TRUE(salud::cancelar_velocidad(parar_).is_null()) << "also with no test running";
}

// The further tests are started from inside A's own event, which guarantees that A is still
// running. emitir holds its lock at that point, so a refusal has to return without sending any
// event.
TEST_F(Velocidad, ARefusedSecondTestNeverReleasesTheFirstOnesFlag) {
  std::vector<std::string> rehusos;
  al_evento_ = [&](const Evento& e) {
    if (e.fase == "escritura_secuencial" && rehusos.empty()) {
      // Two attempts are needed: if refusing B released the flag, C would be let in.
      for (int i = 0; i < 2; ++i) {  // B, then C
        auto r = salud::medir_velocidad("T:", 64, env_);
        rehusos.push_back(std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : "answered");
        EXPECT_TRUE(en_curso_.load()) << "A still holds the flag";
      }
      idioma::set_language("en");
      auto r = salud::medir_velocidad("T:", 64, env_);
      rehusos.push_back(std::get<std::string>(r));
      // Set back before A goes on, so that the rest of its run stays in Spanish.
      idioma::set_language("es");
    }
  };
  const auto a = medir();
  EXPECT_TRUE(std::holds_alternative<json>(a)) << "A is not disturbed";
  EXPECT_EQ(rehusos,
            (std::vector<std::string>{"Ya hay una prueba de velocidad en curso.",
                                      "Ya hay una prueba de velocidad en curso.", "A speed test is already running."}));
  EXPECT_FALSE(en_curso_.load());
}

TEST_F(Velocidad, TheTestFolderIsTempOnTheSystemDriveAndAnExistingFolderIsUsedButAPlantedLinkIsRefused) {
  const std::string pid = std::to_string(::getpid());
  // System drive with TEMP on it: the file lies in TEMP, no hidden folder.
  std::filesystem::create_directories(u_.h("temporal"));
  win::SetEnvironmentVariableW("SystemDrive", "T:");
  // Lower case and two trailing backslashes on purpose: the drive must match T: regardless of
  // case, and the path below must have a single separator while keeping the case as given.
  win::SetEnvironmentVariableW("TEMP", "t:\\temporal\\\\");
  auto r = medir("t");
  ASSERT_TRUE(std::holds_alternative<json>(r)) << std::get<std::string>(r);
  EXPECT_EQ(std::get<json>(r)["velocidad"]["archivo_temporal"], "t:\\temporal\\velocidad-" + pid + ".tmp");
  EXPECT_FALSE(std::filesystem::exists(u_.h(".quorvane-prueba")));
  EXPECT_TRUE(std::filesystem::is_empty(u_.h("temporal")));
  // TEMP elsewhere: the hidden folder at the root of the system drive.
  win::SetEnvironmentVariableW("TEMP", "C:\\tmp");
  r = medir("T:");
  ASSERT_TRUE(std::holds_alternative<json>(r));
  EXPECT_EQ(std::get<json>(r)["velocidad"]["archivo_temporal"], "T:\\.quorvane-prueba\\velocidad-" + pid + ".tmp");
  EXPECT_FALSE(std::filesystem::exists(u_.h(".quorvane-prueba")));

  // An existing folder is used as it is and left in place.
  std::filesystem::create_directory(u_.h(".quorvane-prueba"));
  r = medir("T:");
  ASSERT_TRUE(std::holds_alternative<json>(r));
  EXPECT_TRUE(std::filesystem::is_directory(u_.h(".quorvane-prueba")));
  EXPECT_TRUE(std::filesystem::is_empty(u_.h(".quorvane-prueba")));
  const auto a = win::GetFileAttributesW("T:\\.quorvane-prueba");
  // Not hidden: the attribute is set only on a folder the test made itself, never on one that was
  // already there.
  EXPECT_TRUE(a && !(*a & win::kFileAttributeHidden));
  std::filesystem::remove(u_.h(".quorvane-prueba"));

  // A link planted at that name (or a plain file) is refused; its target is untouched.
  std::filesystem::create_directory(u_.h("otro"));
  const std::string rehuso =
      "No se pudo crear la carpeta de prueba en T: (Cannot create a file when that file already exists. (os error 183)).";
  // Following the link would put the test file in a folder of somebody else's choosing, so the
  // test must stop, and leave the link as well as its target alone.
  std::filesystem::create_directory_symlink(u_.h("otro"), u_.h(".quorvane-prueba"));
  r = medir("T:");
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), rehuso);
  EXPECT_TRUE(std::filesystem::is_empty(u_.h("otro")));
  EXPECT_TRUE(std::filesystem::is_symlink(u_.h(".quorvane-prueba")));
  std::filesystem::remove(u_.h(".quorvane-prueba"));
  u_.escribir(".quorvane-prueba", "datos");
  r = medir("T:");
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), rehuso);
  EXPECT_EQ(u_.leer(".quorvane-prueba"), "datos");
  EXPECT_FALSE(en_curso_.load());
}

// ---- the engine ----

TEST_F(Velocidad, TheEngineWritesThePatternPastTheCacheAndReportsEachPhase) {
  const std::uint64_t tam = 128 * salud::kMiB;
  // Calls the engine directly on a file opened with the same access and flags, without the folder,
  // space check and sampler that medir() brings in.
  auto f = win::ArchivoDirecto::CreateFileW("T:\\motor.tmp", salud::kSpeedTestFileAccess, win::kCreateAlways,
                                            salud::kSpeedTestFileFlags);
  ASSERT_TRUE(f);
  // The file is unnamed: other programs reach it through this process's descriptor.
  std::string vivo;
  // Linux shows the descriptor of a file without a name as a link ending in " (deleted)". Entries
  // can vanish while the folder is listed, so a failed read_symlink is skipped.
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(::getpid()) + "/fd")) {
    std::error_code ec;
    const std::string a = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && a.starts_with(u_.h() + "/") && a.ends_with(" (deleted)")) vivo = e.path().string();
  }
  ASSERT_FALSE(vivo.empty());
  std::vector<std::pair<int, int>> avance;
  std::atomic<bool> parar{false};
  // Halfway through the write the file has no page in the cache: a file
  // written through the cache and dropped at the end would show its pages here.
  // (The machine-wide cache figure is shared with every test beside this one.)
  long long a_mitad = -1;
  // fincore runs in another process, so the path carries this process's pid; /proc/self would
  // point to the wrong descriptors.
  const std::string residente = "fincore --bytes --noheadings --output RES '" + vivo + "'";
  const auto r = salud::run_speed_test(*f, tam, parar, [&](int tipo, std::uint8_t pct) {
    avance.emplace_back(tipo, pct);
    // Measures once, at the first write event of 50 % or more; a_mitad stays -1 if that never
    // comes, which fails the check below.
    if (tipo == 1 && pct >= 50 && a_mitad < 0) a_mitad = std::stoll(salida_de(residente));
  });
  ASSERT_TRUE(std::holds_alternative<salud::SpeedTestMeasurement>(r)) << std::get<std::string>(r);
  EXPECT_EQ(a_mitad, 0);
  EXPECT_EQ(std::stoll(salida_de(residente)), 0);
  // Block 9 came from slot 1: words 131,072 on of the xorshift stream seeded
  // with 0x9E3779B97F4A7C15 ^ pid.
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ std::uint64_t(std::uint32_t(::getpid()));
  std::vector<std::uint64_t> esperado;
  // A 1 MiB block is 131,072 words of 8 bytes. The first block's worth is generated only to
  // advance the stream, and the second is kept.
  for (std::size_t i = 0; i < 2 * 131072; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    if (i >= 131072) esperado.push_back(x);
  }
  // This read goes through the page cache, so it has to come after the fincore check above.
  std::ifstream leer(vivo, std::ios::binary);
  leer.seekg(std::streamoff(9 * salud::kMiB));
  std::vector<std::uint64_t> bloque(131072);
  leer.read(reinterpret_cast<char*>(bloque.data()), std::streamsize(salud::kMiB));
  EXPECT_EQ(bloque, esperado);
  EXPECT_EQ(std::filesystem::file_size(vivo), tam);

  std::map<int, std::vector<int>> por_tipo;
  for (auto [t, p] : avance) por_tipo[t].push_back(p);
  EXPECT_EQ(por_tipo[0].front(), 5);
  // 1 of 128 is 0.78 %, cut down to 0.
  EXPECT_EQ(por_tipo[1].front(), 0) << "first completion: 1 MiB of 128";
  EXPECT_EQ(por_tipo[2].front(), 0);
  EXPECT_EQ(por_tipo[3].front(), 0);
  EXPECT_EQ(por_tipo[3].back(), 100) << "3,000 ms of the test clock";
  for (auto& [t, v] : por_tipo) EXPECT_LE(v.size(), 21u) << t;
  const auto& m = std::get<salud::SpeedTestMeasurement>(r);
  // Both figures must describe the same reads: 10,000 IOPS of 4,096 bytes are 40.96 MB/s.
  EXPECT_NEAR(m.iops * 4096 / 1e6, m.aleatoria, 1e-6);
  EXPECT_GE(m.segundos, 3.0);
}

// ---- figures and texts ----

TEST(VelocidadTablas, SizeTypicalRandomSpeedAndPercentages) {
  struct Mb {
    std::optional<std::uint32_t> dado;
    std::uint32_t usado;
  };
  // No size given means 512; any given size is brought into 64 to 4096. The 999999 only marks the
  // missing value in a failure message.
  for (const Mb& c :
       {Mb{std::nullopt, 512}, Mb{0, 64}, Mb{10, 64}, Mb{64, 64}, Mb{256, 256}, Mb{4096, 4096}, Mb{5000, 4096}})
    EXPECT_EQ(salud::clamp_test_size(c.dado), c.usado) << c.dado.value_or(999999);
  struct Tipica {
    const char* origen;
    const char* medio;
    double mb_s;
  };
  // Pairs that differ only in case or medium show what decides: USB 2.0 gives 5 whatever the
  // medium, plain USB gives 25 only for an SSD, and an unknown or empty medium counts as a hard
  // disk on USB and SATA.
  for (const Tipica& c :
       {Tipica{"NVMe Gen4", "SSD", 75}, Tipica{"NVMe Gen5", "", 75}, Tipica{"NVMe Gen3", "SSD", 55},
        Tipica{"NVMe", "SSD", 55}, Tipica{"USB 2.0", "SSD", 5}, Tipica{"usb2", "HDD", 5}, Tipica{"USB", "HDD", 0.7},
        Tipica{"USB", "", 0.7}, Tipica{"USB", "ssd", 25}, Tipica{"SD", "SSD", 8}, Tipica{"mmc", "", 8},
        Tipica{"SATA", "ssd", 35}, Tipica{"SATA", "HDD", 0.8}, Tipica{"", "", 0.8}})
    EXPECT_EQ(salud::typical_random_speed(c.origen, c.medio), c.mb_s) << c.origen << "/" << c.medio;
  struct Pct {
    double valor, tipica;
    std::uint32_t pct;
  };
  // Halves round up (49.5 gives 50, 49.49 gives 49). The result stays within 0 to 999: 10000 over
  // 1 is capped, negative and NaN values give 0, and a typical value of zero gives 999 instead of
  // a division by zero.
  for (const Pct& c : {Pct{49, 100, 49}, Pct{49.5, 100, 50}, Pct{49.49, 100, 49}, Pct{10000, 1, 999}, Pct{-5, 10, 0},
                       Pct{NAN, 10, 0}, Pct{1, 0, 999}})
    EXPECT_EQ(salud::percent_of_typical(c.valor, c.tipica), c.pct) << c.valor << "/" << c.tipica;
}

TEST(VelocidadTablas, NoteTextsAndTheirSlowSentence) {
  salud::SpeedTestMeasurement m;
  // Shown as 1.235 in Spanish and 1,235 in English. 1234.5 / 530 is 2.329, hence 233 %.
  m.lectura = 1234.5;
  m.aleatoria = 400;
  // JSON has no infinity, so the figure must come out as null.
  m.escritura = INFINITY;
  auto r = salud::build_speed_test_result("D:", salud::VolumeDiskInfo{"SATA", "SSD", 2, std::nullopt}, 64, m, "D:\\x");
  EXPECT_EQ(r.nota, "Tu disco lee a 1.235 MB/s: el 233 % de lo típico para un SSD SATA (unos 530 MB/s).");
  EXPECT_EQ(r.nota_en,
            "Your drive reads at 1,235 MB/s: 233% of what is typical for its class (SATA SSD, about 530 MB/s).");
  EXPECT_EQ(r.pct_4k, 999u);  // 400 / 35 is more than 9.99 times
  EXPECT_EQ(r.tipica_4k, 35);
  const auto j = salud::to_json(r);
  EXPECT_TRUE(j.at("escritura_secuencial").is_null()) << "not finite";
  EXPECT_EQ(j.at("disco"), 2);
  struct Caso {
    double lectura;
    bool frase;
  };
  // The sentence about a slow drive appears below 50 %: 259.7 / 530 is 49 % and gets it, 265 / 530
  // is exactly 50 % and does not.
  for (const Caso& c : {Caso{259.7, true}, Caso{265.0, false}}) {  // 49 % and 50 % of 530
    m.lectura = c.lectura;
    r = salud::build_speed_test_result("D:", salud::VolumeDiskInfo{"SATA", "SSD", {}, {}}, 64, m, "D:\\x");
    EXPECT_EQ(
        r.nota.ends_with(" Puede estar ocupado con otra tarea, caliente, muy lleno o conectado a un puerto más lento."),
        c.frase);
    EXPECT_EQ(r.nota_en.ends_with(" It may be busy, hot, very full, or connected to a slower port."), c.frase);
    EXPECT_TRUE(salud::to_json(r).at("disco").is_null());
  }
  m.lectura = 7000;
  // The generation, 4, arrives apart from the bus name and must still count: it gives 75 for
  // random reads, where a plain "NVMe" gives 55.
  r = salud::build_speed_test_result("E:", salud::VolumeDiskInfo{"NVMe", "SSD", 1, 4}, 512, m, "E:\\x");
  EXPECT_EQ(r.tipica_secuencial, 7000u);
  EXPECT_EQ(r.tipica_4k, 75);
  EXPECT_EQ(r.clase, "SSD NVMe PCIe 4.0");
  EXPECT_EQ(r.pct_secuencial, 100u);
}

// A letter of the drive map on `carpeta`, C: staying "/".
void mapear(const prueba::UnidadDePrueba& u, char letra, const std::string& carpeta) {
  // The folder goes into the JSON unescaped, so it must not contain quotes or backslashes. The
  // stream closes at the end of the statement, before the map is reloaded.
  std::ofstream(u.h("mapa.json")) << "{\"C\": {\"carpeta\": \"/\"}, \"" << letra << "\": {\"carpeta\": \"" << carpeta
                                  << "\"}}";
  win::SetEnvironmentVariableW("QUORVANE_UNIDADES", u.h("mapa.json"));
  win::reload_drive_map();
}

TEST_F(Velocidad, FilesOfTestsWhoseProcessIsGoneAreSweptAtTheStartOfATestAndAtStartUp) {
  // A child that ends at once and is waited for gives a pid that no longer exists; without the
  // wait it would remain as a zombie and still count as a process.
  const pid_t muerto = ::fork();
  ASSERT_GE(muerto, 0);
  if (muerto == 0) ::_exit(0);
  ::waitpid(muerto, nullptr, 0);
  std::filesystem::create_directories(u_.h(".quorvane-prueba"));
  const std::string viejo = ".quorvane-prueba/velocidad-" + std::to_string(muerto) + ".tmp";
  u_.escribir(viejo, "de una prueba matada");
  // Pid 1 is always alive on Linux, so its file must survive the sweep. The next one has no number
  // for a pid and must be left alone too.
  u_.escribir(".quorvane-prueba/velocidad-1.tmp", "de un proceso que vive");
  u_.escribir(".quorvane-prueba/velocidad-x.tmp", "no es de una prueba");
  const auto r = medir();
  ASSERT_TRUE(std::holds_alternative<json>(r)) << std::get<std::string>(r);
  EXPECT_FALSE(std::filesystem::exists(u_.h(viejo)));
  EXPECT_TRUE(std::filesystem::exists(u_.h(".quorvane-prueba/velocidad-1.tmp")));
  EXPECT_TRUE(std::filesystem::exists(u_.h(".quorvane-prueba/velocidad-x.tmp")));
  u_.escribir(viejo, "otra vez");
  // The start-up sweep goes over the drives by itself and returns how many files it removed: just
  // the dead process's one.
  EXPECT_EQ(salud::remove_stale_speed_test_files_everywhere(), 1u);
  EXPECT_FALSE(std::filesystem::exists(u_.h(viejo)));
  std::filesystem::remove_all(u_.h(".quorvane-prueba"));
}

TEST_F(Velocidad, ADriveThatCannotBeWrittenDirectlyIsToldSo) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char plantilla[] = "/dev/shm/quorvane-velocidad-XXXXXX";
  if (!::mkdtemp(plantilla)) GTEST_SKIP() << "sin /dev/shm";
  const std::string carpeta = plantilla;
  // Only tmpfs gives the refusal expected here. The folder is removed first, because GTEST_SKIP
  // returns from the test.
  if (salida_de("stat -f -c %T '" + carpeta + "'") != "tmpfs\n") {
    std::filesystem::remove_all(carpeta);
    GTEST_SKIP() << "/dev/shm no es tmpfs aquí";
  }
  mapear(u_, 'R', carpeta);
  const auto r = medir("R:", 64);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r),
            "La unidad R: no deja escribir directo al disco, sin pasar por la memoria (como un disco en memoria RAM): "
            "su velocidad no se puede medir.");
  idioma::set_language("en");
  EXPECT_EQ(std::get<std::string>(medir("R:", 64)),
            "Drive R: doesn't allow writing straight to the disk, bypassing memory (like a RAM disk): its speed can't "
            "be measured.");
  idioma::set_language("es");
  EXPECT_TRUE(std::filesystem::is_empty(carpeta));
  std::filesystem::remove_all(carpeta);
}

// kill -9 in the middle of a test on an ext4 image, then another test: no
// test file left (find) and the space back (df).
TEST_F(Velocidad, AKilledTestLeavesNoFileAndNoSpaceTaken) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar una imagen pide root";
  const std::string img = u_.h("ext4.img"), punto = u_.h("montaje");
  std::filesystem::create_directories(punto);
  // 700 MiB leaves room for the 512 MiB that a 256 MiB test asks for, twice its size, plus the
  // file system's own data.
  if (std::system(("truncate -s 700M '" + img + "' && mkfs.ext4 -q -F '" + img + "' && mount -o loop '" + img + "' '" +
                   punto + "'")
                      .c_str()) != 0)
    GTEST_SKIP() << "no se pudo montar una imagen ext4";
  // Unmounts however the test ends, also when an ASSERT returns early, and before u_ goes away
  // with the image. The lazy unmount works even if something still holds the folder.
  struct Desmontar {
    std::string p;
    ~Desmontar() { (void)std::system(("umount -l '" + p + "'").c_str()); }
  } desmontar{punto};
  mapear(u_, 'L', punto);
  const auto libre = [&] { return std::stoull(salida_de("df --output=avail -B1 '" + punto + "' | tail -1")); };
  const std::uint64_t antes = libre();
  const pid_t hijo = ::fork();
  ASSERT_GE(hijo, 0);
  if (hijo == 0) {
    // The child runs on its own copies of the fixture, so its flags and events do not touch the
    // parent's.
    salud::medir_velocidad("L:", 256, env_);
    ::_exit(0);
  }
  bool escribiendo = false;
  // This waits in real time, not on the virtual clock: 600 turns of 50 ms, at most about 30
  // seconds.
  for (int i = 0; i < 600 && !escribiendo; ++i) {
    std::this_thread::sleep_for(50ms);
    // Written as a sum because the values are unsigned: a subtraction would wrap round if the free
    // space grew a little.
    escribiendo = libre() + 64 * salud::kMiB < antes;
  }
  ::kill(hijo, SIGKILL);
  ::waitpid(hijo, nullptr, 0);
  EXPECT_TRUE(escribiendo) << "the killed test had written 64 MiB";
  // The sampler's table counts the test's own io_uring writes: the file is
  // written twice, 2 x 64 MiB.
  const auto escrito_por_mi = [] {
    const auto t = salud::read_process_table([](void* b, std::uint32_t tam, std::uint32_t* dev) {
      return win::NtQuerySystemInformation(win::kSystemProcessInformation, b, tam, dev);
    });
    const auto it = t.find(std::uint32_t(::getpid()));
    return it == t.end() ? std::uint64_t(0) : it->second.bytes_escritos;
  };
  // The small /proc has no entry for this process, so the real one is needed while its written
  // bytes are read.
  win::set_proc_root_for_test("");
  // The counter runs over the whole life of the process, so only the difference between two
  // readings belongs to this test.
  const std::uint64_t antes_mio = escrito_por_mi();
  const auto r = medir("L:", 64);
  EXPECT_GE(escrito_por_mi() - antes_mio, 2 * 64 * salud::kMiB);
  win::set_proc_root_for_test(u_.h("proc"));
  EXPECT_TRUE(std::holds_alternative<json>(r)) << std::get<std::string>(r);
  EXPECT_EQ(salida_de("find '" + punto + "' -name 'velocidad-*.tmp'"), "");
  // One MiB of slack for the file system's own bookkeeping; a leftover test file would take far
  // more.
  EXPECT_NEAR(double(libre()), double(antes), 1.0 * double(salud::kMiB));
}

}  // namespace
