// The journal as the windowed process updates it: its in-memory list and
// counter held by Estado, the file beside them.
#include <gtest/gtest.h>

#include "comandos/estado.h"
#include "fixtures/acciones.h"
#include "fixtures/carpeta_temporal.h"
#include "lib/historial.h"
#include "win/entorno.h"
#include "win/pruebas.h"

namespace {

using lib::Accion;
using lib::ItemAccion;

using prueba::entrada;
using prueba::ids_y_fechas;

class HistorialArchivo : public ::testing::Test {
 protected:
  void TearDown() override { win::pruebas::limpiar_fallos(); }
  prueba::CarpetaTemporal carpeta;
};

TEST_F(HistorialArchivo, UpdateSavesMergesAndRaisesTheCounter) {
  comandos::Estado estado(carpeta.en("datos"));  // the folder does not exist yet
  estado.set_journal({});
  EXPECT_EQ(estado.take_action_id(), 1u);
  auto guardada = comandos::update_action_journal(estado, entrada(1, 100));
  EXPECT_EQ(guardada.id, 1u);
  EXPECT_EQ(lib::load_action_history(lib::join_path(estado.carpeta_datos, "historial.json")),
            std::vector<Accion>{guardada});

  // Another process added an entry with the id this one is about to use.
  auto ruta = lib::join_path(estado.carpeta_datos, "historial.json");
  ASSERT_EQ(lib::save_action_history(ruta, {entrada(2, 150, "programado"), entrada(1, 100)}), win::kErrorSuccess);
  guardada = comandos::update_action_journal(estado, entrada(estado.take_action_id(), 200));
  EXPECT_EQ(guardada.id, 3u);
  EXPECT_EQ(estado.siguiente_accion.load(), 4u);
  auto en_archivo = lib::load_action_history(ruta);
  EXPECT_EQ(ids_y_fechas(en_archivo),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{3, 200}, {2, 150}, {1, 100}}));
  EXPECT_EQ(*estado.acciones.lock(), en_archivo);
  EXPECT_EQ(carpeta.nombres().size(), 1u);
}

TEST_F(HistorialArchivo, ADamagedFileIsKeptAsideAndAFreshOneStarted) {
  const std::string roto = R"([{"id": 1, "id": 1}])";
  carpeta.escribir("historial.json", roto);
  auto carga = lib::load_action_history_ex(carpeta.en("historial.json"));
  EXPECT_EQ(carga.estado, lib::LecturaHistorial::apartado);
  carpeta.escribir("historial.json", roto);  // damaged again within the same second

  comandos::Estado estado(carpeta.ruta());
  estado.set_journal({entrada(1, 50)});
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", "1");
  testing::internal::CaptureStderr();
  comandos::update_action_journal(estado, entrada(2, 60));
  auto traza = testing::internal::GetCapturedStderr();
  win::SetEnvironmentVariableW("QUORVANE_TRAZA", std::nullopt);
  EXPECT_EQ(traza.rfind("[quorvane] historial: ", 0), 0u) << traza;
  EXPECT_NE(traza.find("historial.bak-"), std::string::npos) << traza;
  auto apartados = carpeta.nombres("historial.bak-");
  ASSERT_EQ(apartados.size(), 2u);  // the earlier copy was not replaced
  for (const auto& n : apartados) EXPECT_EQ(carpeta.leer(n), roto);
  EXPECT_EQ(ids_y_fechas(lib::load_action_history(carpeta.en("historial.json"))),
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 60}, {1, 50}}));
}

TEST_F(HistorialArchivo, AFileThatCannotBeSetAsideIsNotOverwritten) {
  carpeta.escribir("historial.json", "[{");
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 1, win::kErrorAccessDenied);
  comandos::Estado estado(carpeta.ruta());
  auto guardada = comandos::update_action_journal(estado, entrada(1, 60));
  EXPECT_EQ(carpeta.leer("historial.json"), "[{");
  EXPECT_EQ(*estado.acciones.lock(), std::vector<Accion>{guardada});  // kept in memory
}

}  // namespace
