// obtener_ajustes and guardar_ajustes against a data folder of their own and
// recorded desktop effects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "comun/json_ordenado.h"
#include "lib/ajustes.h"
#include "comandos/ajustes.h"
#include "comandos/escritorio.h"
#include "comandos/estado.h"
#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/rutas.h"
#include "comun/temporal.h"

using namespace lib;
using comandos::Estado;
using comandos::guardar_ajustes;
using comandos::obtener_ajustes;
using json = nlohmann::json;

namespace {

// Records every desktop effect a save asks for.
struct EscritorioGrabado : comandos::Escritorio {
  std::vector<std::string> hechos;
  bool politica = false, portable = false;
  std::optional<std::string> falla_tarea, falla_entrada;
  std::function<void()> durante_tarea;

  void cerrar_igual() override { hechos.push_back("cerrar"); }
  bool anclada_en_barra() override { return false; }
  void apply_tray_setting(bool on) override { hechos.push_back(on ? "bandeja:on" : "bandeja:off"); }
  std::optional<std::string> set_scheduled_task(const Ajustes& a) override {
    hechos.push_back("tarea:" + a.programado + "@" + a.hora);
    if (durante_tarea) durante_tarea();
    return falla_tarea;
  }
  std::optional<std::string> set_context_menu(bool agregar) override {
    hechos.push_back(agregar ? "entrada:agregar" : "entrada:quitar");
    return agregar ? falla_entrada : std::nullopt;
  }
  void set_language(const std::string& c) override { hechos.push_back("idioma:" + c); }
  bool es_portable() override { return portable; }
  bool politica_activa() override { return politica; }
};

struct Guardar : ::testing::Test {
  std::string host, carpeta;
  std::unique_ptr<Estado> estado;
  EscritorioGrabado ef;
  std::vector<std::string>& hechos = ef.hechos;
  bool& politica = ef.politica;
  bool& portable = ef.portable;
  std::optional<std::string>& falla_tarea = ef.falla_tarea;
  std::optional<std::string>& falla_entrada = ef.falla_entrada;

  void SetUp() override {
    host = ::prueba::carpeta_temporal("quorvane-ajustes-cmd");
    carpeta = *win::windows_path(host);
    estado = std::make_unique<Estado>(carpeta);
  }
  void TearDown() override { std::system(("rm -rf '" + host + "'").c_str()); }

  json nuevos(const Ajustes& a) { return json::parse(serialize_settings(a)); }
  comandos::Respuesta guardar(const Ajustes& a) { return guardar_ajustes(*estado, nuevos(a), ef); }
  std::vector<std::string> sin_idioma() const {
    std::vector<std::string> r;
    for (const auto& h : hechos)
      if (!h.starts_with("idioma:")) r.push_back(h);
    return r;
  }
};

using V = std::vector<std::string>;

}  // namespace

TEST_F(Guardar, ListasPropiasYAvisoVistoVienenDelRegistroRetenido) {
  Ajustes held;
  held.idioma = "es";
  held.ignorar = {"C:\\a"};
  held.bandeja_aviso_visto = true;
  estado->ajustes.set(held);
  Ajustes n = held;
  n.ignorar = {"C:\\otra"};
  n.limpiar_semanal = {"C:\\c"};
  n.bandeja_aviso_visto = false;
  auto r = guardar(n);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["ignorar"], nlohmann::ordered_json::array({"C:\\a"}));
  EXPECT_EQ(r.valor["limpiar_semanal"], nlohmann::ordered_json::array());
  EXPECT_EQ(r.valor["bandeja_aviso_visto"], true);
  EXPECT_EQ(load_settings_file(carpeta).ignorar, V{"C:\\a"});
  // The answer is the held record, and whether the policy forces look-only.
  auto registro = r.valor;
  EXPECT_EQ(registro["politica_solo_mirar"], false);
  registro.erase("politica_solo_mirar");
  EXPECT_EQ(registro.dump(), serialize_settings(estado->ajustes.copy()));
}

