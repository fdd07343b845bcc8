#include "juegos/juegos.h"

#include <gtest/gtest.h>

#include "comun/orden.h"
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "fixtures/juegos.h"
#include "juegos/epic_gog.h"
#include "juegos/registro.h"
#include "juegos/tamanos.h"
#include "juegos/tienda.h"
#include "win/archivos.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/unidad_de_prueba.h"

namespace {

using nlohmann::json;

using externo::salida;
const auto suma_find = externo::bytes_de_find;

// T:, D: and E: mapped; the fixture built and its variables set.
struct MundoJuegos {
  MundoJuegos() : t('T', prueba::unidades_de_juegos(raiz() + "-d", raiz() + "-e")) {
    ::mkdir((raiz() + "-d").c_str(), 0755);
    ::mkdir((raiz() + "-e").c_str(), 0755);
    win::SetEnvironmentVariableW("QUORVANE_SHELL_LOG", t.h("shell.log"));
    entorno = prueba::armar_juegos(t.h(), raiz() + "-d", raiz() + "-e", t.h("fixture"));
    if (entorno.is_object())
      for (const auto& [k, v] : entorno.items()) win::SetEnvironmentVariableW(k, v.get<std::string>());
  }
  ~MundoJuegos() {
    win::remove_directory_all("D:\\");
    win::remove_directory_all("E:\\");
    std::system(("rm -rf '" + raiz() + "-d' '" + raiz() + "-e'").c_str());
  }
  // A name the drive folders share (the T: folder's own name, made before them).
  static std::string& raiz() {
    static std::string r = [] {
      char plantilla[] = "/tmp/quorvane-juegos-XXXXXX";
      return std::string(::mkdtemp(plantilla));
    }();
    return r;
  }
  std::vector<json> shell() {
    std::vector<json> r;
    std::istringstream s(t.leer("shell.log"));
    for (std::string l; std::getline(s, l);) r.push_back(json::parse(l));
    return r;
  }
  prueba::UnidadDePrueba t;
  json entorno;
};

// The whole fixture: the list written by hand, every measured size as find
// sums it, twelve keys in order.
TEST(Juegos, ListsTheFixtureAsWrittenByHand) {
  MundoJuegos m;
  ASSERT_TRUE(m.entorno.is_object());
  const std::string d = MundoJuegos::raiz() + "-d";
  ASSERT_EQ(suma_find(m.t.h("Steam/steamapps/common/Veinte")), 579u);
  ASSERT_EQ(suma_find(d + "/Epic/Propio"), 1100u);
  ASSERT_EQ(suma_find(d + "/Epic/UeJuego"), 50u);
  ASSERT_EQ(suma_find(d + "/GOG/Witcher"), 2010u);
  ASSERT_EQ(suma_find(d + "/GOG/Sin Nombre"), 35u);
  const auto r = juegos::juegos();
  EXPECT_EQ(json::parse(r.dump()), prueba::juegos_esperados()) << r.dump(1);
  m.t.escribir("lista.json", r.dump());
  EXPECT_EQ(
      salida("jq -c 'map(keys_unsorted)|unique' '" + m.t.h("lista.json") + "'"),
      R"([["id","tienda","id_tienda","nombre","bytes","tam_conocido","carpeta","disco","ultimo_uso","actualizado","desinstalador","flatpak"]])");
}

TEST(Juegos, NoStoreGivesAnEmptyList) {
  prueba::UnidadDePrueba t;
  t.escribir("registro.json", "{}");
  win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
  win::SetEnvironmentVariableW("QUORVANE_PROGRAMDATA", t.h());
  win::SetEnvironmentVariableW("QUORVANE_PROGRAMFILES", t.h("pf"));
  EXPECT_EQ(juegos::juegos(), nlohmann::ordered_json::array());
}

TEST(Juegos, DriveOfAFolderAndTheOrder) {
  auto disco = [](const char* letra, const char* raiz) {
    plataforma::Disco d;
    d.letra = letra;
    d.raiz = raiz;
    return d;
  };
  const std::vector<plataforma::Disco> discos = {disco("C:", "C:\\"), disco("D:", "D:\\"), disco("M:", "D:\\Montado\\"),
                                                 disco("N:", "d:\\montado")};
  const std::pair<const char*, const char*> casos[] = {{"D:\\Games\\X", "D:"},
                                                       {"d:\\games\\x", "D:"},
                                                       {"D:", "D:"},
                                                       {"D:\\Montado\\Juego", "M:"},
                                                       {"D:\\Montadox", "D:"},
                                                       {"e:\\juegos", "E:"},
                                                       {"\\\\servidor\\juegos", ""},
                                                       {"\\\\?\\D:\\x", ""},
                                                       {"juegos", ""},
                                                       {"1:\\x", ""}};
  for (const auto& [c, esperado] : casos) EXPECT_EQ(juegos::drive_of_folder(c, discos), esperado) << c;

  auto juego = [](const char* tienda, const char* nombre, std::uint64_t bytes) {
    auto g = juegos::make_game_entry(tienda, nombre, nombre, "D:\\x");
    g.bytes = bytes;
    return g;
  };
  std::vector<juegos::InstalledGame> l = {juego("steam", "b", 0),     juego("steam", "Zeta", 5),
                                          juego("epic", "zeta", 5),   juego("gog", "ZETA pro", 5),
                                          juego("steam", "Árbol", 5), juego("gog", "a", 9)};
  juegos::sort_games(l);
  std::vector<std::string> orden;
  for (const auto& g : l) orden.push_back(g.id);
  EXPECT_EQ(orden,
            (std::vector<std::string>{"gog|a", "steam|Zeta", "epic|zeta", "gog|ZETA pro", "steam|Árbol", "steam|b"}));

  const auto g = juegos::make_game_entry("steam", "123", "X", "D:\\Games\\X");
  EXPECT_EQ(
      juegos::to_json(g).dump(),
      R"({"id":"steam|123","tienda":"steam","id_tienda":"123","nombre":"X","bytes":0,"tam_conocido":false,"carpeta":"D:\\Games\\X","disco":"","ultimo_uso":null,"actualizado":null,"desinstalador":false,"flatpak":false})");
  EXPECT_EQ(juegos::make_game_entry("epic", "", "Y", "D:\\y").id, "epic|");
  auto sin = g;
  sin.carpeta.reset();
  EXPECT_TRUE(juegos::to_json(sin)["carpeta"].is_null());
}

// Known sizes are never walked; a folder gone or never listable keeps its
// size unknown; a walk past the 60 s stops the rest (a test clock).
TEST(Juegos, MeasuringSkipsKnownSizesAndKeepsUnlistableFoldersUnknown) {
  prueba::UnidadDePrueba t;
  win::create_directory_all(t.w("A\\sub"));
  t.escribir("A/x", std::string(70, 'x'));
  t.escribir("A/sub/y", std::string(30, 'y'));
  win::create_directory_all(t.w("Vacia"));
  auto j = [&](const char* n, const std::string& carpeta, bool conocido) {
    auto g = juegos::make_game_entry("gog", n, n, carpeta);
    g.tam_conocido = conocido;
    g.bytes = conocido ? 5 : 0;
    return g;
  };
  std::vector<juegos::InstalledGame> l = {j("conocido", t.w("A"), true), j("a", t.w("A"), false),
                                          j("vacia", t.w("Vacia"), false), j("falta", t.w("Falta"), false)};
  l.push_back(juegos::make_game_entry("gog", "sin", "sin", "X:\\y"));
  l.back().carpeta.reset();
  juegos::measure_game_folders(l);
  EXPECT_EQ(l[0].bytes, 5u);
  EXPECT_TRUE(l[1].tam_conocido);
  EXPECT_EQ(l[1].bytes, suma_find(t.h("A")));
  EXPECT_TRUE(l[2].tam_conocido);
  EXPECT_EQ(l[2].bytes, 0u);
  EXPECT_FALSE(l[3].tam_conocido);  // the folder is gone: not a measured 0 B
  EXPECT_FALSE(l[4].tam_conocido);

  // Each listing takes 40 s of a test clock: the first game's walk passes
  // the deadline, so it and the next stay unmeasured.
  std::int64_t s = 0;
  const auto base = std::chrono::steady_clock::now();
  win::set_monotonic_clock_for_test([&] { return base + std::chrono::seconds(s); });
  win::pruebas::al_listar([&](const std::string&) { s += 40; });
  std::vector<juegos::InstalledGame> m = {j("a", t.w("A"), false), j("b", t.w("Vacia"), false)};
  juegos::measure_game_folders(m);
  win::pruebas::al_listar(nullptr);
  win::set_monotonic_clock_for_test(nullptr);
  EXPECT_FALSE(m[0].tam_conocido);
  EXPECT_FALSE(m[1].tam_conocido);
}

// abrir_tienda on the fixture's registry (steam:// and goggalaxy://
// registered, the Epic scheme not): what it answers and what the shell logs.
TEST(AbrirTienda, HandsTheGameToItsStoreOrStartsTheGogUninstaller) {
  MundoJuegos m;
  ASSERT_TRUE(m.entorno.is_object());
  using R = std::variant<juegos::Resultado, std::string>;
  auto ok = [](const R& r) {
    return std::holds_alternative<juegos::Resultado>(r) ? std::get<0>(r).valor : "error: " + std::get<1>(r);
  };
  const std::string no_reconocido = "error: No se reconoce el juego. Actualiza la lista.";
  struct Caso {
    bool solo_mirar;
    const char *tienda, *accion, *id;
    std::string respuesta;
    std::string linea;  // the shell log's command line, "" for none
  } casos[] = {
      {false, "steam", "ver", " 0730 ", "tienda", "steam://nav/games/details/730"},
      {true, "steam", "ver", "730", "tienda", "steam://nav/games/details/730"},
      {false, "steam", "desinstalar", "730", "tienda", "steam://uninstall/730"},
      {true, "steam", "desinstalar", "730", "error: Quorvane está en modo \"sólo mirar\".", ""},
      {true, "gog", "desinstalar", "x", "error: Quorvane está en modo \"sólo mirar\".", ""},
      {false, "steam", "ver", "+1", no_reconocido, ""},
      {false, "steam", "ver", "1234567890123", no_reconocido, ""},
      {false, "steam", "abrir", "730", no_reconocido, ""},
      {false, "Steam", "ver", "730", no_reconocido, ""},
      {false, "origin", "ver", "730", no_reconocido, ""},
      {false, "epic", "ver", "", "error: No se pudo abrir Epic Games: puede que no esté instalada en este equipo.",
       "com.epicgames.launcher://store/library"},
      {false, "gog", "ver", "1207658924", "tienda", "goggalaxy://openGameView/1207658924"},
      {false, "gog", "desinstalar", "1207658924", "desinstalador", "D:\\GOG\\Witcher\\unins000.exe"},
      {false, "gog", "desinstalar", "1207658926", "tienda",
       "goggalaxy://openGameView/1207658926"},  // a folder named unins000.exe
      {false, "gog", "desinstalar", "1207658928", "tienda", "goggalaxy://openGameView/1207658928"},  // a network path
      {false, "gog", "desinstalar", "1207658927", "tienda", "goggalaxy://openGameView/1207658927"},  // a relative path
      {false, "gog", "desinstalar", "999", "tienda", "goggalaxy://openGameView/999"},                // no key
  };
  for (const auto& c : casos) {
    const auto antes = m.shell().size();
    EXPECT_EQ(ok(juegos::abrir_tienda(c.solo_mirar, c.tienda, c.accion, c.id)), c.respuesta)
        << c.tienda << " " << c.accion << " " << c.id;
    const auto l = m.shell();
    if (c.linea.empty()) {
      EXPECT_EQ(l.size(), antes) << c.id;
    } else {
      ASSERT_EQ(l.size(), antes + 1) << c.id;
      EXPECT_EQ(l.back()["linea"], c.linea);
    }
  }
  EXPECT_TRUE(m.shell().back()["carpeta"].is_null());
  juegos::abrir_tienda(false, "gog", "desinstalar", "1207658924");
  EXPECT_EQ(m.shell().back()["carpeta"], "D:\\GOG\\Witcher");
  // A refused elevation prompt: the code-5 text, not the generic one.
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  EXPECT_EQ(
      ok(juegos::abrir_tienda(false, "gog", "desinstalar", "1207658924")),
      "error: Windows no dio permiso para abrir el desinstalador (puede que se haya cancelado el aviso de permisos).");
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", std::nullopt);
}

}  // namespace
