// On Windows a store file named by QUORVANE_REGISTRO takes the place of the
// system's registry (tests), and the system's stays untouched; reg.exe, the
// system's own tool, looks.
#include <gtest/gtest.h>

#include <string>

#include "comun/orden.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/registro.h"

namespace {

TEST(RegistroArchivoWin32, AStoreFileTakesThePlaceOfTheSystems) {
  const std::string id = std::to_string(win::GetCurrentProcessId());
  const std::string clave = "Software\\QuorvaneArchivo" + id;
  const std::string archivo = win::GetTempPathW() + "quorvane-registro-" + id + ".json";
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  EXPECT_EQ(win::registry_file(), "");  // the system's

  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", archivo);
  EXPECT_EQ(win::registry_file(), archivo);
  auto k = win::RegCreateKeyExW(win::kHkeyCurrentUser, clave, win::kKeyAllAccess);
  ASSERT_TRUE(k.ok()) << k.error();
  ASSERT_EQ(win::RegSetValueExW(*k, "v", win::kRegDword, win::reg_dword_bytes(3)), win::kErrorSuccess);
  EXPECT_TRUE(win::path_exists(archivo));
  EXPECT_NE(externo::codigo("reg query HKCU\\" + clave), 0);  // not in the system's

  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", std::nullopt);
  EXPECT_EQ(win::RegOpenKeyExW(win::kHkeyCurrentUser, clave, win::kKeyRead).error(), win::kErrorFileNotFound);
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", archivo);
  EXPECT_EQ(win::RegQueryValueExW(*k, "v")->datos, win::reg_dword_bytes(3));
  win::forget_environment_changes_for_test();
  win::DeleteFileW(archivo);
  win::DeleteFileW(archivo + ".lock");
}

}  // namespace
