// Memory figures from meminfo's text and the real call, and the power
// schemes from the registry store, the same on both systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "comun/temporal.h"
#include "win/energia.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"

namespace {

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
  const std::filesystem::path carpeta = prueba::carpeta_temporal("quorvane-energia");
  const std::string almacen = (carpeta / "registro.json").string();
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", almacen);
  std::ofstream(almacen) << "{}";  // a store without the scheme (a fresh one has Balanced)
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
