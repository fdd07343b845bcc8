/*
 * Checks how the data folder is chosen: beside the executable in portable mode, otherwise per
 * user, otherwise under the temporary folder. The library remembers part of this decision, so the
 * tests reset it whenever they change the environment it is based on.
 */
#include "lib/carpeta_datos.h"

#include <gtest/gtest.h>

#include "fixtures/carpeta_temporal.h"
#include "lib/pruebas.h"
#include "win/entorno.h"

namespace {

// The marker must lead to a file; its content does not matter. A folder of that name, a dangling
// link, or a store copy turns portable mode off.
TEST(CarpetaDatos, TheMarkerBesideTheExecutableDecidesPortableMode) {
  struct Caso {
    const char* nombre;
    std::function<void(const prueba::CarpetaTemporal&)> preparar;
    bool tienda;
    bool portable;
  };
  const std::vector<Caso> casos = {
      {"marker file", [](auto& c) { c.escribir("quorvane-portable", "x"); }, false, true},
      {"empty marker", [](auto& c) { c.escribir("quorvane-portable", ""); }, false, true},
      {"no marker", [](auto& c) { ASSERT_EQ(win::CreateDirectoryW(c.en("Quorvane-datos")), win::kErrorSuccess); },
       false, false},
      {"marker is a folder",
       [](auto& c) { ASSERT_EQ(win::CreateDirectoryW(c.en("quorvane-portable")), win::kErrorSuccess); }, false, false},
      {"link to a file",
       [](auto& c) {
         c.escribir("otro", "");
         ASSERT_EQ(win::CreateSymbolicLinkW(c.en("quorvane-portable"), c.en("otro")), win::kErrorSuccess);
       },
       false, true},
      {"dangling link",
       [](auto& c) {
         ASSERT_EQ(win::CreateSymbolicLinkW(c.en("quorvane-portable"), c.en("no-existe")), win::kErrorSuccess);
       },
       false, false},
      {"store copy with marker", [](auto& c) { c.escribir("quorvane-portable", ""); }, true, false},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    prueba::CarpetaTemporal junto;
    c.preparar(junto);
    // This executable is never created: the decision needs just its path, to know which folder to
    // look in.
    auto exe = junto.en("quorvane.exe");
    auto r = lib::decide_portable_folder(exe, c.tienda);
    if (c.portable) {
      EXPECT_EQ(r, junto.en("Quorvane-datos"));
    } else {
      EXPECT_EQ(r, std::nullopt);
    }
  }
  // Without a full path to the executable there is no folder to look in, so the answer is not
  // portable.
  EXPECT_EQ(lib::decide_portable_folder(std::nullopt, false), std::nullopt);
  EXPECT_EQ(lib::decide_portable_folder("quorvane.exe", false), std::nullopt);
}

TEST(CarpetaDatos, PerUserFolderThenTemporaryAndNothingIsCreated) {
  prueba::CarpetaTemporal c;
  // Forgets what an earlier test in this process may have decided.
  lib::reset_data_folder_for_test();
  ASSERT_EQ(lib::portable_data_folder(), std::nullopt);  // no marker beside the test binary
  win::SetEnvironmentVariableW("APPDATA", c.en("Roaming"));
  EXPECT_EQ(lib::data_dir(), c.en("Roaming") + "\\com.quorvane.app");
  win::SetEnvironmentVariableW("APPDATA", std::nullopt);
  win::SetEnvironmentVariableW("TEMP", c.ruta());
  // The fallback under TEMP uses the folder name "quorvane", not the per-user one.
  EXPECT_EQ(lib::data_dir(), c.en("quorvane"));
  win::SetEnvironmentVariableW("TEMP", std::nullopt);
  // Asking for the folder must not create it, in either place.
  EXPECT_TRUE(c.nombres().empty());

  // The Store identity is decided once, at first use.
  win::SetEnvironmentVariableW("QUORVANE_PAQUETE", "Quorvane_8wekyb3d8bbwe");
  lib::reset_data_folder_for_test();
  EXPECT_EQ(lib::store_package_identity(), "Quorvane_8wekyb3d8bbwe");
  win::SetEnvironmentVariableW("QUORVANE_PAQUETE", std::nullopt);
  // The variable is gone but the answer stays the same until the reset below.
  EXPECT_EQ(lib::store_package_identity(), "Quorvane_8wekyb3d8bbwe");
  lib::reset_data_folder_for_test();
  EXPECT_EQ(lib::store_package_identity(), std::nullopt);
}

TEST(CarpetaDatos, JoinPuttingOneBackslash) {
  EXPECT_EQ(lib::join_path("C:\\", "a"), "C:\\a");
  EXPECT_EQ(lib::join_path("C:\\x", "a"), "C:\\x\\a");
  EXPECT_EQ(lib::join_path("", "a"), "a");
}

}  // namespace
