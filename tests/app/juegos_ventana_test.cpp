// The installed-games commands end to end through the web shell, D: and E:
// mapped: the list on the games fixture, and the store links and the GOG
// uninstaller as the shell's log shows them.
#include <fstream>
#include <sstream>

#include "app/mundo.h"
#include "app/ventana_web.h"
#include "fixtures/juegos.h"

namespace {

namespace fs = std::filesystem;
using J = nlohmann::json;
using prueba::Ventana;

struct JuegosVentana : prueba::Mundo {
  fs::path t, d, e;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    t = raiz / "t";
    d = raiz / "d";
    e = raiz / "e";
    for (const auto& c : {t, d, e, raiz / "home"}) fs::create_directories(c);
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << "{\"C\": {\"carpeta\": \"/\"}, \"T\": {\"carpeta\": \"" << t.string() << "\"}"
                            << prueba::unidades_de_juegos(d.string(), e.string()) << "}";
    const J fixture = prueba::armar_juegos(t.string(), d.string(), e.string(), (raiz / "fixture").string());
    ASSERT_TRUE(fixture.is_object());
    const std::string home = (raiz / "home").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", home + "/.local/share"},
               {"QUORVANE_SHELL_LOG", (raiz / "shell.log").string()},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
    for (const auto& [k, v] : fixture.items()) entorno.emplace_back(k, v.get<std::string>());
  }
  std::vector<J> shell() {
    std::vector<J> r;
    std::ifstream f(raiz / "shell.log");
    for (std::string l; std::getline(f, l);) r.push_back(J::parse(l));
    return r;
  }
};

TEST_F(JuegosVentana, ListsTheGamesAndHandsThemToTheirStores) {
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  const auto [estado, cuerpo] = v.orden("juegos", J::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(J::parse(cuerpo), prueba::juegos_esperados());

  using R = std::pair<int, std::string>;
  EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", "steam"}, {"accion", "ver"}, {"id", " 0730 "}}),
            (R{200, "\"tienda\""}));
  EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", "gog"}, {"accion", "desinstalar"}, {"id", "1207658924"}}),
            (R{200, "\"desinstalador\""}));
  EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", "gog"}, {"accion", "desinstalar"}, {"id", "1207658926"}}),
            (R{200, "\"tienda\""}));
  EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", "epic"}, {"accion", "ver"}, {"id", ""}}),
            (R{422, "No se pudo abrir Epic Games: puede que no esté instalada en este equipo."}));
  EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", "steam"}, {"accion", "ver"}}).first, 422);  // no id: the command layer
  const auto l = shell();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0]["linea"], "steam://nav/games/details/730");
  EXPECT_EQ(l[1]["linea"], "D:\\GOG\\Witcher\\unins000.exe");
  EXPECT_EQ(l[1]["carpeta"], "D:\\GOG\\Witcher");
  EXPECT_EQ(l[2]["linea"], "goggalaxy://openGameView/1207658926");
  EXPECT_EQ(l[3]["linea"], "com.epicgames.launcher://store/library");
}

TEST_F(JuegosVentana, LookOnlyRefusesOnlyTheUninstall) {
  fs::create_directories(t / "ProgramData" / "Quorvane");
  std::ofstream(t / "ProgramData" / "Quorvane" / "politica.json") << R"({"solo_mirar": true})";
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  for (const char* tienda : {"steam", "gog", "epic"})
    EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", tienda}, {"accion", "desinstalar"}, {"id", "1207658924"}}),
              (std::pair<int, std::string>{422, "Quorvane está en modo \"sólo mirar\"."}));
  EXPECT_EQ(v.orden("abrir_tienda", {{"tienda", "steam"}, {"accion", "ver"}, {"id", "730"}}),
            (std::pair<int, std::string>{200, "\"tienda\""}));
  const auto l = shell();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_EQ(l[0]["linea"], "steam://nav/games/details/730");
}

}  // namespace
