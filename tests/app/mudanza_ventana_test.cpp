// The new-disk move through the built program and its web shell, D: on the
// test folder's file system and E: on /dev/shm: mudanza_opciones, then
// mudanza_pasar with the event stream it sends, then deshacer of its entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "mundo.h"
#include "ventana_web.h"

namespace fs = std::filesystem;

namespace {

using prueba::del_sistema;
using prueba::Ventana;
using J = nlohmann::json;

struct MudanzaVentana : prueba::Mundo {
  fs::path d, e;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    d = raiz / "d";
    fs::create_directories(d);
    fs::create_directories(raiz / "home");
    const auto otra = prueba::carpeta_en_otro_sistema("qv-mudanza");
    if (!otra) GTEST_SKIP() << "no second file system to write on";
    e = *otra;
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << J{{"C", {{"carpeta", "/"}}},
                                 {"D", {{"carpeta", d.string()}, {"tipo", "fijo"}}},
                                 {"E", {{"carpeta", e.string()}, {"tipo", "fijo"}, {"etiqueta", "Nuevo"}}}}
                                   .dump();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", (raiz / "home").string()},
               {"XDG_DATA_HOME", (raiz / "home/.local/share").string()},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
  }
  void TearDown() override {
    if (!e.empty()) fs::remove_all(e);
    prueba::Mundo::TearDown();
  }
};

TEST_F(MudanzaVentana, OptionsThenTheMoveWithItsEventsThenItsUndo) {
  ASSERT_EQ(del_sistema("cd '" + d.string() +
                        "' && mkdir -p Fotos/2019 Juegos && head -c 3000000 /dev/urandom > "
                        "Fotos/2019/a.jpg && head -c 20000000 /dev/urandom > Juegos/j.bin && for i in $(seq 1 40); do "
                        "echo $i > Fotos/f$i.txt; done && cp -a . '" +
                        (raiz / "antes").string() + "'"),
            "");
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());

  // The options of the disk that holds D:, when the inventory places it on one.
  auto [ed, discos] = v.orden("discos_fisicos", {{"refrescar", false}});
  ASSERT_EQ(ed, 200) << discos;
  for (const auto& k : J::parse(discos))
    for (const auto& p : k["particiones"])
      if (p["letra"] == "D" || p["letra"] == "D:") {
        auto [eo, opciones] = v.orden("mudanza_opciones", {{"numero", k["numero"]}});
        ASSERT_EQ(eo, 200) << opciones;
        const auto o = J::parse(opciones);
        ASSERT_TRUE(o["carpetas"].is_array() && o["unidades"].is_array() && o["es_sistema"].is_boolean()) << opciones;
      }
  auto [eo, nada] = v.orden("mudanza_opciones", {{"numero", 4000000000u}});
  ASSERT_EQ(eo, 200);
  EXPECT_EQ(J::parse(nada)["carpetas"], J::array());

  // The move of both folders, and every event it sent.
  bool ultimo_borrando = false;
  std::string cuerpo;
  const auto inicio = std::chrono::steady_clock::now();
  const auto eventos = v.todos_los_eventos_durante(
      [&](const std::string& n, const J& p) {
        if (n == "detalle-mover" && p["origen"] == "D:\\Juegos" && p["fase"] == "borrando") ultimo_borrando = true;
        return ultimo_borrando && n == "avance-accion" && p["hechos"] == p["total"];
      },
      [&] {
        auto [ep, c] =
            v.orden("mudanza_pasar", {{"carpetas", {"D:\\Fotos", "D:\\Juegos"}}, {"destino", "E:"}, {"modo", "mover"}});
        ASSERT_EQ(ep, 200) << c;
        cuerpo = c;
      });
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
  const auto r = J::parse(cuerpo);
  ASSERT_EQ(r["pasos"].size(), 2u) << cuerpo;
  for (const auto& p : r["pasos"]) {
    EXPECT_EQ(p["estado"], "hecho") << cuerpo;
    EXPECT_EQ(p["acceso"], "listo") << cuerpo;
  }
  EXPECT_EQ(r["accion"]["tipo"], "mudanza");
  EXPECT_EQ(r["accion"]["titulo"], "Pasar todo al disco nuevo");
  std::vector<J> mudanzas;
  std::vector<std::string> fases;
  std::size_t avances = 0, cierres = 0;
  for (const auto& [n, p] : eventos) {
    if (n == "detalle-mudanza") mudanzas.push_back(p);
    if (n == "detalle-mover") fases.push_back(p["origen"].get<std::string>() + " " + p["fase"].get<std::string>());
    if (n == "avance-accion") {
      ++avances;
      if (p["hechos"] == p["total"]) ++cierres;
    }
  }
  ASSERT_EQ(mudanzas.size(), 2u);
  EXPECT_EQ(mudanzas[0], (J{{"n", 0}, {"total", 2}, {"nombre", "Fotos"}, {"bytes_antes", 0}}));
  EXPECT_EQ(mudanzas[1]["bytes_antes"], r["pasos"][0]["bytes"]);
  EXPECT_EQ(fases, (std::vector<std::string>{"D:\\Fotos contando", "D:\\Fotos copiando", "D:\\Fotos borrando",
                                             "D:\\Juegos contando", "D:\\Juegos copiando", "D:\\Juegos borrando"}));
  // At most one report per 150 ms of the run, besides the closing ones.
  EXPECT_LE(avances, static_cast<std::size_t>(ms / 150) + cierres + 1) << avances << " in " << ms << " ms";
  EXPECT_GE(cierres, 1u);
  EXPECT_EQ(del_sistema("readlink '" + (d / "Juegos").string() + "'"),
            (e / "Quorvane - mudanza" / "D - Juegos").string() + "/");
  EXPECT_EQ(del_sistema("diff -r '" + (raiz / "antes" / "Fotos").string() + "' '" +
                        (e / "Quorvane - mudanza" / "D - Fotos").string() + "' && echo igual"),
            "igual");

  // Undone from the history: the folders are back, their junctions gone.
  auto [eu, deshecho] = v.orden("deshacer", {{"id", r["accion"]["id"]}});
  ASSERT_EQ(eu, 200) << deshecho;
  EXPECT_EQ(J::parse(deshecho)["recuperados"], 2);
  EXPECT_EQ(del_sistema("diff -r '" + (raiz / "antes").string() + "' '" + d.string() + "' && echo igual"), "igual");
  EXPECT_EQ(del_sistema("find '" + (d / "Juegos").string() + "' -maxdepth 0 -type d"), (d / "Juegos").string());
  EXPECT_EQ(del_sistema("ls -A '" + (e / "Quorvane - mudanza").string() + "'"), "");
}

}  // namespace
