// The action runner over a recording executor: the narrowing of the
// confirmed flag, the progress gate, the disk facts of the events, and the
// journal entry (none, an id clash, undo switched off after emptying a bin).
#include "comandos/corredor.h"

#include <gtest/gtest.h>

#include "acciones_prueba.h"
#include "fixtures/acciones.h"
#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "win/archivos.h"

namespace {

using corrida::Hallazgo;
using std::chrono::milliseconds;

Hallazgo hallazgo(std::string accion, std::string riesgo = "revisar", std::string regla = "r") {
  Hallazgo h;
  h.id = "h";
  h.regla = std::move(regla);
  h.riesgo = std::move(riesgo);
  h.accion = std::move(accion);
  h.items = {prueba::item("T:\\a", 10, 10)};
  return h;
}

lib::Accion hecha(std::string tipo, std::vector<std::string> rutas = {"T:\\a"}) {
  lib::Accion a;
  a.fecha = 2'000'000'000;
  a.titulo = "t";
  a.tipo = std::move(tipo);
  for (auto& r : rutas) a.items.push_back({std::move(r), 10, std::nullopt, std::nullopt});
  a.bytes = 10 * a.items.size();
  a.se_puede_deshacer = true;
  return a;
}

using Corredor = prueba::ConUnidad;

TEST_F(Corredor, ConfirmedFlagIsNarrowedByKindRiskAndRule) {
  // Rule ids from the built-in catalogue: temp_usuario is a location rule,
  // node_modules a folder rule.
  struct Caso {
    std::string accion, riesgo, regla;
    std::optional<bool> pedido;
    bool esperado;
  } casos[] = {
      {"papelera", "seguro", "temp_usuario", true, true},   {"papelera", "seguro", "node_modules", true, false},
      {"papelera", "seguro", "temp_usuario", false, false}, {"papelera", "seguro", "temp_usuario", std::nullopt, false},
      {"papelera", "revisar", "temp_usuario", true, false}, {"archivar", "revisar", "r", true, true},
      {"archivar", "revisar", "r", std::nullopt, false},    {"comando_contenedor", "seguro", "r", true, true},
      {"comando_contenedor", "seguro", "r", false, false},  {"mover", "seguro", "temp_usuario", true, false},
  };
  for (const auto& c : casos) {
    comandos::PiezasCorredor p;
    p.ejecutor = fake();
    comandos::run_actions_and_record(e, hallazgo(c.accion, c.riesgo, c.regla), {0}, std::nullopt, c.pedido, p);
    EXPECT_EQ(llamada.definitivo, c.esperado) << c.accion << " " << c.riesgo << " " << c.regla;
  }
}

TEST_F(Corredor, StopFlagClearedAndIdUsedUpWithoutAnEntry) {
  e.parar_accion = true;
  e.siguiente_accion = 7;
  comandos::PiezasCorredor p;
  limpieza::ActionOutcome todo_rechazado;
  todo_rechazado.fallidos = {"T:\\a"};
  p.ejecutor = fake(todo_rechazado);
  auto r = comandos::run_actions_and_record(e, hallazgo("papelera"), {0}, std::nullopt, std::nullopt, p);
  EXPECT_FALSE(llamada.parar_al_entrar);
  EXPECT_EQ(llamada.id, 7u);
  EXPECT_EQ(e.siguiente_accion.load(), 8u);
  EXPECT_FALSE(r.accion);
  EXPECT_EQ(r.fallidos, std::vector<std::string>{"T:\\a"});
  // The plan written before the run leaves with nothing done.
  EXPECT_TRUE(lib::load_action_history(lib::join_path(e.carpeta_datos, "historial.json")).empty());
  EXPECT_TRUE(e.acciones.lock()->empty());
}

TEST_F(Corredor, EventsAtMostEvery150MsPlusTheClosingOneWithTheDiskFacts) {
  salud::PhysicalDisk d;
  d.clase = "SSD NVMe";
  d.clase_en = "NVMe SSD";
  d.velocidad_tipica_mb_s = 3500;
  salud::DiskPartition otra, esta;
  otra.letra = "C:";
  esta.letra = "t::";  // case and trailing colons do not matter
  d.particiones = {otra, esta};
  e.cache_discos.store({d});

  auto t0 = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point ahora = t0;
  comandos::PiezasCorredor p;
  p.reloj = [&] { return ahora; };
  p.ejecutor = [&](const Hallazgo&, const std::vector<std::uint64_t>&, std::uint64_t, const std::optional<std::string>&,
                   bool, const std::atomic<bool>&, const limpieza::ProgressSink& sink) {
    // (ms since start, hechos): kept are 0 (first), 200, 400 and the closing one.
    const std::pair<int, std::uint64_t> reportes[] = {{0, 0}, {100, 1}, {200, 2}, {349, 3}, {400, 4}, {410, 5}};
    for (auto [ms, hechos] : reportes) {
      ahora = t0 + milliseconds(ms);
      sink({hechos, 5, hechos * 10, 50, "T:\\x" + std::to_string(hechos), 0, ""});
    }
    return limpieza::ActionOutcome{};
  };
  comandos::run_actions_and_record(e, hallazgo("papelera"), {0}, std::nullopt, std::nullopt, p);
  std::vector<std::uint64_t> hechos;
  for (const auto& a : grabados->avances()) {
    hechos.push_back(a["hechos"]);
    EXPECT_EQ(a["tipica"], 3500u);
    EXPECT_EQ(a["disco"], "SSD NVMe");
  }
  EXPECT_EQ(hechos, (std::vector<std::uint64_t>{0, 2, 4, 5}));
  const auto primero = grabados->avances().front();
  EXPECT_EQ(primero.dump(),
            R"({"hechos":0,"total":5,"bytes":0,"bytes_total":50,"actual":"T:\\x0","tipica":3500,"disco":"SSD NVMe"})");

  // English, and no disk once the first item's drive is not in the cache.
  idioma::set_language("en");
  EXPECT_EQ(comandos::event_disk_facts(hallazgo("papelera"), std::vector{d}),
            (std::pair<std::uint64_t, std::string>{3500, "NVMe SSD"}));
  auto en_d = hallazgo("papelera");
  en_d.items[0].ruta = "D:\\a";
  EXPECT_EQ(comandos::event_disk_facts(en_d, std::vector{d}), (std::pair<std::uint64_t, std::string>{0, ""}));
  EXPECT_EQ(comandos::event_disk_facts(hallazgo("papelera"), std::nullopt),
            (std::pair<std::uint64_t, std::string>{0, ""}));
}

TEST_F(Corredor, EntryRecordedWithANewIdWhenItsOwnIsTaken) {
  // The file (written by another process) already holds id 3.
  ASSERT_EQ(lib::save_action_history(lib::join_path(e.carpeta_datos, "historial.json"),
                                     {prueba::entrada(3, 1'000), prueba::entrada(9, 900)}),
            win::kErrorSuccess);
  e.siguiente_accion = 3;
  comandos::PiezasCorredor p;
  limpieza::ActionOutcome hecho;
  hecho.hechos = 1;
  hecho.accion = hecha("papelera");
  p.ejecutor = fake(hecho);
  auto r = comandos::run_actions_and_record(e, hallazgo("papelera"), {0}, std::nullopt, std::nullopt, p);
  ASSERT_TRUE(r.accion);
  EXPECT_EQ(r.accion->id, 10u);
  const auto archivo = lib::load_action_history(lib::join_path(e.carpeta_datos, "historial.json"));
  // The entry keeps the date of its plan, written as the run began.
  const auto ahora = lib::unix_seconds_now();
  EXPECT_EQ(prueba::ids_y_fechas(archivo),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{10, archivo.front().fecha}, {3, 1'000}, {9, 900}}));
  EXPECT_LE(ahora - archivo.front().fecha, 5u);
  EXPECT_EQ(archivo.front(), *r.accion);
  EXPECT_EQ(e.siguiente_accion.load(), 11u);
  EXPECT_EQ(comandos::outcome_to_json(r)["accion"]["id"], 10u);
}

TEST_F(Corredor, EmptyingTheBinSwitchesOffUndoOfItsDrivesOnly) {
  auto viejas = [] {
    auto c = prueba::entrada(1, 100);
    c.items = {{"C:\\x", 1, {}, {}}};
    auto e_ = prueba::entrada(2, 101);
    e_.tipo = "comprimir_video";
    e_.items = {{"D:\\y", 1, {}, {}}, {"\\\\?\\\\\\?\\e:\\z", 1, {}, {}}};
    auto d = prueba::entrada(3, 102);
    d.items = {{"D:\\w", 1, {}, {}}};
    auto m = prueba::entrada(4, 103);
    m.tipo = "mover";
    m.items = {{"C:\\v", 1, {}, {}}};
    auto deshecha = prueba::entrada(5, 104);
    deshecha.deshecha = true;
    deshecha.items = {{"c:\\u", 1, {}, {}}};
    return std::vector{c, e_, d, m, deshecha};
  };
  auto deshacibles = [](const std::vector<lib::Accion>& l) {
    std::map<std::uint64_t, bool> r;
    for (const auto& a : l) r[a.id] = a.se_puede_deshacer;
    return r;
  };
  struct Caso {
    std::vector<std::string> unidades;
    std::map<std::uint64_t, bool> esperado;
  } casos[] = {
      {{"C:\\", "E:\\"}, {{1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}}},
      {{}, {{1, false}, {2, false}, {3, false}, {4, true}, {5, false}, {6, false}}},
  };
  for (const auto& c : casos) {
    win::DeleteFileW(lib::join_path(e.carpeta_datos, "historial.json"));
    e.set_journal(viejas());
    auto h = hallazgo("vaciar");
    h.items[0].unidades = c.unidades;
    comandos::PiezasCorredor p;
    limpieza::ActionOutcome hecho;
    hecho.hechos = 1;
    hecho.accion = hecha("vaciar");
    hecho.accion->se_puede_deshacer = false;
    p.ejecutor = fake(hecho);
    e.siguiente_accion = 6;
    comandos::run_actions_and_record(e, h, {0}, std::nullopt, std::nullopt, p);
    EXPECT_EQ(deshacibles(*e.acciones.lock()), c.esperado);
    EXPECT_EQ(deshacibles(lib::load_action_history(lib::join_path(e.carpeta_datos, "historial.json"))), c.esperado);
  }
}

}  // namespace
