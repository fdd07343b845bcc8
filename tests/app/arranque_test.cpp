// The windowed set-up: what it loads from the data folder and takes from the
// command line; the postponed findings file.
#include <gtest/gtest.h>

#include "app/programa.h"
#include "corrida/ultimo.h"
#include "lib/ajustes.h"
#include "lib/descartes.h"
#include "comandos/estado.h"
#include "mundo.h"
#include "win/pruebas.h"
#include "win/reloj.h"

using V = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

struct Arranque : prueba::Mundo {
  void SetUp() override {
    prueba::Mundo::SetUp();
    win::set_wall_clock_for_test([] { return win::Reloj::from_time_t(1'700'000'000); });
  }
  void TearDown() override {
    win::set_wall_clock_for_test({});
    prueba::Mundo::TearDown();
  }
};

}  // namespace

TEST_F(Arranque, CargaLosArchivosYLoPedidoEnLaLinea) {
  escribir(datos_host() / "historial.json", R"([{"id": 3, "fecha": 1}, {"id": 9, "fecha": 2}])");
  escribir(datos_host() / "descartados.json", R"({"C:\\a": 1700000001, "C:\\b": 1700000000})");
  escribir(datos_host() / "ajustes.json", R"({"idioma": "en"})");
  auto e = app::setup_app({"q.exe", "--analizar", " \"D:\" "});
  EXPECT_EQ(e->siguiente_accion.load(), 10u);
  EXPECT_EQ(e->descartes.copy(), (std::map<std::string, std::uint64_t>{{"C:\\a", 1700000001}}));
  EXPECT_EQ(e->ajustes.copy().idioma, "en");
  EXPECT_EQ(idioma::current_language_code(), "en");
  EXPECT_EQ(e->carpeta_solicitada.take(), "D:\\");
  EXPECT_EQ(e->pantalla_solicitada.take(), std::nullopt);
  EXPECT_TRUE(fs::exists(datos_host() / "migrado-desde-vantrel"));
  EXPECT_EQ(registro()["Software\\Classes\\quorvane|"], "URL:Quorvane");

  auto vacio = app::setup_app({"q.exe", "quorvane://abrir/historial", "--analizar", "D:"});
  EXPECT_EQ(vacio->carpeta_solicitada.take(), std::nullopt);
  EXPECT_EQ(vacio->pantalla_solicitada.take(), "historial");
}

TEST_F(Arranque, SinHistorialElPrimerIdEsUno) {
  auto e = app::setup_app({"q.exe"});
  EXPECT_EQ(e->siguiente_accion.load(), 1u);
  EXPECT_TRUE(e->descartes.copy().empty());
}

TEST_F(Arranque, DescartadosDanadosQuedanAparteYNoSePierden) {
  const fs::path archivo = raiz / "descartados.json";
  const std::string ruta = win_de(archivo);
  struct Caso {
    const char* texto;
    std::map<std::string, std::uint64_t> esperado;
    bool apartado;
  };
  const Caso casos[] = {
      {R"({"C:\\x": 1800000000, "C:\\y": -5, "C:\\z": "mañana", "C:\\w": 1.5})", {{"C:\\x", 1800000000}}, false},
      {"[1, 2]", {}, true},
      {R"({"C:\\x": 1800000000)", {}, true},
      {"{} basura", {}, true},
  };
  for (const auto& c : casos) {
    fs::remove_all(raiz / "aparte");
    escribir(archivo, c.texto);
    EXPECT_EQ(lib::load_dismissed_suggestions(ruta), c.esperado) << c.texto;
    EXPECT_EQ(fs::exists(archivo), !c.apartado) << c.texto;
    if (c.apartado) {
      const fs::path copia = raiz / "descartados.bak-1700000000";
      EXPECT_EQ(leer(copia), c.texto);
      fs::remove(copia);
    }
  }
  fs::remove(archivo);
  EXPECT_TRUE(lib::load_dismissed_suggestions(ruta).empty());
  EXPECT_FALSE(fs::exists(raiz / "descartados.bak-1700000000"));
}

// The data folder and what is written into it are the user's alone, also
// when the folder already existed open to others.
TEST_F(Arranque, LaCarpetaDeDatosYSusArchivosSonSoloDelUsuario) {
  fs::create_directories(datos_host());
  fs::permissions(datos_host(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  auto e = app::setup_app({"q.exe"});
  ASSERT_EQ(lib::save_settings_file(e->carpeta_datos, lib::default_settings()), win::kErrorSuccess);
  ASSERT_EQ(corrida::save_last_analysis(e->carpeta_datos, "ARBOL", "{}"), win::kErrorSuccess);
  const auto modo = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  const auto carpeta = fs::perms::owner_all;
  const auto archivo = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(modo(datos_host()), carpeta);
  EXPECT_EQ(modo(datos_host() / "ultimo"), carpeta);
  for (const char* f : {"ajustes.json", "ultimo/arbol.bin", "ultimo/resumen.json"})
    EXPECT_EQ(modo(datos_host() / f), archivo) << f;
}
