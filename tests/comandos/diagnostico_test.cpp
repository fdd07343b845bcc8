// The slowness diagnosis run with stand-in gatherers (slow, failing,
// throwing, no threads), and the `diagnosticar_disco` and `es_portatil`
// commands through the real drive map and a sysfs root.
#include "comandos/diagnostico.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "comandos/pruebas.h"
#include "win/energia.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"
#include "win/unidad_de_prueba.h"
#include "comun/temporal.h"

namespace {

using namespace std::chrono_literals;
using comandos::DiagnosisGatherers;

salud::HealthReport informe(std::uint32_t n) {
  salud::HealthReport r;
  r.numero = n;
  r.estado = "bien";
  r.salud_pct = 100;
  return r;
}

salud::StorageEvent reinicio(std::uint32_t disco) {
  salud::StorageEvent e;
  e.origen = "stornvme";
  e.id = 129;
  e.disco = disco;
  return e;
}

DiagnosisGatherers quietos(std::chrono::milliseconds demora = 0ms) {
  DiagnosisGatherers g;
  g.volume_security = [demora](const std::string&) {
    std::this_thread::sleep_for(demora);
    return std::optional<salud::VolumeSecurity>(salud::VolumeSecurity{"0", true, {}, true});
  };
  g.storage_events = [demora] {
    std::this_thread::sleep_for(demora);
    return std::optional<std::vector<salud::StorageEvent>>(std::vector{reinicio(2)});
  };
  g.health_report = [demora](std::uint32_t n) {
    std::this_thread::sleep_for(demora);
    return std::optional<salud::HealthReport>(informe(n));
  };
  g.probe_link = [](std::uint32_t) {
    salud::DiskLinkInfo l;
    l.model = "Despues";
    return l;
  };
  g.system_status = [](diagnostico::DiagnosisInputs& in) { in.now = 1; };
  return g;
}

TEST(CorridaDiagnostico, LasTresConsultasVanEnParalelo) {
  const auto desde = std::chrono::steady_clock::now();
  const auto d = comandos::run_slowness_diagnosis("D:", 2, {}, {}, std::nullopt, std::nullopt, quietos(1000ms));
  const auto tardo = std::chrono::steady_clock::now() - desde;
  EXPECT_LT(tardo, 1500ms);
  EXPECT_GE(tardo, 1000ms);
  EXPECT_EQ(d.causa, "sin_prueba");
  EXPECT_EQ(d.modelo, "Despues");  // the before probe is empty: the one taken now
}

TEST(CorridaDiagnostico, PartesAusentesYSusResumenes) {
  auto g = quietos();
  auto in = comandos::gather_diagnosis_inputs("D:", 2, {}, {}, std::nullopt, std::nullopt, g);
  ASSERT_TRUE(in.health);
  ASSERT_TRUE(in.health->registro);  // events read: the 30-day summary is applied
  EXPECT_EQ(in.health->registro->reinicios, 1u);
  ASSERT_EQ(in.event_kinds.size(), 1u);
  EXPECT_EQ(in.event_kinds[0], salud::StorageEventKind::reset);

  g.storage_events = [] { return std::optional<std::vector<salud::StorageEvent>>(); };
  in = comandos::gather_diagnosis_inputs("D:", 2, {}, {}, std::nullopt, std::nullopt, g);
  ASSERT_TRUE(in.health);
  EXPECT_FALSE(in.health->registro) << "no event summary without the events";
  EXPECT_FALSE(in.storage_events);

  // Every gatherer throws: nothing is there, the report is still made.
  DiagnosisGatherers rotos;
  rotos.volume_security = [](const std::string&) -> std::optional<salud::VolumeSecurity> {
    throw std::runtime_error("x");
  };
  rotos.storage_events = []() -> std::optional<std::vector<salud::StorageEvent>> { throw std::bad_alloc(); };
  rotos.health_report = [](std::uint32_t) -> std::optional<salud::HealthReport> { throw 7; };
  rotos.probe_link = [](std::uint32_t) -> salud::DiskLinkInfo { throw std::runtime_error("y"); };
  rotos.system_status = [](diagnostico::DiagnosisInputs&) { throw std::runtime_error("z"); };
  in = comandos::gather_diagnosis_inputs("D:", 2, {}, {}, std::nullopt, std::nullopt, rotos);
  EXPECT_FALSE(in.health);
  EXPECT_FALSE(in.storage_events);
  EXPECT_EQ(in.volume_security, salud::VolumeSecurity{});
  const auto d = comandos::run_slowness_diagnosis("D:", 2, {}, {}, std::nullopt, std::nullopt, rotos);
  EXPECT_EQ(d.condiciones.front().codigo, "errores_recientes");
  EXPECT_EQ(d.condiciones.front().estado, "info");

  // Without a disk number there is no health thread and no second probe.
  bool llamado = false;
  g = quietos();
  g.health_report = [&llamado](std::uint32_t n) {
    llamado = true;
    return std::optional<salud::HealthReport>(informe(n));
  };
  in = comandos::gather_diagnosis_inputs("D:", std::nullopt, {}, {}, std::nullopt, std::nullopt, g);
  EXPECT_FALSE(llamado);
  EXPECT_FALSE(in.health);
  EXPECT_EQ(in.link_now, salud::DiskLinkInfo{});
}

TEST(CorridaDiagnostico, SinHilosSeJuntaEnElHiloQueLlama) {
  comandos::fail_gathering_threads_for_test(true);
  const auto yo = std::this_thread::get_id();
  std::thread::id donde;
  auto g = quietos();
  g.volume_security = [&donde](const std::string&) {
    donde = std::this_thread::get_id();
    return std::optional<salud::VolumeSecurity>(salud::VolumeSecurity{"3", std::nullopt, {}, std::nullopt});
  };
  const auto in = comandos::gather_diagnosis_inputs("D:", 2, {}, {}, std::nullopt, std::nullopt, g);
  comandos::fail_gathering_threads_for_test(false);
  EXPECT_EQ(donde, yo);
  EXPECT_EQ(in.volume_security.bl, "3");
  EXPECT_TRUE(in.health);
  EXPECT_TRUE(in.storage_events);
}

TEST(CorridaDiagnostico, UnidadDeSistemaComparadaByteAByte) {
  auto g = quietos();
  win::SetEnvironmentVariableW("SystemDrive", "c:");
  auto in = comandos::gather_diagnosis_inputs("C:", std::nullopt, {}, {}, std::nullopt, std::nullopt, g);
  win::SetEnvironmentVariableW("SystemDrive", "C:");
  auto en = comandos::gather_diagnosis_inputs("C:", std::nullopt, {}, {}, std::nullopt, std::nullopt, g);
  win::forget_environment_changes_for_test();
  // plataforma::system_drive upper-cases the variable, so both are the system drive.
  EXPECT_EQ(in.is_system_drive, en.is_system_drive);
  EXPECT_TRUE(en.is_system_drive);
}

TEST(DiagnosticarDisco, LetrasMalasYUnidadesQueNoSirven) {
  prueba::UnidadDePrueba t('T');
  comandos::DiagnoseDiskOptions o;
  o.espera = 0ms;
  o.recolectores = quietos();
  const std::pair<const char*, const char*> casos[] = {
      {"9", "Letra de unidad inválida: 9"},
      {"", "Letra de unidad inválida: "},
      {"Q", "No se puede usar la unidad Q:."},
      {"q:\\", "No se puede usar la unidad Q:."},
  };
  for (const auto& [letra, error] : casos) {
    const auto r = comandos::diagnosticar_disco(letra, o);
    EXPECT_FALSE(r.ok) << letra;
    EXPECT_EQ(r.error, error);
  }
  for (const char* letra : {"t:\\", "T:", "T", " t"}) {
    const auto r = comandos::diagnosticar_disco(letra, o);
    ASSERT_TRUE(r.ok) << letra << ": " << r.error;
    EXPECT_EQ(r.valor["letra"], "T:");
    EXPECT_EQ(r.valor.size(), 16u);
  }
}

TEST(DiagnosticarDisco, TresSegundosDeMuestras) {
  prueba::UnidadDePrueba t('T');
  comandos::DiagnoseDiskOptions o;
  o.recolectores = quietos();
  const auto desde = std::chrono::steady_clock::now();
  const auto r = comandos::diagnosticar_disco("T", o);
  EXPECT_GE(std::chrono::steady_clock::now() - desde, 3100ms);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(r.valor["con_prueba"].get<bool>());
  EXPECT_EQ(r.valor["causa"], "sin_prueba");
  const auto& m = r.valor["muestras"];
  ASSERT_GE(m.size(), 5u);
  EXPECT_GE(m.back()["t"].get<double>(), 2.9);
  for (const auto& s : m) EXPECT_EQ(s["fase"], "antes");
}

TEST(EnergiaDelDiagnostico, NombreDelPlanPorTamano) {
  const std::string carpeta = ::prueba::carpeta_temporal("quorvane-plan");
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", carpeta + "/registro.json");
  win::SetEnvironmentVariableW("QUORVANE_SYSFS", carpeta);  // no supply folder: no battery
  auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, win::kPowerSchemesKey, win::kKeyAllAccess);
  ASSERT_TRUE(k);
  win::RegSetValueExW(*k, "ActivePowerScheme", win::kRegSz, win::reg_sz_bytes("a1841308-3541-4fab-bc81-f71556f20b4a"));
  auto n = win::RegCreateKeyExW(*k, "a1841308-3541-4fab-bc81-f71556f20b4a", win::kKeyAllAccess);
  ASSERT_TRUE(n);
  // 2,046 characters and the NUL: 4,094 bytes, accepted; one more is 4,096, refused.
  const std::pair<std::size_t, bool> casos[] = {{2046, true}, {2047, false}, {3, true}};
  for (const auto& [largo, leido] : casos) {
    win::RegSetValueExW(*n, "FriendlyName", win::kRegSz, win::reg_sz_bytes(std::string(largo, 'a')));
    diagnostico::DiagnosisInputs in;
    comandos::read_power_and_memory(in);
    ASSERT_TRUE(in.power_scheme) << largo;
    EXPECT_EQ(in.power_scheme->guid, "a1841308-3541-4fab-bc81-f71556f20b4a");
    EXPECT_EQ(in.power_scheme->name, leido ? std::string(largo, 'a') : "") << largo;
    EXPECT_FALSE(in.overlay_scheme);
    EXPECT_TRUE(in.power_status.known);
    EXPECT_EQ(in.power_status.battery_flag, 128);
    ASSERT_TRUE(in.memory);
    EXPECT_GT(in.memory->total_bytes, 0u);
  }
  win::forget_environment_changes_for_test();
  std::filesystem::remove_all(carpeta);
}

