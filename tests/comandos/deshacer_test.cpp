// Undo of history entries on a drive of the test (T:), judged by what stat,
// getfattr, cmp, the trash folder and the stand-in tools' log see.
#include "comun/json_ordenado.h"
#include "comandos/deshacer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "idioma/idioma.h"
#include "lib/carpeta_datos.h"
#include "win/entorno.h"
#include "win/papelera_envio.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"
#include "comun/archivos_host.h"

namespace {

using lib::Accion;
using lib::ItemAccion;

std::string shell(const std::string& orden) { return externo::salida(orden); }
bool exists(const std::string& h) { return ::prueba::existe_sin_seguir(h); }
// "links inode" of a host path, as stat prints them.
std::string links_inode(const std::string& h) { return shell("stat -c '%h %i' '" + h + "'"); }

Accion entry(std::string tipo, std::vector<ItemAccion> items, std::string regla = "") {
  Accion a;
  a.id = 7;
  a.fecha = 1'700'000'000;
  a.titulo = "t";
  a.tipo = std::move(tipo);
  for (const auto& i : items) a.bytes += i.bytes;
  a.items = std::move(items);
  a.se_puede_deshacer = true;
  a.regla = std::move(regla);
  return a;
}

class Deshacer : public ::testing::Test {
 protected:
  void SetUp() override {
    idioma::set_language("es");
    u.hogar_privado();
    win::SetEnvironmentVariableW("ProgramData", u.w("pd"));
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", u.h("herramientas.log"));
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", u.h("respuestas.json"));
    // The tools succeed unless the path says "falla".
    std::ofstream(u.h("respuestas.json")) << R"([
      {"herramienta": "compact.exe", "contiene": ["falla"], "codigo": 1},
      {"herramienta": "compact.exe", "codigo": 0},
      {"herramienta": "powercfg.exe", "contiene": ["/hibernate"], "codigo": 0}])";
  }
  void TearDown() override {
    for (const char* v : {"QUORVANE_HERRAMIENTAS_LOG", "QUORVANE_RESPUESTAS", "QUORVANE_CONSENTIMIENTO", "ProgramData"})
      win::SetEnvironmentVariableW(v, std::nullopt);
  }
  // Tool name -> argument lists, from the stand-ins' log.
  std::vector<std::vector<std::string>> calls(const std::string& herramienta) const {
    std::vector<std::vector<std::string>> r;
    std::ifstream f(u.h("herramientas.log"));
    for (std::string l; std::getline(f, l);) {
      auto j = nlohmann::json::parse(l);
      if (j["herramienta"] == herramienta) r.push_back(j["argumentos"].get<std::vector<std::string>>());
    }
    return r;
  }
  void mkdirs(const std::string& resto) const { ASSERT_EQ(std::system(("mkdir -p '" + u.h(resto) + "'").c_str()), 0); }

  prueba::UnidadDePrueba u;
  comandos::Reversiones reales = comandos::Reversiones::reales();
};

