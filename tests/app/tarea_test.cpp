// The scheduled task through the stand-in schtasks.exe: what it was called
// with, what is left in the temporary folder, what a refusal or a hang gives.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "app/tarea.h"
#include "mundo.h"

using namespace app;
namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

struct Tarea : prueba::Mundo {
  lib::Ajustes ajustes(const char* programado, const char* hora = "07:30") {
    lib::Ajustes a;
    a.programado = programado;
    a.hora = hora;
    return a;
  }
  bool temporal_vacio() const { return fs::is_empty(raiz / "temp"); }
};

}  // namespace

TEST_F(Tarea, AltaConLaDefinicionEnUnaCarpetaNuevaQueDespuesSeBorra) {
  respuestas({{{"herramienta", "schtasks.exe"}, {"contiene", {"/Create"}}, {"codigo", 0}}});
  ASSERT_EQ(set_scheduled_task(ajustes("semanal")), std::nullopt);
  auto ll = llamadas();
  ASSERT_EQ(ll.size(), 1u);
  ASSERT_EQ(ll[0].size(), 6u);
  EXPECT_EQ(V(ll[0].begin(), ll[0].begin() + 4), (V{"/Create", "/TN", "Quorvane - análisis programado", "/XML"}));
  EXPECT_EQ(ll[0][5], "/F");
  // Its folder in the temporary folder is new, with a random name.
  const std::string temp = win_de(raiz / "temp");
  EXPECT_TRUE(RE2::FullMatch(ll[0][4], RE2::QuoteMeta(temp + "\\quorvane-tarea-") + "[0-9a-f]{32}\\\\tarea\\.xml"))
      << ll[0][4];
  EXPECT_TRUE(temporal_vacio());
}

TEST_F(Tarea, BajaSiempreBienYRechazoConElTextoDeLaHerramienta) {
  for (const char* p : {"nunca", "Diario"}) EXPECT_EQ(set_scheduled_task(ajustes(p)), std::nullopt) << p;
  EXPECT_EQ(llamadas(), (std::vector<V>{{"/Delete", "/TN", "Quorvane - análisis programado", "/F"},
                                        {"/Delete", "/TN", "Quorvane - análisis programado", "/F"}}));

  respuestas({{{"herramienta", "schtasks.exe"},
               {"contiene", {"/Create"}},
               {"codigo", 1},
               {"salida", "no es esto"},
               {"errores", "  ERROR: acceso denegado.\r\n"}}});
  EXPECT_EQ(set_scheduled_task(ajustes("diario")), "ERROR: acceso denegado.");
  EXPECT_TRUE(temporal_vacio());
}

TEST_F(Tarea, UnaHerramientaColgadaSeCortaEnSuLimite) {
  respuestas({{{"herramienta", "schtasks.exe"}, {"espera_ms", 120000}, {"codigo", 0}}});
  SalidaHerramienta s = run_tool_capturing_errors("schtasks.exe", {"/Create"}, 1);
  ASSERT_TRUE(s.fallo.has_value());
  EXPECT_NE(s.fallo->find("schtasks.exe"), std::string::npos);
  EXPECT_NE(s.codigo, 0u);
}

// Without a recorded answer the stand-in keeps the task as the Task Scheduler
// would: switching the scheduled analysis on and off leaves it there and gone.
TEST_F(Tarea, SinRespuestasGrabadasLaTareaQuedaRegistradaYSeQuita) {
  auto consulta = [] {
    return run_tool_capturing_errors("schtasks.exe", {"/Query", "/TN", std::string(NOMBRE_TAREA)}, 60);
  };
  ASSERT_EQ(set_scheduled_task(ajustes("diario", "21:15")), std::nullopt);
  EXPECT_EQ(consulta().codigo, 0u);
  const std::string xml = [&] {
    std::ifstream f(raiz / "tareas.json");
    return nlohmann::json::parse(f)["\\" + std::string(NOMBRE_TAREA)]["xml"].get<std::string>();
  }();
  EXPECT_NE(xml.find("T21:15:00</StartBoundary>"), std::string::npos);
  EXPECT_NE(xml.find("<Arguments>--segundo-plano</Arguments>"), std::string::npos);
  EXPECT_TRUE(temporal_vacio());

  ASSERT_EQ(set_scheduled_task(ajustes("nunca")), std::nullopt);
  SalidaHerramienta s = consulta();
  EXPECT_EQ(s.codigo, 1u);
  EXPECT_EQ(s.errores, "ERROR: The system cannot find the file specified.\r\n");
}
