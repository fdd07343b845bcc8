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
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

#include <re2/re2.h>

#include "comun/barrido.h"
#include "mundo.h"
#include "ventana_web.h"
#include "comun/archivos_host.h"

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
    const auto otra = prueba::carpeta_en_otro_sistema("qv-papelera");
    if (!otra) GTEST_SKIP() << "no second file system to write on";
    g = *otra;
    // H: a destination for moves, on F:'s file system.
    fs::create_directories(raiz / "h");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << nlohmann::json{{"C", {{"carpeta", "/"}}},
                                              {"F", {{"carpeta", f.string()}, {"tipo", "fijo"}}},
                                              {"G", {{"carpeta", g.string()}, {"tipo", "fijo"}}},
                                              {"H", {{"carpeta", (raiz / "h").string()}, {"tipo", "fijo"}}}}
                                   .dump();
    const std::string home = (raiz / "home").string(), datos = (raiz / "home/.local/share").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", datos},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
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
  escribir(datos_host() / "historial.json", nlohmann::json::array({{{"id", 1},
                                                                    {"fecha", antes},
                                                                    {"titulo", "Desde Explorar"},
                                                                    {"tipo", "papelera"},
                                                                    {"items", items},
                                                                    {"bytes", 27},
                                                                    {"fallidos", nlohmann::json::array()},
                                                                    {"deshecha", false},
                                                                    {"se_puede_deshacer", true},
                                                                    {"regla", "explorar"}}})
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

// A run killed half-way through sending three files left its planned entry
// unfinished, with two of them in the bin: the next start settles it before
// anything else, so the history lists just those two and undoing brings
// them back; the third, never sent, stays where it was.
TEST_F(PapeleraVentana, AnUnfinishedEntryIsSettledWhenTheProgramStarts) {
  const auto antes = static_cast<std::uint64_t>(std::time(nullptr)) - 1;
  nlohmann::json items = nlohmann::json::array();
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
    escribir(f / "plan" / n, std::string("datos de ") + n);
    items.push_back({{"ruta", std::string("F:\\plan\\") + n}, {"bytes", 12}, {"pendiente", true}});
  }
  for (const char* n : {"a.txt", "b.txt"})
    ASSERT_EQ(del_sistema(env_trash + "trash-put '" + (f / "plan" / n).string() + "'"), "") << n;
  // The killed run's process is gone: a child that has ended.
  const std::string muerto = del_sistema("sh -c 'echo $$'");
  escribir(datos_host() / "historial.json", nlohmann::json::array({{{"id", 1},
                                                                    {"fecha", antes},
                                                                    {"titulo", "Archivos grandes"},
                                                                    {"tipo", "papelera"},
                                                                    {"items", items},
                                                                    {"bytes", 36},
                                                                    {"fallidos", nlohmann::json::array()},
                                                                    {"deshecha", false},
                                                                    {"se_puede_deshacer", true},
                                                                    {"regla", "grandes"},
                                                                    {"en_curso", true},
                                                                    {"proceso", std::stoul(muerto)}}})
                                                .dump());
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  auto [estado, cuerpo] = v.orden("historial", nlohmann::json::object());
  ASSERT_EQ(estado, 200) << cuerpo;
  const auto h = nlohmann::json::parse(cuerpo);
  ASSERT_EQ(h.size(), 1u) << cuerpo;
  EXPECT_FALSE(h[0].contains("en_curso")) << cuerpo;
  V anotadas;
  for (const auto& i : h[0]["items"]) {
    anotadas.push_back(i["ruta"]);
    EXPECT_FALSE(i.contains("pendiente")) << cuerpo;
  }
  EXPECT_EQ(anotadas, (V{"F:\\plan\\a.txt", "F:\\plan\\b.txt"}));

  auto [e2, deshecho] = v.orden("deshacer", {{"id", 1}});
  ASSERT_EQ(e2, 200) << deshecho;
  EXPECT_EQ(nlohmann::json::parse(deshecho)["recuperados"], 2) << deshecho;
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) EXPECT_EQ(leer(f / "plan" / n), std::string("datos de ") + n);
  EXPECT_EQ(del_sistema(env_trash + "trash-list").find((f / "plan").string()), std::string::npos);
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
      "avance-accion", [](const nlohmann::json& a) { return a["hechos"] == a["total"]; },
      [&] {
        std::tie(estado, cuerpo) =
            v.orden("aplicar", {{"id", volcados["id"]}, {"rutas", {"f:\\DUMPS\\app.dmp", "G:\\dumps\\otra app.dmp"}}});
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

// A folder above the analysed items swapped for a link after the analysis
// (the items' folder, the analysed root itself, a link to another drive; to
// the bin and deleted for good): `aplicar` acts on nothing the link leads to.
// The canaries outside have the same names and are checked with b3sum.
TEST_F(PapeleraVentana, AFolderSwappedForALinkAfterTheAnalysisRedirectsNothing) {
  struct Caso {
    const char* nombre;
    fs::path raiz_host;  // the analysed root
    std::string raiz;
    fs::path cambiado;  // the folder swapped for a link
    fs::path fuera;     // where the link leads
    bool definitivo;
  };
  const Caso casos[] = {
      {"the items' folder", f / "uno", "F:\\uno", f / "uno" / "dumps", f / "fuera1", false},
      {"the root", f / "dos", "F:\\dos", f / "dos", f / "fuera2", false},
      {"to another drive", g / "tres", "G:\\tres", g / "tres" / "dumps", f / "fuera3", false},
      {"deleted for good", f / "cuatro", "F:\\cuatro", f / "cuatro" / "dumps", f / "fuera4", true},
  };
  const std::string mb2(2 * 1'048'576, 'x');
  nombres_g = {"tres/dumps/app.dmp"};
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  for (const auto& c : casos) {
    escribir(c.raiz_host / "dumps" / "app.dmp", mb2);
    // The link leads to a folder shaped as the one it replaces.
    const fs::path canario = c.cambiado == c.raiz_host ? c.fuera / "dumps" / "app.dmp" : c.fuera / "app.dmp";
    // Of the item's size too, so only the link can tell them apart.
    std::string bytes = "canario " + std::string(c.nombre);
    bytes.resize(mb2.size(), '.');
    escribir(canario, bytes);
    const std::string huella = del_sistema("b3sum '" + canario.string() + "'");
    const auto volcados = Ventana::finding(v.analizar({c.raiz}), "volcados");
    ASSERT_TRUE(volcados.is_object()) << c.nombre;
    V rutas;
    for (const auto& i : volcados["items"]) rutas.push_back(i["ruta"]);
    ASSERT_EQ(rutas, V{c.raiz + "\\dumps\\app.dmp"}) << c.nombre;

    fs::rename(c.cambiado, c.cambiado.string() + ".real");
    fs::create_directory_symlink(c.fuera, c.cambiado);
    auto [estado, cuerpo] =
        v.orden("aplicar", {{"id", volcados["id"]}, {"rutas", rutas}, {"definitivo", c.definitivo}});
    if (estado == 200) {
      EXPECT_EQ(nlohmann::json::parse(cuerpo)["resultado"]["hechos"], 0) << c.nombre << cuerpo;
    }
    EXPECT_EQ(del_sistema("b3sum '" + canario.string() + "'"), huella) << c.nombre;
    const fs::path real = c.cambiado == c.raiz_host ? fs::path(c.cambiado.string() + ".real") / "dumps" / "app.dmp"
                                                    : fs::path(c.cambiado.string() + ".real") / "app.dmp";
    EXPECT_EQ(leer(real), mb2) << c.nombre;
    const std::string listado = del_sistema(env_trash + "trash-list");
    EXPECT_EQ(listado.find(c.fuera.string()), std::string::npos) << c.nombre << listado;
  }
}

// The same swaps for the empty-folder finding and for a move to another
// drive (F: is the system drive here, so a 600 MB file unchanged for two
// years is offered to move): the outside empty folder stays, the outside
// file of the same name and size stays where it is with its b3sum, and
// nothing reaches the destination drive.
TEST_F(PapeleraVentana, EmptyFoldersAndMovesFollowNoFolderSwappedAfterTheAnalysis) {
  struct Caso {
    const char* nombre;
    const char* regla;
    fs::path raiz_host;  // the analysed root, holding viejo\<item>
    std::string raiz;
    bool raiz_cambiada;  // the root swapped, else viejo
    fs::path fuera;      // where the link leads, shaped as what it replaces
  };
  const Caso casos[] = {
      {"vacias_padre", "vacias", f / "v1", "F:\\v1", false, f / "fuera_v1"},
      {"vacias_raiz_otra_unidad", "vacias", f / "v2", "F:\\v2", true, g / "fuera_v2"},
      {"mover_padre", "viejos_sistema", f / "m1", "F:\\m1", false, f / "fuera_m1"},
      {"mover_raiz_otra_unidad", "viejos_sistema", f / "m2", "F:\\m2", true, g / "fuera_m2"},
  };
  constexpr std::uintmax_t k600 = 600ull * 1'048'576;
  const auto hace = std::chrono::system_clock::now() - std::chrono::hours(24 * 730);
  const std::string creado =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(hace.time_since_epoch()).count());
  // viejo\<item> and a file beside it, under `base`; the file to move is
  // sparse (its size is what counts), starts with `marca`, and was made and
  // last changed two years ago.
  const auto armar = [&](const fs::path& base, bool vacias, const std::string& marca) {
    escribir(base / "viejo" / "queda.txt", marca);
    if (vacias) {
      fs::create_directories(base / "viejo" / "vacia");
      return base / "viejo" / "vacia";
    }
    const fs::path p = base / "viejo" / "grande.bin";
    escribir(p, marca);
    fs::resize_file(p, k600);
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(hace));
    // Only the analysed ones need it (G:'s tmpfs may keep no user attributes).
    (void)prueba::poner_creado(p, creado);
    return p;
  };
  nombres_g = {};
  auto conSistema = entorno;
  conSistema.emplace_back("SystemDrive", "F:");
  Ventana v(conSistema);
  ASSERT_FALSE(v.token.empty());
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    const bool vacias = std::string(c.regla) == "vacias";
    armar(c.raiz_host, vacias, "dentro");
    // The link leads to the root's twin, or to viejo's.
    const fs::path canario = armar(c.fuera, vacias, "canario " + std::string(c.nombre));
    const fs::path destino_link = c.raiz_cambiada ? c.fuera : c.fuera / "viejo";
    const fs::path testigo = canario.parent_path() / (vacias ? "queda.txt" : "grande.bin");
    const std::string huella = del_sistema("b3sum '" + testigo.string() + "'");

    const auto h = Ventana::finding(v.analizar({c.raiz}), c.regla);
    ASSERT_TRUE(h.is_object()) << c.regla;
    const std::string item = c.raiz + (vacias ? "\\viejo\\vacia" : "\\viejo\\grande.bin");
    V rutas;
    for (const auto& i : h["items"]) rutas.push_back(i["ruta"]);
    ASSERT_NE(std::find(rutas.begin(), rutas.end(), item), rutas.end()) << h.dump();

    const fs::path cambiado = c.raiz_cambiada ? c.raiz_host : c.raiz_host / "viejo";
    fs::rename(cambiado, cambiado.string() + ".real");
    fs::create_directory_symlink(destino_link, cambiado);
    nlohmann::json args = {{"id", h["id"]}, {"rutas", {item}}};
    if (!vacias) args["destino"] = "H:";
    auto [estado, cuerpo] = v.orden("aplicar", args);
    if (estado == 200) {
      EXPECT_EQ(nlohmann::json::parse(cuerpo)["resultado"]["hechos"], 0) << cuerpo;
    }
    EXPECT_EQ(del_sistema("b3sum '" + testigo.string() + "'"), huella);
    std::error_code ec;
    EXPECT_TRUE(vacias ? fs::is_directory(canario) : fs::file_size(canario, ec) == k600) << canario;
    const fs::path real =
        (c.raiz_cambiada ? fs::path(c.raiz_host.string() + ".real") / "viejo" : fs::path(cambiado.string() + ".real")) /
        canario.filename();
    EXPECT_TRUE(fs::exists(real));
    EXPECT_EQ(del_sistema("find '" + (raiz / "h").string() + "' -mindepth 1 | wc -l"), "0");
  }

  // The folder the move makes on H: planted beforehand as a link to an
  // outside folder: nothing is written through it, and the file stays.
  const fs::path grande = armar(f / "m3", false, "dentro");
  escribir(f / "fuera_m3" / "canario.txt", "canario m3");
  const std::string huella = del_sistema("b3sum '" + (f / "fuera_m3" / "canario.txt").string() + "'");
  fs::create_directory_symlink(f / "fuera_m3", raiz / "h" / "Quorvane - movido desde F");
  const auto h = Ventana::finding(v.analizar({"F:\\m3"}), "viejos_sistema");
  ASSERT_TRUE(h.is_object());
  auto [estado, cuerpo] =
      v.orden("aplicar", {{"id", h["id"]}, {"rutas", {"F:\\m3\\viejo\\grande.bin"}}, {"destino", "H:"}});
  if (estado == 200) {
    EXPECT_EQ(nlohmann::json::parse(cuerpo)["resultado"]["hechos"], 0) << cuerpo;
  }
  EXPECT_EQ(fs::file_size(grande), k600);
  EXPECT_EQ(del_sistema("find '" + (f / "fuera_m3").string() + "' -mindepth 1"),
            (f / "fuera_m3" / "canario.txt").string());
  EXPECT_EQ(del_sistema("b3sum '" + (f / "fuera_m3" / "canario.txt").string() + "'"), huella);

  // Without the planted link the same move is made.
  fs::remove(raiz / "h" / "Quorvane - movido desde F");
  std::tie(estado, cuerpo) =
      v.orden("aplicar", {{"id", h["id"]}, {"rutas", {"F:\\m3\\viejo\\grande.bin"}}, {"destino", "H:"}});
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(nlohmann::json::parse(cuerpo)["resultado"]["hechos"], 1) << cuerpo;
  EXPECT_EQ(fs::file_size(raiz / "h" / "Quorvane - movido desde F" / "m3" / "viejo" / "grande.bin"), k600);
  EXPECT_FALSE(fs::exists(grande));
}

