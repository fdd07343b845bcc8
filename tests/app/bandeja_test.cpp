// Closing the window, the tray icon and its menu, against FakeShell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "app/bandeja.h"
#include "app/fake_shell.h"
#include "app/programa.h"
#include "idioma/idioma.h"
#include "lib/ajustes.h"
#include "comandos/estado.h"
#include "lib/operaciones.h"
#include "win/entorno.h"
#include "win/rutas.h"
#include "comun/temporal.h"

using namespace app;
using V = std::vector<std::string>;

namespace {

struct Montaje : ::testing::Test {
  std::string carpeta_host;
  std::string carpeta;  // Windows form
  FakeShell shell;
  std::unique_ptr<comandos::Estado> estado;
  std::unique_ptr<Escritorio> esc;

  void SetUp() override {
    idioma::set_language("es");
    carpeta_host = ::prueba::carpeta_temporal("quorvane-bandeja");
    carpeta = *win::windows_path(carpeta_host);
    estado = std::make_unique<comandos::Estado>(carpeta);
    esc = std::make_unique<Escritorio>(shell);
    esc->estado = estado.get();
    esc->conectar();
  }
  void TearDown() override {
    esc.reset();
    std::system(("rm -rf '" + carpeta_host + "'").c_str());
  }
  bool aviso_guardado() { return lib::load_settings_file(carpeta).bandeja_aviso_visto; }
};

}  // namespace

TEST(LineasDeDiscos, SoloFijosConTamanoYSinDosPuntosDoble) {
  constexpr std::uint64_t G = 1ULL << 30;
  idioma::set_language("es");
  auto l = tray_drive_lines({{"C:", "C:\\", "fijo", 100 * G, G + G / 2},
                             {"", "E:\\", "fijo", 10 * G, 0},
                             {"F:", "F:\\", "ext", 10 * G, G},
                             {"G:", "G:\\", "fijo", 0, 0}});
  EXPECT_EQ(l, (V{"C: 1 GB libres de 100 GB", "E: 0 GB libres de 10 GB"}));
  idioma::set_language("en");
  EXPECT_EQ(tray_drive_lines({{"C:", "C:\\", "fijo", 2 * G, G}}), V{"C: 1 GB free of 2 GB"});
  idioma::set_language("es");
}

TEST(MenuDeBandeja, IdsTextosYSeparadores) {
  idioma::set_language("es");
  Menu leyendo = build_tray_menu(std::nullopt);
  V ids, textos;
  for (const auto& e : leyendo) ids.push_back(e.id), textos.push_back(e.texto);
  EXPECT_EQ(ids, (V{"abrir", "", "leyendo", "", "analizar", "", "salir"}));
  EXPECT_EQ(textos[0], "Abrir Quorvane");
  EXPECT_EQ(textos[2], "Leyendo los discos…");
  EXPECT_FALSE(leyendo[2].habilitado);
  EXPECT_EQ(textos[6], "Salir");

  Menu con = build_tray_menu(V{"C: 1 GB libres de 2 GB", "D: 0 GB libres de 1 GB"});
  EXPECT_EQ(con[2].id, "disco0");
  EXPECT_EQ(con[3].id, "disco1");
  EXPECT_FALSE(con[3].habilitado);
  Menu vacio = build_tray_menu(V{});
  EXPECT_TRUE(vacio[1].separador() && vacio[2].separador());
  idioma::set_language("en");
  EXPECT_EQ(build_tray_menu(std::nullopt)[4].texto, "Analyze now");
  idioma::set_language("es");
}

TEST_F(Montaje, ConBandejaCerrarOcultaYAvisaUnaSolaVezEntreArranques) {
  esc->leer_discos = [] { return std::vector<DiscoBandeja>{{"C:", "C:\\", "fijo", 4ULL << 30, 1ULL << 30}}; };
  esc->apply_tray_setting(true);
  ASSERT_TRUE(shell.menu_bandeja());
  EXPECT_EQ(shell.tooltip(), "Quorvane");
  shell.pedir_cierre();
  EXPECT_FALSE(shell.visible());
  EXPECT_TRUE(shell.existe());
  esc->esperar_avisos();
  ASSERT_EQ(shell.avisos().size(), 1u);
  EXPECT_NE(shell.avisos()[0].xml.find("quorvane://abrir/analizar"), std::string::npos);
  EXPECT_TRUE(aviso_guardado());
  shell.pedir_cierre();
  esc->esperar_avisos();
  EXPECT_EQ(shell.avisos().size(), 1u);

  // A new start with the flag stored only hides.
  comandos::Estado otro(carpeta);
  otro.ajustes.set(lib::load_settings_file(carpeta));
  FakeShell s2;
  Escritorio e2(s2);
  e2.estado = &otro;
  e2.conectar();
  e2.leer_discos = [] { return std::vector<DiscoBandeja>{}; };
  e2.apply_tray_setting(true);
  s2.pedir_cierre();
  e2.esperar_avisos();
  EXPECT_TRUE(s2.avisos().empty());
  e2.apply_tray_setting(false);
}

