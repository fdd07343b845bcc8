#include "salud/historial_salud.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "idioma/idioma.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/unidad_de_prueba.h"
#include "comun/barrido.h"

namespace {

using nlohmann::json;
using salud::FotoSalud;
using salud::HealthReport;

constexpr std::int64_t T0 = 1765843200;  // 2025-12-16T00:00:00Z

class Historial : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    poner_reloj(T0);
  }
  void TearDown() override {
    win::set_wall_clock_for_test({});
    win::pruebas::limpiar_fallos();
    idioma::set_language("es");
  }
  void poner_reloj(std::int64_t s) {
    ahora_ = s;
    win::set_wall_clock_for_test([this] { return win::Reloj::time_point(std::chrono::seconds(ahora_.load())); });
  }
  std::string carpeta() const { return u_.w("datos"); }
  std::string archivo() const { return u_.leer("datos/salud.json"); }
  json en_json() const { return json::parse(archivo()); }
  static HealthReport informe(const std::string& serie, std::uint64_t pendientes = 0,
                              std::optional<std::uint8_t> pct = 92) {
    HealthReport r;
    r.serie = serie;
    r.modelo = "Modelo " + serie;
    r.sectores_pendientes = pendientes;
    r.salud_pct = pct;
    return r;
  }
  salud::HealthComparison actualizar(const HealthReport& r) { return salud::update_health_history(carpeta(), r); }

  prueba::UnidadDePrueba u_;
  std::atomic<std::int64_t> ahora_{T0};
};

TEST_F(Historial, WhenASnapshotIsDueAndWhatItReports) {
  // A report without a serial does no file work at all.
  auto c = actualizar(informe(""));
  EXPECT_EQ(c.anterior, std::nullopt);
  EXPECT_TRUE(c.empeoro.empty());
  EXPECT_FALSE(std::filesystem::exists(u_.h("datos")));

  c = actualizar(informe("S1"));
  EXPECT_EQ(c.anterior, std::nullopt);
  EXPECT_TRUE(c.empeoro.empty());
  ASSERT_EQ(en_json().size(), 1u);
  EXPECT_EQ(en_json()[0]["fecha"], T0);
  const std::string primero = archivo();

  struct Paso {
    std::int64_t reloj;
    std::uint64_t pendientes;
    std::optional<std::uint64_t> anterior;
    std::vector<std::string> empeoro;
    std::size_t fotos;
  };
  const Paso pasos[] = {
      {T0 + 600, 0, T0, {}, 1},
      {T0 + 21599, 0, T0, {}, 1},
      {T0 + 21600, 0, T0, {}, 2},
      {T0 + 21660, 3, T0 + 21600, {"Sectores pendientes: 0 → 3"}, 3},  // a rise is stored at once
      {T0 + 21670, 3, T0 + 21660, {}, 3},                              // and not reported twice
      {T0 - 86400, 3, T0 + 21660, {}, 3},                              // a clock set back: age 0
  };
  for (const auto& p : pasos) {
    poner_reloj(p.reloj);
    c = actualizar(informe("S1", p.pendientes));
    EXPECT_EQ(c.anterior, p.anterior) << p.reloj - T0;
    EXPECT_EQ(c.empeoro, p.empeoro) << p.reloj - T0;
    EXPECT_EQ(en_json().size(), p.fotos) << p.reloj - T0;
    if (p.reloj == T0 + 600) {
      EXPECT_EQ(archivo(), primero);
    }
  }
  // The file's form: two-space pretty JSON, keys in record order.
  const std::string esperado = "[\n  {\n    \"fecha\": " + std::to_string(T0) +
                               ",\n    \"serie\": \"S1\",\n    \"modelo\": \"Modelo S1\",\n    \"reasignados\": 0,\n"
                               "    \"pendientes\": 0,\n    \"incorregibles\": 0,\n    \"errores_medio\": 0,\n"
                               "    \"reserva\": null,\n    \"desgaste\": null,\n    \"salud_pct\": 92,\n"
                               "    \"escritos\": null\n  },\n";
  EXPECT_EQ(archivo().substr(0, esperado.size()), esperado);
}

