// The power manager itself where the registry is the system's: the active
// scheme is the one the system records in its registry, and its name reads
// back whole.
#include <gtest/gtest.h>

#include <vector>

#include "comun/temporal.h"
#include "win/energia.h"
#include "win/interno_win32.h"
#include "win/registro.h"

namespace {

TEST(EnergiaWin32, ElEsquemaActivoEsElQueGuardaElSistema) {
  prueba::quitar_variable("QUORVANE_REGISTRO");
  ASSERT_TRUE(win::registry_file().empty());
  wchar_t guardado[64] = {};
  ::DWORD tam = sizeof guardado;
  const bool hay = ::RegGetValueW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes",
                                  L"ActivePowerScheme", RRF_RT_REG_SZ, nullptr, guardado, &tam) == ERROR_SUCCESS;
  auto activo = win::PowerGetActiveScheme();
  if (!hay)
    GTEST_SKIP() << "this system records no active power scheme (PowerGetActiveScheme: "
                 << (activo ? win::guid_text(*activo) : "error " + std::to_string(activo.error())) << ")";
  ASSERT_TRUE(activo) << activo.error();
  const auto esperado = win::parse_guid(win::w32::utf8(guardado));
  ASSERT_TRUE(esperado);
  EXPECT_EQ(*activo, *esperado);
  std::uint32_t largo = 0;
  ASSERT_EQ(win::PowerReadFriendlyName(*activo, nullptr, &largo), win::kErrorSuccess);
  ASSERT_GE(largo, 2u);
  std::vector<std::uint8_t> nombre(largo);
  std::uint32_t corto = largo - 1;
  EXPECT_EQ(win::PowerReadFriendlyName(*activo, nombre.data(), &corto), win::kErrorMoreData);
  ASSERT_EQ(win::PowerReadFriendlyName(*activo, nombre.data(), &largo), win::kErrorSuccess);
  EXPECT_EQ(nombre[largo - 1], 0);
  EXPECT_EQ(nombre[largo - 2], 0);
}

}  // namespace