// The analysed file replaced by a folder of the same name before `aplicar`:
// the user's folder goes neither to the bin nor away for good.
TEST_F(PapeleraVentana, AnItemReplacedByAFolderAfterTheAnalysisStays) {
  const fs::path item = f / "trabajo" / "dumps" / "informe.dmp";
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  for (bool definitivo : {false, true}) {
    SCOPED_TRACE(definitivo ? "for good" : "to the bin");
    fs::remove_all(item);
    escribir(item, std::string(2 * 1'048'576, 'x'));
    const auto h = Ventana::finding(v.analizar({"F:\\trabajo"}), "volcados");
    ASSERT_TRUE(h.is_object());
    fs::remove(item);
    escribir(item / "importante.txt", "importante");
    const std::string importante = (item / "importante.txt").string();
    const std::string huella = del_sistema("b3sum '" + importante + "'");
    auto [estado, cuerpo] = v.orden(
        "aplicar", {{"id", h["id"]}, {"rutas", {"F:\\trabajo\\dumps\\informe.dmp"}}, {"definitivo", definitivo}});
    if (estado == 200) {
      EXPECT_EQ(nlohmann::json::parse(cuerpo)["resultado"]["hechos"], 0) << cuerpo;
    }
    EXPECT_EQ(del_sistema("b3sum '" + importante + "'"), huella);
    EXPECT_EQ(del_sistema(env_trash + "trash-list").find("informe.dmp"), std::string::npos);
  }
}