TEST_F(Historial, WorseningTextsInBothLanguages) {
  auto foto = [](std::uint64_t re, std::uint64_t pe, std::uint64_t in, std::uint64_t me,
                 std::optional<std::uint8_t> pct) {
    FotoSalud f;
    f.reasignados = re;
    f.pendientes = pe;
    f.incorregibles = in;
    f.errores_medio = me;
    f.salud_pct = pct;
    return f;
  };
  struct Caso {
    FotoSalud p, n;
    std::vector<std::string> es, en;
  };
  const Caso casos[] = {
      {foto(0, 0, 0, 0, 92), foto(0, 3, 0, 0, 92), {"Sectores pendientes: 0 → 3"}, {"Pending sectors: 0 → 3"}},
      {foto(0, 0, 0, 0, 92), foto(0, 0, 0, 0, 85), {"Salud: 92 % → 85 %"}, {"Health: 92 % → 85 %"}},
      {foto(0, 0, 0, 0, 90), foto(0, 0, 0, 0, 85), {"Salud: 90 % → 85 %"}, {"Health: 90 % → 85 %"}},
      {foto(0, 0, 0, 0, 90), foto(0, 0, 0, 0, 86), {}, {}},
      {foto(0, 0, 0, 0, std::nullopt), foto(0, 0, 0, 0, 10), {}, {}},
      {foto(0, 0, 0, 0, 90), foto(0, 0, 0, 0, std::nullopt), {}, {}},
      {foto(9, 9, 9, 9, 50), foto(1, 1, 1, 1, 60), {}, {}},
      {foto(0, 0, 0, 0, 100),
       foto(1, 2, 3, 12345678, 0),
       {"Sectores reasignados: 0 → 1", "Sectores pendientes: 0 → 2", "Sectores incorregibles: 0 → 3",
        "Errores de medio: 0 → 12345678", "Salud: 100 % → 0 %"},
       {"Reallocated sectors: 0 → 1", "Pending sectors: 0 → 2", "Uncorrectable sectors: 0 → 3",
        "Media errors: 0 → 12345678", "Health: 100 % → 0 %"}},
  };
  for (const auto& c : casos) {
    idioma::set_language("es");
    EXPECT_EQ(salud::compare_health_snapshots(c.p, c.n), c.es);
    idioma::set_language("en");
    EXPECT_EQ(salud::compare_health_snapshots(c.p, c.n), c.en);
  }
}

TEST_F(Historial, TwoHundredPerSerialOthersUntouched) {
  std::vector<FotoSalud> fotos;
  for (int i = 0; i < 200; ++i) {
    FotoSalud f;
    f.fecha = std::uint64_t(T0 - 100000 + i);
    f.serie = "A";
    fotos.push_back(f);
    if (i % 50 == 0) {
      f.serie = "B";
      fotos.push_back(f);
    }
  }
  std::filesystem::create_directories(u_.h("datos"));
  u_.escribir("datos/salud.json", salud::format_health_snapshots(fotos));
  actualizar(informe("A"));
  const auto leidas = salud::read_health_snapshots(carpeta() + "\\salud.json");
  std::size_t a = 0, b = 0;
  for (const auto& f : leidas) (f.serie == "A" ? a : b)++;
  EXPECT_EQ(a, 200u);
  EXPECT_EQ(b, 4u);
  // The oldest A went; B's first, older than it, stayed where it was.
  EXPECT_EQ(leidas[0].serie, "B");
  EXPECT_EQ(leidas[1].fecha, std::uint64_t(T0 - 100000 + 1));
  EXPECT_EQ(leidas.back().fecha, std::uint64_t(T0));

  // Two disks with one serial share one history: a stable answer, not a crash.
  auto otro = informe("A", 5);
  EXPECT_EQ(actualizar(otro).empeoro, std::vector<std::string>{"Sectores pendientes: 0 → 5"});
  EXPECT_TRUE(actualizar(informe("A", 5)).empeoro.empty());
}

TEST_F(Historial, DamagedFilesAreKeptAsideNeverOverwritten) {
  const char* casos[] = {
      "",
      "{\"fecha\": 1}",
      "[] y más",
      "[{\"serie\": \"S1\", \"pendientes\": -3}]",
      "[{\"serie\": \"S1\", \"salud_pct\": 256}]",
      "[{\"serie\": 7}]",
      "[1]",
  };
  for (const char* texto : casos) {
    std::filesystem::remove_all(u_.h("datos"));
    std::filesystem::create_directories(u_.h("datos"));
    u_.escribir("datos/salud.json", texto);
    EXPECT_TRUE(salud::read_health_snapshots(carpeta() + "\\salud.json").empty()) << texto;
    EXPECT_EQ(u_.leer("datos/salud.json"), texto) << "reading alone changes nothing";
    const auto c = actualizar(informe("S1"));
    EXPECT_EQ(c.anterior, std::nullopt) << texto;
    EXPECT_EQ(u_.leer("datos/salud.bak-" + std::to_string(T0)), texto) << texto;
    EXPECT_EQ(en_json().size(), 1u) << texto;
  }
  // A snapshot with unknown keys and missing ones is read, not refused.
  u_.escribir("datos/salud.json", R"( [{"serie": "S9", "otra": [1, 2], "reserva": null}] )");
  const auto l = salud::read_health_snapshots(carpeta() + "\\salud.json");
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0].serie, "S9");
  EXPECT_EQ(l[0].fecha, 0u);
  EXPECT_EQ(l[0].salud_pct, std::nullopt);

  // Unreadable and impossible to move aside: nothing is written over it.
  std::filesystem::remove_all(u_.h("datos"));
  std::filesystem::create_directories(u_.h("datos"));
  u_.escribir("datos/salud.json", "{roto");
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 1, win::kErrorAccessDenied, true);
  EXPECT_EQ(actualizar(informe("S1", 4)).anterior, std::nullopt);
  win::pruebas::limpiar_fallos();
  EXPECT_EQ(u_.leer("datos/salud.json"), "{roto");
}