// The command: refusals first, then an entry of three moved files of which
// one cannot come back, undone twice.
TEST_F(Deshacer, RefusalsAndAPartialUndoThatTheSecondCallFinishes) {
  comandos::Estado e(u.w("datos"));
  Accion vaciar = entry("vaciar", {{"D:", 0, {}, {}}});
  vaciar.id = 3;
  vaciar.se_puede_deshacer = false;
  Accion hecha = entry("mover", {});
  hecha.id = 4;
  hecha.deshecha = true;
  Accion rara = entry("desconocido", {{u.w("x"), 1, {}, {}}});
  rara.id = 5;
  Accion mover = entry("mover", {{u.w("a.txt"), 3, u.w("movido\\a.txt"), {}},
                                 {u.w("b.txt"), 5, u.w("movido\\b.txt"), {}},
                                 {u.w("c.txt"), 7, u.w("movido\\c.txt"), {}}});
  e.set_journal({mover, rara, hecha, vaciar});
  mkdirs("movido");
  u.escribir("movido/a.txt", "aaa");
  u.escribir("movido/b.txt", "bbbbb");
  u.escribir("movido/c.txt", "ccccccc");
  u.escribir("b.txt", "vuelto a su sitio");  // b's place is taken again

  const struct {
    std::uint64_t id;
    std::string error;
  } rechazos[] = {{99, "No se encontró esa acción."},
                  {3, "Esa acción no se puede deshacer."},
                  {4, "Esa acción no se puede deshacer."}};
  for (const auto& c : rechazos) {
    auto r = comandos::deshacer(e, c.id, reales);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error) << c.id;
  }
  // A kind without a reversal: success, its entry as it was.
  auto r = comandos::deshacer(e, 5, reales);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["recuperados"], 0);
  EXPECT_TRUE(r.valor["fallidos"].empty());
  const auto entry_of = [&](std::uint64_t id) {
    for (const auto& a : lib::load_action_history(u.w("datos\\historial.json")))
      if (a.id == id) return a;
    return Accion{};
  };
  EXPECT_EQ(entry_of(5).items, rara.items);
  EXPECT_FALSE(entry_of(5).deshecha || lib::is_unfinished(entry_of(5)));

  // Look-only, from the settings and from the machine policy.
  e.ajustes.lock()->solo_mirar = true;
  const std::string solo = "Quorvane está en modo \"sólo mirar\": no hace cambios en el disco.";
  EXPECT_EQ(comandos::deshacer(e, 7, reales).error, solo);
  e.ajustes.lock()->solo_mirar = false;
  mkdirs("pd/Quorvane");
  u.escribir("pd/Quorvane/politica.json", R"({"solo_mirar": true})");
  EXPECT_EQ(comandos::deshacer(e, 7, reales).error, solo);
  ASSERT_EQ(std::remove(u.h("pd/Quorvane/politica.json").c_str()), 0);
  EXPECT_TRUE(exists(u.h("movido/a.txt")));

  r = comandos::deshacer(e, 7, reales);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["recuperados"], 2);
  EXPECT_EQ(r.valor["fallidos"], nlohmann::ordered_json::array({u.w("b.txt")}));
  EXPECT_EQ(u.leer("a.txt"), "aaa");
  EXPECT_EQ(u.leer("c.txt"), "ccccccc");
  EXPECT_EQ(u.leer("b.txt"), "vuelto a su sitio");
  EXPECT_EQ(u.leer("movido/b.txt"), "bbbbb");
  EXPECT_FALSE(exists(u.h("movido/a.txt")));
  auto en_archivo = lib::load_action_history(u.w("datos\\historial.json"));
  ASSERT_EQ(en_archivo.size(), 4u);
  EXPECT_EQ(en_archivo[0].items, (std::vector<ItemAccion>{{u.w("b.txt"), 5, u.w("movido\\b.txt"), {}}}));
  EXPECT_EQ(en_archivo[0].bytes, 5u);
  EXPECT_FALSE(en_archivo[0].deshecha);
  EXPECT_EQ(r.valor["historial"][0], lib::action_to_json(en_archivo[0]));

  // All failing: the entry keeps its item.
  ASSERT_EQ(std::remove(u.h("datos/historial.json").c_str()), 0);
  r = comandos::deshacer(e, 7, reales);
  EXPECT_EQ(r.valor["recuperados"], 0);
  EXPECT_EQ(r.valor["fallidos"].size(), 1u);
  EXPECT_EQ(entry_of(7).items, (std::vector<ItemAccion>{{u.w("b.txt"), 5, u.w("movido\\b.txt"), {}}}));
  EXPECT_FALSE(entry_of(7).deshecha || lib::is_unfinished(entry_of(7)));

  // The place is free again: the second call retries exactly that item.
  ASSERT_EQ(std::remove(u.h("b.txt").c_str()), 0);
  r = comandos::deshacer(e, 7, reales);
  EXPECT_EQ(r.valor["recuperados"], 1);
  EXPECT_EQ(u.leer("b.txt"), "bbbbb");
  en_archivo = lib::load_action_history(u.w("datos\\historial.json"));
  EXPECT_TRUE(en_archivo[0].deshecha);
  EXPECT_TRUE(en_archivo[0].items.empty());
  EXPECT_EQ(en_archivo[0].bytes, 0u);
  EXPECT_EQ(comandos::deshacer(e, 7, reales).error, "Esa acción no se puede deshacer.");
}