// Two names of one file (a1, a2) and a copy a3; two names of another (b1,
// b2) and its copy b3, the newest, kept. A name whose file has another name
// frees nothing when it goes: only a3 is offered, and what the bin and the
// links free is what du measures, as the history says. The links' undo
// leaves the pair a1/a2 one file, as it was.
TEST_F(PapeleraVentana, HardLinkedNamesAreNotOfferedAndTheFreedBytesAreDus) {
  constexpr std::uint64_t kA = 22 * 1'048'576, kB = 21 * 1'048'576;
  const auto ayer = fs::file_time_type::clock::now() - std::chrono::hours(24);
  escribir(g / "a" / "a3", std::string(kA, 'a'));
  fs::last_write_time(g / "a" / "a3", ayer);
  escribir(g / "a" / "a1", std::string(kA, 'a'));
  fs::create_hard_link(g / "a" / "a1", g / "a" / "a2");
  escribir(g / "b" / "b1", std::string(kB, 'b'));
  fs::last_write_time(g / "b" / "b1", ayer);
  fs::create_hard_link(g / "b" / "b1", g / "b" / "b2");
  escribir(g / "b" / "b3", std::string(kB, 'b'));
  nombres_g = {"a/a3"};
  const auto du = [&] { return std::stoull(del_sistema("du -sB1 '" + g.string() + "'")); };
  const auto inodo = [&](const char* n) { return del_sistema("stat -c '%i %h' '" + (g / n).string() + "'"); };
  const std::string par = inodo("a/a1");
  ASSERT_EQ(inodo("a/a2"), par);

  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  const auto ofrecidos = [&] {
    const auto h = Ventana::finding(v.analizar({"G:\\"}), "repetidos");
    std::vector<std::pair<std::string, std::uint64_t>> r;
    if (h.is_object())
      for (const auto& i : h["items"]) r.emplace_back(i["ruta"].get<std::string>(), i["local"].get<std::uint64_t>());
    return std::pair{h.is_object() ? h["id"].get<std::string>() : "", r};
  };
  const std::vector<std::pair<std::string, std::uint64_t>> solo_a3 = {{"G:\\a\\a3", kA}};

  auto [id, items] = ofrecidos();
  ASSERT_EQ(items, solo_a3);
  const auto antes = du();
  auto [e1, aplicado] = v.orden("aplicar", {{"id", id}, {"rutas", {"G:\\a\\a3"}}});
  ASSERT_EQ(e1, 200) << aplicado;
  const auto enviado = nlohmann::json::parse(aplicado)["resultado"]["accion"];
  ASSERT_TRUE(enviado.is_object()) << aplicado;
  EXPECT_EQ(enviado["bytes"], kA);
  EXPECT_EQ(antes - du(), kA);
  auto [e2, vuelto] = v.orden("deshacer", {{"id", enviado["id"]}});
  ASSERT_EQ(e2, 200) << vuelto;
  EXPECT_EQ(du(), antes);

  std::tie(id, items) = ofrecidos();
  ASSERT_EQ(items, solo_a3);
  auto [e3, enlazado] = v.orden("enlazar_repetidos", {{"id", id}, {"rutas", {"G:\\a\\a3"}}});
  ASSERT_EQ(e3, 200) << enlazado;
  const auto enlace = nlohmann::json::parse(enlazado)["resultado"]["accion"];
  ASSERT_TRUE(enlace.is_object()) << enlazado;
  EXPECT_EQ(enlace["bytes"], kA);
  EXPECT_EQ(antes - du(), kA);
  EXPECT_EQ(inodo("a/a3"), par.substr(0, par.find(' ')) + " 3");
  auto [e4, separado] = v.orden("deshacer", {{"id", enlace["id"]}});
  ASSERT_EQ(e4, 200) << separado;
  EXPECT_EQ(du(), antes);
  EXPECT_EQ(inodo("a/a1"), par);
  EXPECT_EQ(inodo("a/a2"), par);
  EXPECT_EQ(leer(g / "a" / "a3"), std::string(kA, 'a'));
}