class Portatil : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz_ = ::prueba::carpeta_temporal("quorvane-portatil");
    win::SetEnvironmentVariableW("QUORVANE_SYSFS", raiz_);
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    std::filesystem::remove_all(raiz_);
  }
  std::filesystem::path carpeta() const { return std::filesystem::path(raiz_) / "class" / "power_supply"; }
  void fuente(const std::string& n, const std::string& tipo, const std::string& extra, const std::string& valor) {
    std::filesystem::create_directories(carpeta() / n);
    std::ofstream(carpeta() / n / "type") << tipo << "\n";
    std::ofstream(carpeta() / n / extra) << valor << "\n";
  }
  std::string raiz_;
};

TEST_F(Portatil, SegunLasFuentesDeEnergia) {
  EXPECT_FALSE(comandos::es_portatil()) << "no supply folder";
  fuente("AC", "Mains", "online", "1");
  EXPECT_FALSE(comandos::es_portatil()) << "mains only";
  fuente("BAT0", "Battery", "status", "Charging");
  EXPECT_TRUE(comandos::es_portatil()) << "a charging battery";
  // A supply folder that cannot be listed (root reads any folder, so a file in its place).
  std::filesystem::remove_all(carpeta());
  std::ofstream(carpeta()) << "x";
  EXPECT_FALSE(comandos::es_portatil()) << "an unreadable folder";
}

}  // namespace