// The folders a move made on the other drive go once their files are back,
// as find sees them; a folder holding anything else, and what lies above the
// move's own folder, stay.
TEST_F(Deshacer, AMoveUndoneLeavesNoEmptyFoldersOfItsOwn) {
  const std::string movido = "Quorvane - movido desde T";
  mkdirs("ana/Videos");
  mkdirs("ana/Fotos");
  mkdirs(movido + "/ana/Videos/viaje");
  mkdirs(movido + "/ana/Fotos");
  u.escribir(movido + "/ana/Videos/viaje/v.mkv", "video");
  u.escribir(movido + "/ana/Videos/w.mkv", "otro");
  u.escribir(movido + "/ana/Fotos/f.jpg", "foto");
  u.escribir(movido + "/ana/Fotos/puesto por el usuario.txt", "suyo");
  const auto item = [&](const std::string& resto) { return ItemAccion{u.w(resto), 4, u.w(movido + "\\" + resto), {}}; };
  const auto queda = [&] { return shell("cd '" + u.h("") + "' && find '" + movido + "' | sort"); };

  auto o =
      comandos::undo_action(entry("mover", {item("ana\\Videos\\viaje\\v.mkv"), item("ana\\Fotos\\f.jpg")}), reales);
  EXPECT_EQ(o.devueltos.size(), 2u);
  EXPECT_EQ(queda(), movido + "\n" + movido + "/ana\n" + movido + "/ana/Fotos\n" + movido +
                         "/ana/Fotos/puesto por el usuario.txt\n" + movido + "/ana/Videos\n" + movido +
                         "/ana/Videos/w.mkv");

  o = comandos::undo_action(entry("mover", {item("ana\\Videos\\w.mkv")}), reales);
  EXPECT_EQ(o.devueltos.size(), 1u);
  EXPECT_EQ(queda(), movido + "\n" + movido + "/ana\n" + movido + "/ana/Fotos\n" + movido +
                         "/ana/Fotos/puesto por el usuario.txt");
  ASSERT_EQ(std::remove(u.h(movido + "/ana/Fotos/puesto por el usuario.txt").c_str()), 0);
  mkdirs(movido + "/ana/Fotos/x");
  mkdirs("ana/Fotos/x");
  u.escribir(movido + "/ana/Fotos/x/f2.jpg", "foto2");
  o = comandos::undo_action(entry("mover", {item("ana\\Fotos\\x\\f2.jpg")}), reales);
  EXPECT_EQ(o.devueltos.size(), 1u);
  EXPECT_FALSE(exists(u.h(movido))) << queda();
  EXPECT_TRUE(exists(u.h("ana/Fotos/x/f2.jpg")));

  // A file moved elsewhere than a move folder leaves its folder alone.
  mkdirs("otra/vacia-luego");
  u.escribir("otra/vacia-luego/z.txt", "z");
  o = comandos::undo_action(entry("mover", {{u.w("z.txt"), 1, u.w("otra\\vacia-luego\\z.txt"), {}}}), reales);
  EXPECT_EQ(o.devueltos.size(), 1u);
  EXPECT_TRUE(exists(u.h("otra/vacia-luego")));
}

// Returned items leave the entry ignoring letter case; the rest keep order.
TEST(DeshacerDiario, ReturnedPathsLeaveTheFirstEntryWithTheIdIgnoringCase) {
  Accion a = entry("mover", {{"T:\\A.txt", 1, {}, {}}, {"t:\\a.TXT", 2, {}, {}}, {"T:\\b", 4, {}, {}}});
  Accion otra = a;
  std::vector<Accion> lista{a, otra};
  comandos::drop_returned_items(lista, 7, {"T:\\a.txt"});
  EXPECT_EQ(lista[0].items, (std::vector<ItemAccion>{{"T:\\b", 4, {}, {}}}));
  EXPECT_EQ(lista[0].bytes, 4u);
  EXPECT_FALSE(lista[0].deshecha);
  EXPECT_EQ(lista[1], otra);
  comandos::drop_returned_items(lista, 7, {"T:\\B"});
  EXPECT_TRUE(lista[0].deshecha);
  // What came back stays counted: the undone entry still says what it was.
  EXPECT_EQ(lista[0].items_devueltos, 3u);
  EXPECT_EQ(lista[0].bytes_devueltos, 7u);
  EXPECT_EQ(lista[0].bytes, 0u);
}

