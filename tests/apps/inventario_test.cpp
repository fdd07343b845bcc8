#include "apps/inventario.h"

#include <gtest/gtest.h>

#include "comun/archivos_host.h"
#include "comun/orden.h"

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <set>
#include <mutex>
#include <optional>
#include <thread>

#include "apps/mundo.h"
#include "fixtures/aplicaciones.h"
#include "apps/tamanos.h"
#include "apps/ultimo_uso.h"
#include "comun/reloj_tras_llamada.h"
#include "win/pruebas.h"
#include "win/reloj.h"

namespace {

using prueba::json;
using prueba::rdw;
using prueba::rz;

const std::string kRaiz = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// What outside tools say: find's byte sum (links not followed), and stat.
using externo::salida;
const auto suma_find = externo::bytes_de_find;

// The fixture of tests/fixtures/aplicaciones (60 Uninstall entries over the
// three views, services, UserAssist, a launch list, Prefetch and three Store
// packages), built by its script: the command's list equals the one written
// by hand, and every record has the twelve keys in order (jq).
TEST(Aplicaciones, ListsTheFixtureAsWrittenByHand) {
  prueba::MundoApps m;
  auto& t = m.t;
  const json entorno = prueba::armar_aplicaciones(t.h(), t.h("fixture"));
  ASSERT_TRUE(entorno.is_object());
  for (const auto& [k, v] : entorno.items()) win::SetEnvironmentVariableW(k, v.get<std::string>());

  ASSERT_EQ(suma_find(t.h("Program Files/Medido")), 400u);
  ASSERT_EQ(suma_find(t.h("Program Files (x86)/Viejo")), 1024u);
  ASSERT_EQ(suma_find(t.h("Users/Ana/AppData/Local/Programs/Chat")), 320u);

  const auto r = apps::aplicaciones();
  EXPECT_EQ(json::parse(r.dump()), prueba::aplicaciones_esperadas(prueba::nacimiento(t.h("Store/Contoso.Arts"))))
      << r.dump(1);
  t.escribir("lista.json", r.dump());
  EXPECT_EQ(
      salida("jq -c 'map(keys_unsorted)|unique' '" + t.h("lista.json") + "'"),
      R"([["id","nombre","editor","version","bytes","tam_conocido","instalada","ultimo_uso","corre_solo","carpeta","de_tienda","se_puede_desinstalar"]])");
}

// A Store listing that never ends is cut with the size pass's 15 s, and one
// that floods its output is ended at 16 MiB: both leave no Store records, and
// the answer comes well before the 60 s of a hidden tool's general limit.
TEST(Aplicaciones, AHungOrFloodingStoreListingGivesNoStoreRecords) {
  const std::string paquete = R"({"Name":"A","PackageFullName":"A_1"})";
  const json reglas[] = {
      {{"herramienta", "powershell.exe"},
       {"contiene", {"Get-AppxPackage"}},
       {"salida", paquete},
       {"espera_ms", 120000}},
      // One valid package, 20 MB long: only the cap refuses it.
      {{"herramienta", "powershell.exe"},
       {"contiene", {"Get-AppxPackage"}},
       {"salida", R"({"Name":"A","PackageFullName":"A_1","Relleno":")" + std::string(20'000'000, 'x') + "\"}"}},
  };
  for (const auto& regla : reglas) {
    prueba::MundoApps m;
    m.registro(json::object());
    m.t.escribir("respuestas.json", json::array({regla}).dump());
    const bool colgada = regla.contains("espera_ms");
    // The hung listing meets its 15 s on a clock that moves once it has
    // started; the flooding one runs on the real clock.
    std::optional<prueba::RelojTrasLlamada> reloj;
    if (colgada) reloj.emplace(m.t.h("herramientas.log"), "Get-AppxPackage", std::chrono::seconds(20));
    const auto r = apps::aplicaciones();
    EXPECT_EQ(r, nlohmann::ordered_json::array()) << colgada;
    if (reloj) EXPECT_GE(reloj->ahora(), apps::kPlazoPasada) << "ended before its limit";
  }
}

// A test clock for eight real workers: it moves only when every worker that
// is still running waits inside a listing, to the earliest moment one of them
// ends; each listing takes `paso`. So the workers see the same times on a
// loaded machine as on an idle one.
class RelojPorTurnos {
 public:
  RelojPorTurnos(std::size_t trabajadores, std::int64_t paso_ms) : activos_(trabajadores), paso_(paso_ms) {}
  std::int64_t ahora() {
    std::lock_guard<std::mutex> g(m_);
    return ahora_;
  }
  void saltar_a(std::int64_t ms) {
    std::lock_guard<std::mutex> g(m_);
    ahora_ = ms;
  }
  // The listing hook: waits until its listing has taken its time.
  void listar() {
    std::unique_lock<std::mutex> l(m_);
    const std::int64_t fin = ahora_ + paso_;
    esperan_.insert(fin);
    mover_si_todos_esperan();
    cv_.wait(l, [&] { return ahora_ >= fin; });
  }
  void termina() {
    std::lock_guard<std::mutex> g(m_);
    --activos_;
    mover_si_todos_esperan();
  }