// What Explorar sends must lead inside the analysis when resolved: a link
// among its folders, a sibling that differs only in case (this file system
// keeps them apart), and one whose first letter is the Kelvin sign (NTFS
// keeps that apart from "k") are refused whole; the canaries stay as b3sum saw them.
TEST_F(PapeleraVentana, ExplorarSendsNothingThatLeadsOutsideTheAnalysis) {
  const std::string kelvin =
      "\xE2\x84\xAA"
      "raiz";
  escribir(g / "raiz" / "propio.txt", "propio");
  escribir(g / "kraiz" / "otro.txt", "otro");
  const fs::path canarios[] = {g / "fuera" / "canario.txt", g / "RAIZ" / "canario.txt", g / kelvin / "canario.txt"};
  for (const auto& c : canarios) escribir(c, "canario de " + c.parent_path().filename().string());
  fs::create_directory_symlink(g / "fuera", g / "raiz" / "enlace_dir");
  // What a faulty send would leave in the bin is taken out again.
  nombres_g = {"raiz/propio.txt", "fuera/canario.txt", "RAIZ/canario.txt", "RAIZ", kelvin + "/canario.txt", kelvin};
  const auto huellas = [&] {
    std::string r;
    for (const auto& c : canarios) r += del_sistema("b3sum '" + c.string() + "'") + "\n";
    return r;
  };
  const std::string antes = huellas();

  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  v.analizar({"G:\\raiz", "G:\\kraiz"});
  const V fuera = {"G:\\raiz\\enlace_dir\\canario.txt", "G:\\RAIZ\\canario.txt", "G:\\RAIZ",
                   "G:\\" + kelvin + "\\canario.txt", "G:\\" + kelvin};
  for (const auto& ruta : fuera) {
    auto [estado, cuerpo] = v.orden("papelera_desde_explorar", {{"rutas", {ruta}}});
    EXPECT_EQ(estado, 422) << ruta;
    EXPECT_EQ(cuerpo, "\"" + ruta + "\" no se puede tocar desde Quorvane.") << ruta;
  }
  EXPECT_EQ(huellas(), antes);
  const std::string listado = del_sistema(env_trash + "trash-list");
  for (const auto& c : canarios) EXPECT_EQ(listado.find(c.parent_path().string()), std::string::npos) << listado;

  // What is inside goes.
  auto [estado, cuerpo] = v.orden("papelera_desde_explorar", {{"rutas", {"G:\\raiz\\propio.txt"}}});
  ASSERT_EQ(estado, 200) << cuerpo;
  EXPECT_EQ(nlohmann::json::parse(cuerpo)["hechos"], 1) << cuerpo;
  EXPECT_FALSE(fs::exists(g / "raiz" / "propio.txt"));
  EXPECT_EQ(huellas(), antes);
}

