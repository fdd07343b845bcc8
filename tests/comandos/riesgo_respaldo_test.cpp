// riesgo_perdida over the held result with Drive's list read for real, and
// respaldos_google_drive sharing a running walk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "comandos/pruebas.h"
#include "comandos/respaldo_drive.h"
#include "comandos/riesgo.h"
#include "win/unidad_de_prueba.h"
#include "comun/archivos_host.h"

namespace {

constexpr std::uint64_t GB = 1000000000;

comandos::HeldAnalysis arbol_de_d() {
  comandos::HeldAnalysis h;
  h.arbol = {{"D:\\", {1, 2}, 20 * GB, 20 * GB, 0, 0, escaneo::SIN_PADRE},
             {"Trabajo", {}, 12 * GB, 12 * GB, 0, 1700000001, 0},
             {"Fotos", {}, 8 * GB, 8 * GB, 0, 1700000002, 0}};
  h.raices = {0};
  return h;
}

TEST(RiesgoPerdida, WithoutAnAnalysisItSaysSoEveryTime) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  comandos::Estado e{"C:\\datos"};
  for (int i = 0; i < 2; ++i) {
    const auto r = comandos::riesgo_perdida(e);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "No hay un análisis hecho.");
  }
}

TEST(RiesgoPerdida, GoogleDriveBackupCountsAsACloudCopy) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  ::prueba::crear_carpeta(t.h("tmp").c_str());
  win::SetEnvironmentVariableW("TMPDIR", t.h("tmp"));
  const auto drive = t.h("home/.local/share/Google/DriveFS");
  ASSERT_EQ(0, ::system(("mkdir -p '" + drive + "' && sqlite3 '" + drive +
                         "/root_preference_sqlite.db' \"create table roots (root_path, last_seen_absolute_path);"
                         "insert into roots values ('d:\\trabajo', NULL);\"")
                            .c_str()));
  comandos::Estado e{"C:\\datos"};
  e.resultado.set(arbol_de_d());
  const auto r = comandos::riesgo_perdida(e);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor.dump(),
            R"({"carpetas":[{"ruta":"D:\\Trabajo","nombre":"Trabajo","raiz":"D:\\","bytes":12000000000,)"
            R"("local":12000000000,"copia":"nube","donde":"Google Drive","nuevo":1700000001},)"
            R"({"ruta":"D:\\Fotos","nombre":"Fotos","raiz":"D:\\","bytes":8000000000,"local":8000000000,)"
            R"("copia":"ninguna","donde":null,"nuevo":1700000002}],"analizados":["D:\\"]})");
}

TEST(RiesgoPerdida, ADamagedParentChainStillReleasesTheHeldResult) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  comandos::Estado e{"C:\\datos"};
  auto h = arbol_de_d();
  h.arbol[1].padre = 2;  // Trabajo and Fotos each other's parent
  h.arbol[2].padre = 1;
  h.arbol[0].hijos.push_back(99);  // and a child id outside the tree
  e.resultado.set(h);
  EXPECT_TRUE(comandos::riesgo_perdida(e).ok);
  // A second call and a plain read both get the lock.
  EXPECT_TRUE(comandos::riesgo_perdida(e).ok);
  EXPECT_TRUE(e.resultado.copy().has_value());
}

TEST(RespaldosGoogleDrive, ACallMadeDuringAWalkSharesItsAnswer) {
  std::atomic<bool> dentro{false}, soltar{false};
  std::atomic<int> medidas{0};
  nlohmann::ordered_json a, b;
  std::thread primero([&] {
    a = comandos::share_running_measure([&] {
      ++medidas;
      dentro = true;
      while (!soltar) std::this_thread::yield();
      return nlohmann::ordered_json{{"de", "primero"}};
    });
  });
  while (!dentro) std::this_thread::yield();
  std::thread segundo([&] {
    b = comandos::share_running_measure([&] {
      ++medidas;
      return nlohmann::ordered_json{{"de", "segundo"}};
    });
  });
  while (comandos::callers_sharing_for_test() == 0) std::this_thread::yield();
  soltar = true;
  primero.join();
  segundo.join();
  EXPECT_EQ(medidas.load(), 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a["de"], "primero");
  // Once done, the next call walks again.
  EXPECT_EQ(comandos::share_running_measure([] { return nlohmann::ordered_json(3); }), 3);
}

TEST(RespaldosGoogleDrive, WithoutGoogleDriveTheListIsEmpty) {
  prueba::UnidadDePrueba t;
  t.hogar_privado();
  comandos::Estado e{"C:\\datos"};
  const auto r = comandos::respaldos_google_drive(e);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor, nlohmann::ordered_json::array());
}

}  // namespace
