#include "win/energia.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"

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

TEST(Memoria, DesdeMeminfo) {
  win::MemoryStatusEx m{};
  ASSERT_TRUE(
      win::memory_status_from_meminfo("MemTotal:       16000000 kB\nMemFree:  100 kB\nMemAvailable:    4000000 kB\n"
                                      "SwapTotal: 1000 kB\nSwapFree: 500 kB\n",
                                      &m));
  EXPECT_EQ(m.ullTotalPhys, 16'384'000'000u);
  EXPECT_EQ(m.ullAvailPhys, 4'096'000'000u);
  EXPECT_EQ(m.dwMemoryLoad, 75u);
  // 1 - 1/3 = 66.67 % rounds to 67.
  ASSERT_TRUE(win::memory_status_from_meminfo("MemTotal: 3 kB\nMemAvailable: 1 kB\n", &m));
  EXPECT_EQ(m.dwMemoryLoad, 67u);
  EXPECT_FALSE(win::memory_status_from_meminfo("MemTotal: 3 kB\n", &m));
  EXPECT_FALSE(win::memory_status_from_meminfo("MemTotal: 0 kB\nMemAvailable: 0 kB\n", &m));
  EXPECT_FALSE(win::memory_status_from_meminfo("", &m));
  // The real file, and the length Windows insists on.
  win::MemoryStatusEx real{};
  EXPECT_FALSE(win::GlobalMemoryStatusEx(&real));
  real.dwLength = win::kMemoryStatusExLength;
  ASSERT_TRUE(win::GlobalMemoryStatusEx(&real));
  EXPECT_GT(real.ullTotalPhys, 0u);
  EXPECT_LE(real.ullAvailPhys, real.ullTotalPhys);
}

TEST(EsquemaDeEnergia, DesdeElRegistro) {
  char p[] = "/tmp/quorvane-energia-XXXXXX";
  const std::string carpeta = ::mkdtemp(p);
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", carpeta + "/registro.json");
  std::ofstream(carpeta + "/registro.json") << "{}";  // a store without the scheme (a fresh one has Balanced)
  EXPECT_EQ(win::PowerGetActiveScheme().error(), win::kErrorFileNotFound);
  win::Guid g{};
  EXPECT_EQ(win::PowerGetEffectiveOverlayScheme(&g), win::kErrorFileNotFound);

  auto k = win::RegCreateKeyExW(win::kHkeyLocalMachine, win::kPowerSchemesKey, win::kKeyAllAccess);
  ASSERT_TRUE(k);
  win::RegSetValueExW(*k, "ActivePowerScheme", win::kRegSz, win::reg_sz_bytes("381B4222-F694-41F0-9685-FF5BB260DF2E"));
  win::RegSetValueExW(*k, "ActiveOverlayAcPowerScheme", win::kRegSz,
                      win::reg_sz_bytes("00000000-0000-0000-0000-000000000000"));
  auto n = win::RegCreateKeyExW(*k, "381b4222-f694-41f0-9685-ff5bb260df2e", win::kKeyAllAccess);
  ASSERT_TRUE(n);
  win::RegSetValueExW(*n, "FriendlyName", win::kRegSz, win::reg_sz_bytes("Equilibrado ñ"));

  auto activo = win::PowerGetActiveScheme();
  ASSERT_TRUE(activo);
  EXPECT_EQ(win::guid_text(*activo), "381b4222-f694-41f0-9685-ff5bb260df2e");
  std::uint32_t tam = 0;
  ASSERT_EQ(win::PowerReadFriendlyName(*activo, nullptr, &tam), 0u);
  EXPECT_EQ(tam, 2u * 14);  // 13 UTF-16 units and the NUL
  std::vector<std::uint8_t> buf(tam);
  std::uint32_t corto = tam - 1;
  EXPECT_EQ(win::PowerReadFriendlyName(*activo, buf.data(), &corto), win::kErrorMoreData);
  ASSERT_EQ(win::PowerReadFriendlyName(*activo, buf.data(), &tam), 0u);
  EXPECT_EQ(buf[0], 'E');
  EXPECT_EQ(buf[24], 0xF1);  // ñ
  ASSERT_EQ(win::PowerGetEffectiveOverlayScheme(&g), 0u);
  EXPECT_EQ(win::guid_text(g), "00000000-0000-0000-0000-000000000000");

  win::RegSetValueExW(*k, "ActivePowerScheme", win::kRegSz, win::reg_sz_bytes("no es un guid"));
  EXPECT_FALSE(win::PowerGetActiveScheme());
  EXPECT_EQ(win::parse_guid("{8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c}").has_value(), true);
  EXPECT_FALSE(win::parse_guid("8c5e7fda-e8bf-4a96-9a85-a6e23a8c635g"));
  win::forget_environment_changes_for_test();
  std::filesystem::remove_all(carpeta);
}

}  // namespace