 private:
  void mover_si_todos_esperan() {
    if (esperan_.empty() || esperan_.size() < activos_) return;
    ahora_ = *esperan_.begin();
    esperan_.erase(esperan_.begin(), esperan_.upper_bound(ahora_));
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::multiset<std::int64_t> esperan_;
  std::size_t activos_;
  std::int64_t ahora_ = 0;
  const std::int64_t paso_;
};

// Eight workers over slow folders (every listing takes 0.7 s of the test
// clock): twelve measuring walks stop near 4 s (the first eight) and near
// 8 s (the next four), all incomplete; in a pass whose jobs are taken 13 s
// in, the walks stop at the pass's 15 s, and a job taken after it gets only
// a quick walk.
TEST(TamanosDeCarpetas, EightWorkersStopAtFourAndEightSecondsAndAtTheDeadline) {
  struct Caso {
    std::size_t trabajos;
    std::int64_t empieza_ms;                       // the clock when the workers start, 0 = the pass's start
    std::map<std::int64_t, std::size_t> empiezan;  // first listing (ms) -> how many jobs
    std::map<std::int64_t, std::size_t> terminan;  // end of the last listing (ms) -> how many
    std::size_t medidos;
  } casos[] = {
      {12, 0, {{0, 8}, {4200, 4}}, {{4200, 8}, {8400, 4}}, 12},
      {9, 13000, {{13000, 8}, {15100, 1}}, {{15100, 8}, {15800, 1}}, 8},
  };
  for (const auto& c : casos) {
    prueba::UnidadDePrueba t;
    std::vector<apps::FolderSizeJob> trabajos;
    for (std::uint64_t i = 0; i < c.trabajos; ++i) {
      std::string r = "J" + std::to_string(i);
      for (int n = 1; n < 20; ++n) r += "\\d";  // never walked whole in time
      win::create_directory_all(t.w(r));
      trabajos.push_back({t.w("J" + std::to_string(i)), i, true});
    }
    RelojPorTurnos reloj(apps::kTrabajadores, 700);
    const auto base = std::chrono::steady_clock::now();
    win::set_monotonic_clock_for_test([&] { return base + std::chrono::milliseconds(reloj.ahora()); });
    std::mutex m;
    std::map<std::string, std::vector<std::int64_t>> listados;
    win::pruebas::al_listar([&](const std::string& host) {
      const auto desde = t.h().size() + 1;
      const auto j = host.substr(desde, host.find_first_of("/\\", desde) - desde);  // either system's separator
      {
        std::lock_guard<std::mutex> g(m);
        listados[j].push_back(reloj.ahora());
      }
      reloj.listar();
    });
    apps::AppLastUse uso;
    uso.by_program_name["X.EXE"] = 1;
    apps::SizePass pass;
    pass.jobs = &trabajos;
    pass.uso = &uso;
    pass.deadline = win::monotono() + apps::kPlazoPasada;
    reloj.saltar_a(c.empieza_ms);
    std::vector<std::thread> hilos;
    for (unsigned i = 0; i < apps::kTrabajadores; ++i)
      hilos.emplace_back([&] {
        apps::measure_app_folders(pass);
        reloj.termina();
      });
    for (auto& h : hilos) h.join();
    win::pruebas::al_listar(nullptr);
    win::set_monotonic_clock_for_test(nullptr);

    std::map<std::int64_t, std::size_t> empiezan, terminan;
    for (const auto& [j, l] : listados) {
      ++empiezan[l.front()];
      ++terminan[l.back() + 700];
    }
    EXPECT_EQ(empiezan, c.empiezan) << c.empieza_ms;
    EXPECT_EQ(terminan, c.terminan) << c.empieza_ms;
    std::size_t medidos = 0;
    ASSERT_EQ(pass.results.size(), c.trabajos);
    for (const auto& r : pass.results) {
      EXPECT_FALSE(r.walk.complete) << r.app_index;
      medidos += r.measured;
    }
    EXPECT_EQ(medidos, c.medidos) << c.empieza_ms;
  }
}

// A measuring walk sums what find sums; with listings that each take 1 s of a
// test clock, one worker's walks stop at their 4 s and at the pass's 15 s.
TEST(TamanosDeCarpetas, WalksStopAtTheirDeadlines) {
  prueba::UnidadDePrueba t;
  // Chains of folders: j0 to j3 three levels (done in 3 s), j4 one level,
  // j5 to j11 twelve levels (never done in time).
  const int niveles[] = {3, 3, 3, 3, 1, 12, 12, 12, 12, 12, 12, 12};
  std::vector<apps::FolderSizeJob> trabajos;
  for (std::uint64_t i = 0; i < std::size(niveles); ++i) {
    std::string r = "J" + std::to_string(i);
    for (int n = 1; n < niveles[i]; ++n) r += "\\d";
    win::create_directory_all(t.w(r));
    trabajos.push_back({t.w("J" + std::to_string(i)), i, true});
  }
  std::int64_t ms = 0;                                        // one worker: only this thread reads and moves it
  std::map<std::string, std::vector<std::int64_t>> listados;  // job -> seconds of its listings
  const auto base = std::chrono::steady_clock::now();
  win::set_monotonic_clock_for_test([&] { return base + std::chrono::milliseconds(ms); });
  win::pruebas::al_listar([&](const std::string& host) {
    const auto j = host.substr(t.h().size() + 1, host.find_first_of("/\\", t.h().size() + 1) - t.h().size() - 1);
    listados[j].push_back(ms / 1000);
    ms += 1000;
  });
  apps::AppLastUse uso;
  uso.by_program_name["X.EXE"] = 1;
  apps::SizePass pass;
  pass.jobs = &trabajos;
  pass.uso = &uso;
  pass.deadline = win::monotono() + apps::kPlazoPasada;
  apps::measure_app_folders(pass);
  win::pruebas::al_listar(nullptr);
  win::set_monotonic_clock_for_test(nullptr);

  using L = std::vector<std::int64_t>;
  EXPECT_EQ(listados["J0"], (L{0, 1, 2}));
  EXPECT_EQ(listados["J4"], (L{12}));
  EXPECT_EQ(listados["J5"], (L{13, 14, 15}));  // taken at 13 s: stops at 15 s, not 17 s
  EXPECT_EQ(listados["J6"], (L{16}));          // after the pass: a quick walk of 0.3 s
  EXPECT_EQ(listados["J10"], (L{20}));
  EXPECT_EQ(listados.count("J11"), 0u);              // past 15 s + 5 s no walk starts
  std::map<std::uint64_t, std::pair<bool, bool>> r;  // index -> (measured, complete)
  for (const auto& x : pass.results) r[x.app_index] = {x.measured, x.walk.complete};
  using P = std::pair<bool, bool>;
  EXPECT_EQ(r, (std::map<std::uint64_t, P>{{0, {true, true}},
                                           {1, {true, true}},
                                           {2, {true, true}},
                                           {3, {true, true}},
                                           {4, {true, true}},
                                           {5, {true, false}},
                                           {6, {false, false}},
                                           {7, {false, false}},
                                           {8, {false, false}},
                                           {9, {false, false}},
                                           {10, {false, false}}}));

  // Without the fake clock the walk equals find's sum and ignores links.
  win::create_directory_all(t.w("M\\s"));
  t.escribir("M/a", std::string(123, 'a'));
  t.escribir("M/s/b", std::string(4567, 'b'));
  ASSERT_TRUE(prueba::enlace_simbolico(t.h("L0"), t.h("M/enlace")));
  const auto w = apps::walk_app_folder(t.w("M"), true, win::monotono() + std::chrono::seconds(60), {});
  EXPECT_TRUE(w.complete);
  EXPECT_EQ(w.bytes, suma_find(t.h("M")));
  // A deadline already past lists nothing.
  const auto v = apps::walk_app_folder(t.w("M"), true, win::monotono() - std::chrono::seconds(1), {});
  EXPECT_FALSE(v.complete);
  EXPECT_EQ(v.bytes, 0u);
  // A quick walk sees two levels below the folder, not three.
  win::create_directory_all(t.w("Q\\1\\2\\3"));
  t.escribir("Q/1/2/TOOL.EXE", "");
  t.escribir("Q/1/2/3/OTRO.EXE", "");
  const std::map<std::string, std::int64_t> nombres = {{"TOOL.EXE", 5}, {"OTRO.EXE", 9}};
  EXPECT_EQ(apps::walk_app_folder(t.w("Q"), false, win::monotono() + std::chrono::seconds(60), nombres).latest_use, 5);
  EXPECT_EQ(apps::walk_app_folder(t.w("Q"), true, win::monotono() + std::chrono::seconds(60), nombres).latest_use, 9);
}

}  // namespace
