// The power supplies as sysfs lists them (QUORVANE_SYSFS).
#include "win/energia.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "win/entorno.h"
#include "win/pruebas.h"

namespace {

namespace fs = std::filesystem;

class Sysfs : public ::testing::Test {
 protected:
  void SetUp() override {
    char p[] = "/tmp/quorvane-sysfs-XXXXXX";
    raiz_ = ::mkdtemp(p);
    win::SetEnvironmentVariableW("QUORVANE_SYSFS", raiz_);
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    fs::remove_all(raiz_);
  }
  fs::path carpeta() const { return fs::path(raiz_) / "class" / "power_supply"; }
  void fuente(const std::string& nombre, std::map<std::string, std::string> archivos) {
    fs::create_directories(carpeta() / nombre);
    for (const auto& [a, t] : archivos) std::ofstream(carpeta() / nombre / a) << t << "\n";
  }
  std::string raiz_;
};

TEST_F(Sysfs, FuentesDeEnergia) {
  struct Caso {
    const char* nombre;
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> fuentes;
    std::uint8_t ac, bandera, pct;
  };
  const Caso casos[] = {
      {"carpeta vacía", {}, 1, 128, 255},
      {"solo red", {{"AC", {{"type", "Mains"}, {"online", "1"}}}}, 1, 128, 255},
      {"batería cargando",
       {{"AC", {{"type", "Mains"}, {"online", "1"}}},
        {"BAT0", {{"type", "Battery"}, {"status", "Charging"}, {"capacity", "50"}, {"present", "1"}}}},
       1,
       8,
       50},
      {"batería descargando, alta",
       {{"ADP1", {{"type", "Mains"}, {"online", "0"}}},
        {"BAT0", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "80"}}}},
       0,
       1,
       80},
      {"batería baja sin cargador listado",
       {{"BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "20"}}}},
       0,
       2,
       20},
      {"crítica", {{"BAT1", {{"type", "Battery"}, {"status", "Discharging"}, {"capacity", "3"}}}}, 0, 4, 3},
      {"batería ausente", {{"BAT0", {{"type", "Battery"}, {"present", "0"}}}}, 1, 128, 255},
      {"batería de un ratón",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "40"}}}},
       1,
       128,
       255},
      {"capacidad ilegible", {{"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "mucho"}}}}, 1, 0, 255},
  };
  for (const auto& c : casos) {
    fs::remove_all(carpeta());
    fs::create_directories(carpeta());
    for (const auto& [n, a] : c.fuentes) fuente(n, a);
    win::SystemPowerStatus s{};
    ASSERT_TRUE(win::GetSystemPowerStatus(&s)) << c.nombre;
    EXPECT_EQ(s.ACLineStatus, c.ac) << c.nombre;
    EXPECT_EQ(s.BatteryFlag, c.bandera) << c.nombre;
    EXPECT_EQ(s.BatteryLifePercent, c.pct) << c.nombre;
  }
}

TEST_F(Sysfs, SinCarpetaNoHayBateriaYCarpetaIlegibleFalla) {
  win::SystemPowerStatus s{};
  ASSERT_TRUE(win::GetSystemPowerStatus(&s));
  EXPECT_EQ(s.BatteryFlag, 128);
  // A supply folder that cannot be listed (root reads any folder, so a file in its place).
  fs::create_directories(carpeta().parent_path());
  std::ofstream(carpeta()) << "x";
  EXPECT_FALSE(win::GetSystemPowerStatus(&s));
}

}  // namespace
