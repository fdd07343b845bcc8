// The Recycle Bin road through the built program and its web shell, with
// two drives on two file systems (F: under the test folder, G: on /dev/shm):
// `aplicar` of a Recycle Bin finding, and what the bin holds put back by
// `deshacer` of its history entry, with trash-cli as the outside witness.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <thread>

#include <re2/re2.h>

#include "mundo.h"
#include "ventana_web.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

using prueba::del_sistema;

using prueba::Ventana;

struct PapeleraVentana : prueba::Mundo {
  fs::path f, g;
  std::string env_trash;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    f = raiz / "f";
    fs::create_directories(f);
    fs::create_directories(raiz / "home");
    std::string plantilla = "/dev/shm/qv-papelera-XXXXXX";
    if (::mkdtemp(plantilla.data()) == nullptr) GTEST_SKIP() << "no second file system to write on";
    g = plantilla;
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << nlohmann::json{{"C", {{"carpeta", "/"}}},
                                              {"F", {{"carpeta", f.string()}, {"tipo", "fijo"}}},
                                              {"G", {{"carpeta", g.string()}, {"tipo", "fijo"}}}}
                                   .dump();
    const std::string home = (raiz / "home").string(), datos = (raiz / "home/.local/share").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()}, {"HOME", home}, {"XDG_DATA_HOME", datos},
               {"LANGUAGE", "es"}, {"QUORVANE_LOCALE", "es-AR"}};
    env_trash = "env HOME='" + home + "' XDG_DATA_HOME='" + datos + "' ";
  }
  void TearDown() override {
    // G:'s items went to the trash at the top of /dev/shm: take ours out.
    if (!g.empty()) {
      for (const auto& n : nombres_g) del_sistema(env_trash + "trash-rm '" + (g / n).string() + "'");
      fs::remove_all(g);
    }
    prueba::Mundo::TearDown();
  }
  V nombres_g;
};

TEST_F(PapeleraVentana, DeshacerBringsBackWhatTheBinHoldsOnBothDrives) {
  const std::pair<fs::path, std::string> archivos[] = {
      {f / "con espacio.txt", "F:\\con espacio.txt"},
      {f / "docs" / "\xC3\xB1u 100%.txt", "F:\\docs\\\xC3\xB1u 100%.txt"},
      {g / "en G.txt", "G:\\en G.txt"},
  };
  nombres_g = {"en G.txt"};
  const auto antes = static_cast<std::uint64_t>(std::time(nullptr));
  nlohmann::json items = nlohmann::json::array();
  for (const auto& [host, ruta] : archivos) {
    escribir(host, "datos de " + ruta);
    ASSERT_EQ(del_sistema(env_trash + "trash-put '" + host.string() + "'"), "") << host;
    items.push_back({{"ruta", ruta}, {"bytes", 9}});
  }
  const std::string listado = del_sistema(env_trash + "trash-list");
  for (const auto& [host, ruta] : archivos) ASSERT_NE(listado.find(host.string()), std::string::npos) << listado;

  // The entry the send made, as the history file keeps it.
  escribir(datos_host() / "historial.json",
           nlohmann::json::array({{{"id", 1}, {"fecha", antes}, {"titulo", "Desde Explorar"}, {"tipo", "papelera"},
                                   {"items", items}, {"bytes", 27}, {"fallidos", nlohmann::json::array()},
                                   {"deshecha", false}, {"se_puede_deshacer", true}, {"regla", "explorar"}}})
               .dump());
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());

  // No analysis held: nothing may be sent from Explorar.
  auto [estado, cuerpo] = v.orden("papelera_desde_explorar", {{"rutas", {"F:\\x"}}});
  EXPECT_EQ(estado, 422);
  EXPECT_EQ(cuerpo, "\"F:\\x\" no se puede tocar desde Quorvane.");

  auto [ea, aplicado] = v.orden("aplicar", {{"id", "volcados"}, {"rutas", {"F:\\x"}}});
  EXPECT_EQ(ea, 422);
  EXPECT_EQ(aplicado, "No hay un análisis hecho.");

  auto [e2, deshecho] = v.orden("deshacer", {{"id", 1}});
  ASSERT_EQ(e2, 200) << deshecho;
  const auto r = nlohmann::json::parse(deshecho);
  EXPECT_EQ(r["recuperados"], 3);
  EXPECT_EQ(r["fallidos"], nlohmann::json::array());
  EXPECT_EQ(r["historial"][0]["deshecha"], true);
  EXPECT_EQ(r["historial"][0]["items"], nlohmann::json::array());
  for (const auto& [host, ruta] : archivos) EXPECT_EQ(leer(host), "datos de " + ruta);
  const std::string despues = del_sistema(env_trash + "trash-list");
  for (const auto& [host, ruta] : archivos) EXPECT_EQ(despues.find(host.string()), std::string::npos) << despues;
  const auto archivo = nlohmann::json::parse(leer(datos_host() / "historial.json"));
  EXPECT_EQ(archivo[0]["deshecha"], true);

  // A second undo of the same entry is refused.
  auto [e3, otra] = v.orden("deshacer", {{"id", 1}});
  EXPECT_EQ(e3, 422);
  EXPECT_EQ(otra, "Esa acción no se puede deshacer.");
}