TEST_F(Guardar, UnIgnorarQueTerminaDuranteElGuardadoNoSePierde) {
  Ajustes held;
  held.idioma = "es";
  estado->ajustes.set(held);
  Ajustes n = held;
  n.programado = "diario";
  // Another command adds an ignored folder while the task is being written.
  ef.durante_tarea = [this] {
    std::thread([this] {
      auto a = estado->ajustes.lock();
      a->ignorar.push_back("C:\\nueva");
    }).join();
  };
  auto r = guardar(n);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor["ignorar"], nlohmann::ordered_json::array({"C:\\nueva"}));
  EXPECT_EQ(estado->ajustes.copy().ignorar, V{"C:\\nueva"});
  EXPECT_EQ(load_settings_file(carpeta).ignorar, V{"C:\\nueva"});
}

TEST_F(Guardar, QueSeTocaSegunLoQueCambio) {
  struct Caso {
    const char* nombre;
    std::function<void(Ajustes&, Ajustes&)> preparar;  // held, sent
    V efectos;
  };
  const Caso casos[] = {
      {"solo hora", [](Ajustes&, Ajustes& n) { n.hora = "07:30"; }, {"tarea:nunca@07:30"}},
      {"solo idioma", [](Ajustes&, Ajustes& n) { n.idioma = "en"; }, {}},
      {"idioma con bandeja y entrada",
       [](Ajustes& h, Ajustes& n) {
         h.bandeja = n.bandeja = true;
         h.clic_derecho = n.clic_derecho = true;
         n.idioma = "pt";
       },
       {"bandeja:on", "entrada:agregar"}},
      {"bandeja apagada", [](Ajustes& h, Ajustes&) { h.bandeja = true; }, {"bandeja:off"}},
      {"entrada quitada", [](Ajustes& h, Ajustes&) { h.clic_derecho = true; }, {"entrada:quitar"}},
  };
  for (const auto& c : casos) {
    hechos.clear();
    Ajustes h, n;
    h.idioma = n.idioma = "es";
    c.preparar(h, n);
    estado->ajustes.set(h);
    auto r = guardar(n);
    ASSERT_TRUE(r.ok) << c.nombre << ": " << r.error;
    EXPECT_EQ(sin_idioma(), c.efectos) << c.nombre;
    EXPECT_EQ(hechos.back().starts_with("idioma:") || hechos.back().starts_with("entrada"), true) << c.nombre;
  }
}

TEST_F(Guardar, PortableYPolitica) {
  portable = true;
  politica = true;
  Ajustes held;
  held.idioma = "es";
  estado->ajustes.set(held);
  ASSERT_EQ(save_settings_file(carpeta, held), 0u);  // the file holds solo_mirar false
  Ajustes n = held;
  n.programado = "diario";
  n.clic_derecho = true;
  n.solo_mirar = false;
  auto r = guardar(n);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor["programado"], "nunca");
  EXPECT_EQ(r.valor["clic_derecho"], false);
  EXPECT_EQ(r.valor["solo_mirar"], true);
  EXPECT_TRUE(sin_idioma().empty());
  EXPECT_FALSE(load_settings_file(carpeta).solo_mirar);
  EXPECT_EQ(obtener_ajustes(*estado, ef).valor["solo_mirar"], true);
  EXPECT_EQ(r.valor["politica_solo_mirar"], true);
  EXPECT_EQ(obtener_ajustes(*estado, ef).valor["politica_solo_mirar"], true);
  // The flag sent back with the record changes nothing and is not written.
  auto con_flag = nuevos(n);
  con_flag["politica_solo_mirar"] = false;
  ASSERT_TRUE(guardar_ajustes(*estado, con_flag, ef).ok);
  auto archivo = win::read_file_bytes(carpeta + "\\ajustes.json");
  ASSERT_TRUE(archivo);
  EXPECT_EQ(archivo->find("politica"), std::string::npos);
  politica = false;
  EXPECT_EQ(obtener_ajustes(*estado, ef).valor["politica_solo_mirar"], false);
}