TEST_F(Montaje, SinBandejaUnaOperacionEnCursoImpideCerrarHastaCerrarIgual) {
  auto permiso = lib::begin_exclusive_operation("Aplicar una sugerencia");
  ASSERT_TRUE(permiso);
  shell.pedir_cierre();
  EXPECT_TRUE(shell.existe());
  ASSERT_EQ(shell.eventos().size(), 1u);
  EXPECT_EQ(shell.eventos()[0].nombre, "cerrar-con-operacion");
  EXPECT_EQ(shell.eventos()[0].payload, nlohmann::ordered_json::array({"Aplicar una sugerencia"}));

  // Salir also asks first while it runs.
  esc->on_tray_menu("salir");
  EXPECT_FALSE(shell.codigo_salida());
  EXPECT_EQ(shell.eventos().back().nombre, "cerrar-con-operacion");

  esc->cerrar_igual();
  EXPECT_FALSE(shell.existe());
  EXPECT_EQ(shell.codigo_salida(), 0);
  permiso.guardia->release();
}

TEST_F(Montaje, CerrarIgualGanaALaBandejaYSalirTerminaSinOperaciones) {
  esc->leer_discos = [] { return std::vector<DiscoBandeja>{}; };
  esc->apply_tray_setting(true);
  esc->close_anyway = true;
  shell.pedir_cierre();
  EXPECT_FALSE(shell.existe());

  FakeShell s2;
  Escritorio e2(s2);
  e2.on_tray_menu("salir");
  EXPECT_EQ(s2.codigo_salida(), 0);
  EXPECT_TRUE(e2.quitting);

  FakeShell s3;
  Escritorio e3(s3);
  s3.sin_ventana = true;
  e3.cerrar_igual();
  EXPECT_TRUE(e3.close_anyway);
}

TEST_F(Montaje, AnalizarAhoraTraeLaVentanaAntesDelEvento) {
  esc->on_tray_menu("analizar");
  EXPECT_EQ(shell.pasos(), (V{"mostrar", "restaurar", "enfocar"}));
  ASSERT_EQ(shell.eventos().size(), 1u);
  EXPECT_EQ(shell.eventos()[0].nombre, "bandeja-analizar");
  EXPECT_TRUE(shell.eventos()[0].payload.is_null());
  esc->on_tray_menu("disco0");
  EXPECT_EQ(shell.eventos().size(), 1u);
}

TEST_F(Montaje, ElRefrescoPoneLasLineasYApagarQuitaElIcono) {
  std::atomic<int> lecturas{0};
  esc->leer_discos = [&] {
    ++lecturas;
    return std::vector<DiscoBandeja>{{"C:", "C:\\", "fijo", 8ULL << 30, 2ULL << 30}};
  };
  esc->apply_tray_setting(true);
  esc->esperar_lecturas(1);
  EXPECT_EQ((*shell.menu_bandeja())[2].texto, "C: 2 GB libres de 8 GB");
  // The next reading comes at the end of the wait, never before.
  EXPECT_EQ(lecturas, 1);
  esc->refresh_tray_now();
  esc->esperar_lecturas(2);
  EXPECT_EQ(lecturas, 2);
  // Rebuilding in another language keeps the icon.
  idioma::set_language("en");
  esc->apply_tray_setting(true);
  EXPECT_EQ(shell.bandejas_creadas(), 1);
  esc->apply_tray_setting(false);
  EXPECT_FALSE(shell.menu_bandeja());
  EXPECT_FALSE(esc->tray_present);
  esc->esperar_hilos();  // the refreshers end once the generation moved on
  idioma::set_language("es");

  FakeShell falla;
  falla.falla_crear_bandeja = true;
  Escritorio e2(falla);
  e2.apply_tray_setting(true);
  EXPECT_FALSE(e2.tray_present);
}

// The tray's line for C: as df's numbers of "/" give it; empty if df fails.
static std::string linea_segun_df() {
  unsigned long long t = 0, l = 0;
  if (FILE* p = ::popen("df -B1 --output=size,avail / | tail -1", "r")) {
    if (std::fscanf(p, "%llu %llu", &t, &l) != 2) t = 0;
    ::pclose(p);
  }
  return t == 0 ? std::string() : "C: " + std::to_string(l >> 30) + " GB libres de " + std::to_string(t >> 30) + " GB";
}

// The window's own wiring reads the drive list for the tray: C: stands for
// "/" here, its line from df's numbers of "/".
TEST(BandejaDelPrograma, LasLineasVienenDeLaListaDeDiscos) {
  idioma::set_language("es");
  const std::string host = ::prueba::carpeta_temporal("quorvane-bandeja");
  {
    comandos::Estado estado(*win::windows_path(host));
    FakeShell shell;
    Escritorio esc(shell);
    wire_desktop(esc, estado);
    // The disk is shared with other work: the menu's figure is the one df
    // gives just before or just after it was read.
    const std::string antes = linea_segun_df();
    esc.apply_tray_setting(true);
    esc.esperar_lecturas(1);
    const auto menu = shell.menu_bandeja();
    ASSERT_TRUE(menu);
    const std::string despues = linea_segun_df();
    ASSERT_FALSE(despues.empty());
    EXPECT_EQ((*menu)[2].id, "disco0");
    if ((*menu)[2].texto != despues) EXPECT_EQ((*menu)[2].texto, antes);
    esc.apply_tray_setting(false);
    esc.esperar_hilos();
  }
  std::system(("rm -rf '" + host + "'").c_str());
}