TEST_F(Deshacer, PinEmptyFoldersAndLinksComeBack) {
  // Online-only: the pinned bit set, unpinned cleared, hidden kept.
  u.escribir("nube.txt", "x");
  ASSERT_EQ(win::SetFileAttributesW(u.w("nube.txt"), 0x100000 | 0x2), win::kErrorSuccess);
  auto o = comandos::undo_action(entry("nube", {{u.w("nube.txt"), 1, {}, {}}, {u.w("no-esta"), 1, {}, {}}}), reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("nube.txt")});
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("no-esta")});
  EXPECT_EQ(shell("getfattr --absolute-names --only-values -n user.quorvane.atributos '" + u.h("nube.txt") + "'"),
            std::to_string(0x80000 | 0x2));

  // Empty folders: made with their parents; one already there is fine; a
  // file holding the name fails and stays.
  mkdirs("ya");
  u.escribir("archivo", "de usuario");
  o = comandos::undo_action(
      entry("vacias", {{u.w("v\\w\\x"), 0, {}, {}}, {u.w("ya"), 0, {}, {}}, {u.w("archivo"), 0, {}, {}}}), reales);
  EXPECT_EQ(o.devueltos, (std::vector<std::string>{u.w("v\\w\\x"), u.w("ya")}));
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("archivo")});
  EXPECT_EQ(shell("stat -c %F '" + u.h("v/w/x") + "'"), "directory");
  EXPECT_EQ(u.leer("archivo"), "de usuario");

  // A hard link becomes its own copy; a leftover temporary goes first.
  u.escribir("conservada", "mismo contenido");
  ASSERT_TRUE(::prueba::enlace_duro(u.h("conservada").c_str(), u.h("copia").c_str()));
  u.escribir("copia.quorvane-parte", "resto");
  const std::string antes = links_inode(u.h("conservada"));
  ASSERT_EQ(antes.substr(0, 2), "2 ");
  o = comandos::undo_action(entry("enlace", {{u.w("copia"), 15, u.w("conservada"), {}}, {u.w("ya"), 0, {}, {}}}),
                            reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("copia")});
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("ya")});  // a folder
  EXPECT_EQ(links_inode(u.h("conservada")).substr(0, 2), "1 ");
  EXPECT_EQ(links_inode(u.h("copia")).substr(0, 2), "1 ");
  EXPECT_NE(links_inode(u.h("copia")), links_inode(u.h("conservada")));
  EXPECT_EQ(shell("cmp '" + u.h("copia") + "' '" + u.h("conservada") + "' && echo igual"), "igual");
  EXPECT_FALSE(exists(u.h("copia.quorvane-parte")));
}