TEST_F(Guardar, FallosDejanElRegistroYElArchivoComoEstaban) {
  Ajustes held;
  held.idioma = "es";
  estado->ajustes.set(held);
  // The task fails after the tray was switched: the tray stays, nothing is saved.
  falla_tarea = "ERROR: acceso denegado.";
  Ajustes n = held;
  n.bandeja = true;
  n.programado = "diario";
  auto r = guardar(n);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "ERROR: acceso denegado.");
  EXPECT_FALSE(estado->ajustes.copy().bandeja);
  EXPECT_EQ(sin_idioma(), (V{"bandeja:on", "tarea:diario@13:00"}));

  // The entry cannot be added: the language goes back.
  falla_tarea.reset();
  falla_entrada = "sin acceso";
  hechos.clear();
  Ajustes m = held;
  m.clic_derecho = true;
  m.idioma = "en";
  r = guardar(m);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(hechos.back(), "idioma:es");

  // Bad arguments change nothing.
  hechos.clear();
  r = guardar_ajustes(*estado, {{"hora", 730}}, ef);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(hechos.empty());
  EXPECT_TRUE(guardar_ajustes(*estado, {{"hora", "07:30"}, {"otra", 1}}, ef).ok);
}

TEST_F(Guardar, UnaEscrituraFallidaSeInforma) {
  Ajustes held;
  held.idioma = "es";
  estado->ajustes.set(held);
  // The data folder is a file: ajustes.json cannot be written below it.
  std::system(("rm -rf '" + host + "' && touch '" + host + "'").c_str());
  Ajustes n = held;
  n.repetidos_mb = 5;
  auto r = guardar(n);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("ajustes.json"), std::string::npos);
  EXPECT_EQ(estado->ajustes.copy().repetidos_mb, 20u);
}

// A full data folder: every desktop effect of the save is put back to the
// record that stays held, so a later save still knows of each of them.
TEST_F(Guardar, UnaEscrituraFallidaDevuelveElEscritorioAlRegistroRetenido) {
  struct Caso {
    const char* nombre;
    std::function<void(Ajustes&)> cambio;
    V esperado;
  };
  const std::vector<Caso> casos{
      {"tarea", [](Ajustes& a) { a.programado = "diario"; }, V{"tarea:diario@13:00", "tarea:nunca@13:00"}},
      {"bandeja", [](Ajustes& a) { a.bandeja = true; }, V{"bandeja:on", "bandeja:off"}},
      {"entrada", [](Ajustes& a) { a.clic_derecho = true; }, V{"entrada:agregar", "entrada:quitar"}},
      {"todo",
       [](Ajustes& a) {
         a.programado = "semanal";
         a.hora = "08:15";
         a.bandeja = true;
         a.clic_derecho = true;
       },
       V{"bandeja:on", "tarea:semanal@08:15", "entrada:agregar", "bandeja:off", "tarea:nunca@13:00", "entrada:quitar"}},
  };
  for (const auto& c : casos) {
    Ajustes held;
    held.idioma = "es";
    estado->ajustes.set(held);
    hechos.clear();
    Ajustes n = held;
    n.idioma = "en";
    c.cambio(n);
    win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 1, win::kErrorDiskFull, true);
    auto r = guardar(n);
    win::pruebas::limpiar_fallos();
    EXPECT_FALSE(r.ok) << c.nombre;
    EXPECT_EQ(sin_idioma(), c.esperado) << c.nombre;
    EXPECT_EQ(estado->ajustes.copy().programado, "nunca") << c.nombre;
    // The language ends as the held record says.
    std::string ultimo_idioma;
    for (const auto& h : hechos)
      if (h.starts_with("idioma:")) ultimo_idioma = h;
    EXPECT_EQ(ultimo_idioma, "idioma:es") << c.nombre;
    // A later save that only turns the task off still reaches the desktop.
    hechos.clear();
    Ajustes despues = held;
    despues.hora = "09:00";
    EXPECT_TRUE(guardar(despues).ok) << c.nombre;
    EXPECT_EQ(sin_idioma(), V{"tarea:nunca@09:00"}) << c.nombre;
  }
}