TEST_F(Historial, AFailureAtAnyStepLeavesTheOldOrTheNewFile) {
  using win::pruebas::Operacion;
  std::filesystem::create_directories(u_.h("datos"));
  actualizar(informe("S1"));
  const std::string viejo = archivo();
  poner_reloj(T0 + 60);
  const auto contar = [&] {
    u_.escribir("datos/salud.json", viejo);
    win::pruebas::limpiar_fallos();
    actualizar(informe("S1", 7));
    std::map<Operacion, std::uint64_t> n;
    for (auto op : {Operacion::abrir, Operacion::escribir, Operacion::vaciar, Operacion::renombrar})
      n[op] = win::pruebas::llamadas(op);
    return n;
  };
  const auto llamadas = contar();
  const std::string nuevo = archivo();
  ASSERT_NE(nuevo, viejo);
  for (const auto& [op, total] : llamadas) {
    EXPECT_GT(total, 0u) << int(op);
    for (const std::uint64_t n : prueba::puntos_de_barrido(1, total)) {
      u_.escribir("datos/salud.json", viejo);
      win::pruebas::limpiar_fallos();
      // From this call on the process is as good as dead.
      win::pruebas::fallar_en(op, n, win::kErrorWriteFault, true);
      actualizar(informe("S1", 7));
      win::pruebas::limpiar_fallos();
      // salud.json is whole, old or new; or, when it could not be read, the
      // old one was put aside whole. No temporary file is left behind.
      const std::string queda = archivo();
      bool apartado = false;
      for (const auto& e : std::filesystem::directory_iterator(u_.h("datos"))) {
        const std::string nombre = e.path().filename().string();
        EXPECT_EQ(nombre.find(".tmp"), std::string::npos) << nombre;
        if (nombre.starts_with("salud.bak-")) {
          apartado = apartado || u_.leer("datos/" + nombre) == viejo;
          std::filesystem::remove(e.path());
        }
      }
      EXPECT_TRUE(queda == viejo || queda == nuevo || apartado) << int(op) << " " << n;
    }
  }
}

// One of the two processes of ThreadsAndProcessesLoseNoSnapshot.
TEST(HistorialProcesos, Hijo) {
  const auto carpeta = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_SALUD");
  const auto p = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_PROCESO");
  const auto veces = win::GetEnvironmentVariableW("QUORVANE_PRUEBA_VECES");
  if (!carpeta || !p || !veces) GTEST_SKIP() << "only as a child of ThreadsAndProcessesLoseNoSnapshot";
  win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(T0)); });
  for (int i = 0; i < std::stoi(*veces); ++i) {
    HealthReport r;
    r.serie = "P" + *p + "-" + std::to_string(i);
    r.modelo = "Modelo " + r.serie;
    r.salud_pct = 92;
    salud::update_health_history(*carpeta, r);
  }
  win::set_wall_clock_for_test({});
}

TEST_F(Historial, ThreadsAndProcessesLoseNoSnapshot) {
  // Eight disks at once in this process.
  std::vector<std::thread> hilos;
  for (int d = 0; d < 8; ++d)
    hilos.emplace_back([this, d] {
      for (std::uint64_t i = 1; i <= 15; ++i) actualizar(informe("H" + std::to_string(d), i));
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(en_json().size(), 8u * 15u);

  // Two processes, each with its own disks, through salud.lock.
  std::filesystem::remove(u_.h("datos/salud.json"));
  // Each update rewrites the whole file: the everyday run races fewer of them.
  const int kVeces = prueba::barrido_completo() ? 500 : 150;
  auto exe = win::executable_path();
  ASSERT_TRUE(exe);
  std::vector<win::Proceso> hijos;
  for (int p = 0; p < 2; ++p) {
    win::InicioProceso inicio;
    inicio.programa = *exe;
    inicio.argumentos = {"--gtest_filter=HistorialProcesos.Hijo"};
    inicio.salida = win::Manejador::nulo;
    inicio.entorno = {{"QUORVANE_PRUEBA_SALUD", carpeta()},
                      {"QUORVANE_PRUEBA_PROCESO", std::to_string(p)},
                      {"QUORVANE_PRUEBA_VECES", std::to_string(kVeces)},
                      {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (auto mapa = win::GetEnvironmentVariableW("QUORVANE_UNIDADES"))
      inicio.entorno.emplace_back("QUORVANE_UNIDADES", *mapa);
    auto h = win::Proceso::CreateProcessW(inicio);
    ASSERT_TRUE(h) << h.error();
    hijos.push_back(std::move(*h));
  }
  for (auto& h : hijos) {
    EXPECT_EQ(h.WaitForSingleObject(), win::kWaitObject0);
    EXPECT_EQ(h.GetExitCodeProcess().valor_o(99), 0u);
  }
  std::set<std::string> series;
  for (const auto& f : en_json()) series.insert(f["serie"].get<std::string>());
  EXPECT_EQ(series.size(), 2u * kVeces);
  EXPECT_EQ(en_json().size(), 2u * kVeces);
}

}  // namespace