// The folder above an empty folder or a linked copy swapped for a link to an
// outside folder shaped the same: undoing makes no folder there and splits
// no pair of names there; the real ones stay as they are.
TEST_F(Deshacer, EmptyFoldersAndLinksAreNeverUndoneThroughASwappedFolder) {
  mkdirs("p");
  mkdirs("fuera/v");
  u.escribir("p/conservada", "par de adentro");
  ASSERT_TRUE(::prueba::enlace_duro(u.h("p/conservada").c_str(), u.h("p/copia").c_str()));
  u.escribir("fuera/otra", "par de afuera");
  ASSERT_TRUE(::prueba::enlace_duro(u.h("fuera/otra").c_str(), u.h("fuera/copia").c_str()));
  const std::string par_fuera = links_inode(u.h("fuera/copia")), par_dentro = links_inode(u.h("p/copia"));
  ASSERT_EQ(par_fuera.substr(0, 2), "2 ");
  ASSERT_EQ(::rename(u.h("p").c_str(), u.h("p.real").c_str()), 0);
  ASSERT_TRUE(::prueba::enlace_simbolico(u.h("fuera").c_str(), u.h("p").c_str()));

  auto o = comandos::undo_action(entry("vacias", {{u.w("p\\v\\x"), 0, {}, {}}}), reales);
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("p\\v\\x")});
  EXPECT_FALSE(exists(u.h("fuera/v/x")));
  o = comandos::undo_action(entry("enlace", {{u.w("p\\copia"), 14, u.w("p\\conservada"), {}}}), reales);
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("p\\copia")});
  EXPECT_EQ(links_inode(u.h("fuera/copia")), par_fuera);
  EXPECT_EQ(links_inode(u.h("p.real/copia")), par_dentro);
  EXPECT_FALSE(exists(u.h("fuera/copia.quorvane-parte")));
}

// The outside tools: hibernation through powercfg elevated (only for its
// rule, and not when consent is refused), decompression through compact.
TEST_F(Deshacer, HibernationAndDecompressionGoThroughTheirTools) {
  auto o = comandos::undo_action(entry("sistema", {{"Componentes", 0, {}, {}}}, "componentes"), reales);
  EXPECT_EQ(o.fallidos, std::vector<std::string>{"Componentes"});
  EXPECT_TRUE(calls("powercfg.exe").empty());

  o = comandos::undo_action(entry("sistema", {{"Hibernación", 0, {}, {}}}, "hibernacion"), reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{"Hibernación"});
  EXPECT_EQ(calls("powercfg.exe"), (std::vector<std::vector<std::string>>{{"/hibernate", "on"}}));
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", "rechazar");
  o = comandos::undo_action(entry("sistema", {{"Hibernación", 0, {}, {}}}, "hibernacion"), reales);
  EXPECT_EQ(o.fallidos, std::vector<std::string>{"Hibernación"});
  win::SetEnvironmentVariableW("QUORVANE_CONSENTIMIENTO", std::nullopt);

  // compact starts in the file's held folder with the file's own name; a
  // file that is gone is not handed to it.
  u.escribir("grande.log", "datos");
  u.escribir("falla.log", "datos");
  o = comandos::undo_action(entry("comprimir", {{u.w("grande.log"), 5, {}, {}},
                                                {u.w("falla.log"), 5, {}, {}},
                                                {u.w("ida.log"), 5, {}, {}},
                                                {"C:\\Windows\\System32\\x.dll", 5, {}, {}}}),
                            reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("grande.log")});
  EXPECT_EQ(o.fallidos, (std::vector<std::string>{u.w("falla.log"), u.w("ida.log"), "C:\\Windows\\System32\\x.dll"}));
  EXPECT_EQ(calls("compact.exe"), (std::vector<std::vector<std::string>>{{"/u", "/exe", "/q", "grande.log"},
                                                                         {"/u", "/exe", "/q", "falla.log"}}));
}

// The folder of a compressed file swapped for a link to another folder whose
// file of that name is compressed too: the undo leaves both as they were.
TEST_F(Deshacer, DecompressionNeverFollowsAFolderSwappedForALink) {
  std::ofstream(u.h("respuestas.json")) << "[]";  // the stand-in compact itself
  const auto comprimido = [&](const std::string& resto) {
    return shell("getfattr --only-values -n user.quorvane.comprimido '" + u.h(resto) + "' 2>/dev/null");
  };
  mkdirs("sub");
  mkdirs("fuera");
  for (const char* f : {"sub/c.log", "fuera/c.log"}) {
    u.escribir(f, std::string(8192, 'c'));
    ASSERT_EQ(shell("setfattr -n user.quorvane.comprimido -v 4096 '" + u.h(f) + "' && echo si"), "si") << f;
  }
  ASSERT_EQ(::rename(u.h("sub").c_str(), u.h("sub.real").c_str()), 0);
  ASSERT_TRUE(::prueba::enlace_simbolico(u.h("fuera").c_str(), u.h("sub").c_str()));
  auto o = comandos::undo_action(entry("comprimir", {{u.w("sub\\c.log"), 4096, {}, {}}}), reales);
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("sub\\c.log")});
  EXPECT_EQ(comprimido("fuera/c.log"), "4096");
  EXPECT_EQ(comprimido("sub.real/c.log"), "4096");
  EXPECT_TRUE(calls("compact.exe").empty());

  // Without the link the same undo runs compact in the folder, and the mark goes.
  ASSERT_EQ(::unlink(u.h("sub").c_str()), 0);
  ASSERT_EQ(::rename(u.h("sub.real").c_str(), u.h("sub").c_str()), 0);
  o = comandos::undo_action(entry("comprimir", {{u.w("sub\\c.log"), 4096, {}, {}}}), reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("sub\\c.log")});
  EXPECT_EQ(comprimido("sub/c.log"), "");
  EXPECT_EQ(comprimido("fuera/c.log"), "4096");
}