// A helper swaps <root>\race.txt between a file of the root and a link to
// an outside canary while previews of it run: no preview ever shows the canary.
TEST_F(PapeleraVentana, APreviewNeverShowsWhatASwappedLinkLeadsTo) {
  escribir(g / "fuera" / "canario.txt", "CANARIO de fuera");
  escribir(g / "raiz" / "race.txt", "propio");
  nombres_g = {};
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  v.analizar({"G:\\raiz"});

  std::atomic<bool> parar{false};
  std::thread cambiador([&] {
    const std::string race = (g / "raiz" / "race.txt").string(), archivo = (g / "raiz" / "a.tmp").string(),
                      enlace = (g / "raiz" / "l.tmp").string(), canario = (g / "fuera" / "canario.txt").string();
    while (!parar) {
      if (FILE* f = ::fopen(archivo.c_str(), "w")) {
        ::fputs("propio", f);
        ::fclose(f);
      }
      ::rename(archivo.c_str(), race.c_str());
      ::prueba::enlace_simbolico(canario.c_str(), enlace.c_str());
      ::rename(enlace.c_str(), race.c_str());
    }
  });
  // Previews for 5 s (20 s in the whole run), as many as the machine makes,
  // and on until one showed the file itself; nothing here may throw while
  // the helper runs.
  int fugas = 0, propios = 0, vistas = 0;
  const auto desde = std::chrono::steady_clock::now();
  const auto fin = desde + std::chrono::seconds(prueba::barrido_completo() ? 20 : 5);
  while (std::chrono::steady_clock::now() < fin ||
         (propios == 0 && std::chrono::steady_clock::now() < desde + std::chrono::minutes(5))) {
    auto [estado, cuerpo] = v.orden("vista_previa", {{"ruta", "G:\\raiz\\race.txt"}});
    if (estado != 200) continue;
    ++vistas;
    const auto r = nlohmann::json::parse(cuerpo, nullptr, false);
    const std::string datos = r.is_object() && r["datos"].is_string() ? r["datos"].get<std::string>() : cuerpo;
    fugas += datos.find("CANARIO") != std::string::npos;
    propios += datos == "propio";
  }
  parar = true;
  cambiador.join();
  EXPECT_EQ(fugas, 0) << "of " << vistas;
  EXPECT_GT(propios, 0) << "of " << vistas;  // the file itself is still shown
}