// Sending needs the executor's Recycle Bin kind, whose header comes with it;
// until then the test is left out rather than failing on a kind that does nothing.
#if __has_include("limpieza/papelera.h")
TEST_F(PapeleraVentana, AplicarSendsAFindingToTheBinAndDeshacerBringsItBack) {
  const std::string mb2(2 * 1'048'576, 'x');
  escribir(f / "dumps" / "app.dmp", mb2);
  escribir(g / "dumps" / "otra app.dmp", mb2);
  nombres_g = {"dumps/otra app.dmp"};
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());

  const auto hallazgos = v.analizar({"F:\\", "G:\\"});
  const auto volcados = Ventana::finding(hallazgos, "volcados");
  ASSERT_TRUE(volcados.is_object()) << hallazgos.dump(1);
  V rutas;
  for (const auto& i : volcados["items"]) rutas.push_back(i["ruta"]);
  std::sort(rutas.begin(), rutas.end());
  ASSERT_EQ(rutas, (V{"F:\\dumps\\app.dmp", "G:\\dumps\\otra app.dmp"}));

  int estado = 0;
  std::string cuerpo;
  const auto avances = v.eventos_durante(
      "avance-accion", [](const nlohmann::json& a) { return a["hechos"] == a["total"]; }, [&] {
        std::tie(estado, cuerpo) = v.orden(
            "aplicar", {{"id", volcados["id"]}, {"rutas", {"f:\\DUMPS\\app.dmp", "G:\\dumps\\otra app.dmp"}}});
      });
  ASSERT_EQ(estado, 200) << cuerpo;
  const auto r = nlohmann::json::parse(cuerpo);
  EXPECT_EQ(r["resultado"]["hechos"], 2) << cuerpo;
  EXPECT_EQ(r["resultado"]["bytes"], 2 * mb2.size());
  EXPECT_EQ(r["resultado"]["accion"]["tipo"], "papelera");
  EXPECT_EQ(r["hallazgo"]["items"], nlohmann::json::array());
  ASSERT_FALSE(avances.empty());
  EXPECT_EQ(avances.back()["hechos"], 2);
  EXPECT_EQ(avances.back()["bytes_total"], 2 * mb2.size());
  EXPECT_FALSE(fs::exists(f / "dumps" / "app.dmp"));
  EXPECT_FALSE(fs::exists(g / "dumps" / "otra app.dmp"));
  const std::string listado = del_sistema(env_trash + "trash-list");
  EXPECT_NE(listado.find((f / "dumps" / "app.dmp").string()), std::string::npos) << listado;
  EXPECT_NE(listado.find((g / "dumps" / "otra app.dmp").string()), std::string::npos) << listado;
  const auto historial = nlohmann::json::parse(leer(datos_host() / "historial.json"));
  EXPECT_EQ(historial[0], r["resultado"]["accion"]);

  auto [e2, deshecho] = v.orden("deshacer", {{"id", r["resultado"]["accion"]["id"]}});
  ASSERT_EQ(e2, 200) << deshecho;
  EXPECT_EQ(nlohmann::json::parse(deshecho)["recuperados"], 2);
  EXPECT_EQ(leer(f / "dumps" / "app.dmp"), mb2);
  EXPECT_EQ(leer(g / "dumps" / "otra app.dmp"), mb2);
}
#endif

}  // namespace