// Hand-edited entries: paths that climb, are not drive-rooted or carry
// control characters fail without any tool or file step.
TEST_F(Deshacer, UnsoundPathsOfAHandEditedEntryNeverRun) {
  u.escribir("dentro.txt", "x");
  const std::vector<ItemAccion> malos{{u.w("a\\..\\..\\x"), 1, {}, {}},
                                      {"/u", 1, {}, {}},
                                      {"T:\\linea\nnueva", 1, {}, {}},
                                      {u.w("vuelve"), 1, u.w("dentro\\..\\dentro.txt"), {}}};
  for (const char* tipo : {"comprimir", "mover", "vacias", "nube"}) {
    auto o = comandos::undo_action(entry(tipo, malos), reales);
    EXPECT_TRUE(o.devueltos.empty()) << tipo;
    EXPECT_EQ(o.fallidos.size(), malos.size()) << tipo;
  }
  EXPECT_TRUE(calls("compact.exe").empty());
  EXPECT_EQ(u.leer("dentro.txt"), "x");
  EXPECT_FALSE(exists(u.h("vuelve")));
  EXPECT_EQ(shell("ls -A '" + u.h() + "' | grep -v -e herramientas -e respuestas -e home -e dentro.txt | wc -l"), "0");
}

// Installer files go back only from the marked folder; folder moves and
// archives without their engine fail and stay.
TEST_F(Deshacer, InstallerNamesComeOnlyFromTheMarkedFolder) {
  std::vector<std::pair<std::string, std::vector<std::string>>> pedidos;
  comandos::Reversiones r = reales;
  r.cache_instalador = [] { return std::string("C:\\Windows\\Installer"); };
  r.mover_instalador = [&](std::string_view de, std::string_view, const std::vector<std::string>& n) {
    pedidos.emplace_back(std::string(de), n);
    return std::vector<std::string>{n.front()};  // the second is still in use
  };
  auto o = comandos::undo_action(
      entry("instalador", {{"C:\\Windows\\Installer\\a.msi", 1, "E:\\Quorvane - Instalador de Windows\\a.msi", {}},
                           {"C:\\Windows\\Installer\\b.msp", 1, "E:\\Quorvane - Instalador de Windows\\b.msp", {}},
                           {"C:\\Windows\\Installer\\c.msi", 1, "E:\\Otra carpeta\\c.msi", {}},
                           {"C:\\Windows\\Installer\\d.msi", 1, {}, {}}}),
      r);
  EXPECT_EQ(pedidos, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                         {"E:\\Quorvane - Instalador de Windows", {"a.msi", "b.msp"}}}));
  EXPECT_EQ(o.devueltos, std::vector<std::string>{"C:\\Windows\\Installer\\a.msi"});
  EXPECT_EQ(o.fallidos.size(), 3u);

  for (const char* tipo : {"mudanza", "archivar"}) {
    o = comandos::undo_action(entry(tipo, {{u.w("carpeta"), 1, "E:\\carpeta", {}}, {u.w("sin"), 1, {}, {}}}), reales);
    EXPECT_EQ(o.fallidos, (std::vector<std::string>{u.w("carpeta"), u.w("sin")})) << tipo;
  }
}

