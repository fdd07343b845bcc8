// The own-rules context of the windowed process.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comandos/estado.h"
#include "comandos/reglas_propias.h"
#include "fixtures/carpeta_temporal.h"
#include "lib/ajustes.h"
#include "win/entorno.h"

namespace {

// While the machine policy forces look-only mode, an own-rule change saves the
// lists but keeps the user's own stored look-only value in the file; the
// policy's value still counts for everything that reads the settings.
TEST(PropiasBajoPolitica, GuardaLaListaSinElSoloMirarForzado) {
  prueba::CarpetaTemporal datos;
  prueba::CarpetaTemporal programas;
  programas.carpeta("Quorvane");
  programas.escribir("Quorvane\\politica.json", R"({"solo_mirar": true})");
  datos.carpeta("Proyectos");
  win::SetEnvironmentVariableW("ProgramData", programas.ruta());
  ASSERT_EQ(lib::save_settings_file(datos.ruta(), lib::default_settings()), win::kErrorSuccess);

  comandos::Estado estado(datos.ruta());
  *estado.ajustes.lock() = lib::load_settings_and_policy(datos.ruta());
  ASSERT_TRUE(estado.ajustes.copy().solo_mirar);
  auto c = comandos::own_rules_context(estado);
  ASSERT_FALSE(reglas::ignorar_carpeta(c, datos.en("Proyectos"), true).fallida());

  const lib::Ajustes archivo = lib::load_settings_file(datos.ruta());
  EXPECT_FALSE(archivo.solo_mirar);
  EXPECT_EQ(archivo.ignorar, std::vector<std::string>{datos.en("Proyectos")});
  EXPECT_TRUE(lib::load_settings_and_policy(datos.ruta()).solo_mirar);
  win::SetEnvironmentVariableW("ProgramData", std::nullopt);
}

}  // namespace