// Explorar may send a folder as "G:\\proyectos\\py\\": the entry must name it
// as the bin does, or the undo finds nothing to bring back.
TEST_F(PapeleraVentana, FoldersSentFromExplorarWithTrailingSeparatorsComeBack) {
  escribir(g / "proyectos" / "py" / "main.py", "print(1)");
  escribir(g / "otra" / "sub" / "x.txt", "equis");
  nombres_g = {"proyectos/py", "otra/sub"};
  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  v.analizar({"G:\\"});
  auto [estado, cuerpo] = v.orden("papelera_desde_explorar", {{"rutas", {"G:\\proyectos\\py\\", "G:\\otra\\\\sub//"}}});
  ASSERT_EQ(estado, 200) << cuerpo;
  const auto r = nlohmann::json::parse(cuerpo);
  ASSERT_EQ(r["hechos"], 2) << cuerpo;
  V anotadas;
  for (const auto& i : r["accion"]["items"]) anotadas.push_back(i["ruta"]);
  std::sort(anotadas.begin(), anotadas.end());
  EXPECT_EQ(anotadas, (V{"G:\\otra\\sub", "G:\\proyectos\\py"}));
  const std::string listado = del_sistema(env_trash + "trash-list");
  EXPECT_NE(listado.find((g / "proyectos" / "py").string()), std::string::npos) << listado;
  EXPECT_FALSE(fs::exists(g / "proyectos" / "py"));

  auto [e2, deshecho] = v.orden("deshacer", {{"id", r["accion"]["id"]}});
  ASSERT_EQ(e2, 200) << deshecho;
  const auto d = nlohmann::json::parse(deshecho);
  EXPECT_EQ(d["recuperados"], 2) << deshecho;
  EXPECT_EQ(d["fallidos"], nlohmann::json::array());
  EXPECT_EQ(leer(g / "proyectos" / "py" / "main.py"), "print(1)");
  EXPECT_EQ(leer(g / "otra" / "sub" / "x.txt"), "equis");
  const std::string despues = del_sistema(env_trash + "trash-list");
  EXPECT_EQ(despues.find((g / "proyectos" / "py").string()), std::string::npos) << despues;
}
#endif

}  // namespace