// The Recycle Bin: the item comes back from the trash folder; a re-encoded
// video goes to the bin only when its source came back.
TEST_F(Deshacer, RecycleBinItemsAndSourceVideosComeBack) {
  u.escribir("foto.jpg", "foto");
  u.escribir("video.mkv", "original");
  u.escribir("video (Quorvane).mp4", "nuevo");
  u.escribir("otro (Quorvane).mp4", "nuevo2");
  win::SHFILEOPSTRUCTW op;
  op.pFrom = {u.w("foto.jpg"), u.w("video.mkv")};
  op.fFlags = win::kFofAllowUndo | win::kFofSilent | win::kFofNoConfirmation | win::kFofNoErrorUi;
  ASSERT_EQ(win::SHFileOperationW(op), 0);
  const std::string basura = shell("ls -A '" + u.h("home/.local/share/Trash/files") + "' | tr '\\n' ' '");
  ASSERT_EQ(basura, "foto.jpg video.mkv");

  Accion papelera = entry("papelera", {{u.w("FOTO.jpg"), 4, {}, {}}, {u.w("nunca.txt"), 1, {}, {}}});
  papelera.fecha = static_cast<std::uint64_t>(::time(nullptr));
  auto o = comandos::undo_action(papelera, reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("FOTO.jpg")});
  EXPECT_EQ(o.fallidos, std::vector<std::string>{u.w("nunca.txt")});
  EXPECT_EQ(u.leer("foto.jpg"), "foto");

  // Reached through a folder link: found under its canonical path, put back
  // in the link's target.
  mkdirs("real");
  u.escribir("real/f.txt", "por el enlace");
  ASSERT_TRUE(::prueba::enlace_simbolico(u.h("real").c_str(), u.h("enlace").c_str()));
  op.pFrom = {u.w("real\\f.txt")};
  ASSERT_EQ(win::SHFileOperationW(op), 0);
  Accion por_enlace = entry("papelera", {{u.w("enlace\\f.txt"), 1, {}, u.w("real\\f.txt")}});
  por_enlace.fecha = papelera.fecha;
  o = comandos::undo_action(por_enlace, reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("enlace\\f.txt")});
  EXPECT_EQ(u.leer("real/f.txt"), "por el enlace");

  Accion video = entry("comprimir_video", {{u.w("video.mkv"), 8, u.w("video (Quorvane).mp4"), {}},
                                           {u.w("otro.mkv"), 8, u.w("otro (Quorvane).mp4"), {}}});
  video.fecha = papelera.fecha;
  o = comandos::undo_action(video, reales);
  EXPECT_EQ(o.devueltos, std::vector<std::string>{u.w("video.mkv")});
  EXPECT_EQ(u.leer("video.mkv"), "original");
  EXPECT_FALSE(exists(u.h("video (Quorvane).mp4")));
  EXPECT_EQ(u.leer("otro (Quorvane).mp4"), "nuevo2");
  // The re-encoded file is in the bin, not gone for good.
  EXPECT_EQ(shell("ls -A '" + u.h("home/.local/share/Trash/files") + "'"), "video (Quorvane).mp4");
}

// Of several deletions of one path, the one made by the action.
TEST(DeshacerPapelera, TheDeletionOfTheActionIsChosen) {
  auto e = [](std::int64_t f) {
    win::EntradaPapelera x;
    x.fecha = f;
    return x;
  };
  const struct {
    std::vector<std::int64_t> fechas;
    std::size_t elegida;
  } casos[] = {
      {{5000, 1000, 998}, 2},   // at the threshold, the earliest after it
      {{3600, 1001, 1001}, 1},  // a tie at the earliest: the first listed
      {{500, 900, 900}, 2},     // all before it: the latest, the last listed on a tie
  };
  for (const auto& c : casos) {
    std::vector<win::EntradaPapelera> l;
    for (auto f : c.fechas) l.push_back(e(f));
    EXPECT_EQ(comandos::choose_deletion(l, 1000), c.elegida) << c.fechas[0];  // action at 1000: threshold 998
  }
}

}  // namespace
