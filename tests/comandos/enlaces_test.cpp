// Duplicates replaced by hard links on a drive of the test (T:, /tmp) with a
// second one on another file system (U:, /dev/shm); stat and cmp judge.
#include "comun/json_ordenado.h"
#include "comandos/enlaces.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "comandos/deshacer.h"
#include "idioma/idioma.h"
#include "win/pruebas.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"
#include "comun/archivos_host.h"
#include "comun/temporal.h"

namespace {

std::string shell(const std::string& orden) { return externo::salida(orden); }
std::string links_inode(const std::string& h) { return shell("stat -c '%h %i' '" + h + "'"); }
bool exists(const std::string& h) { return ::prueba::existe_sin_seguir(h); }

class Enlazar : public ::testing::Test {
 protected:
  Enlazar() : otra_(crear_otra()), u('T', ", \"U\": {\"carpeta\": \"" + otra_ + "\"}") {}
  ~Enlazar() override { (void)std::system(("rm -rf '" + otra_ + "'").c_str()); }
  static std::string crear_otra() {
#ifdef _WIN32
    return ::prueba::carpeta_temporal("quorvane-enlaces");
#else
    // Another file system than the test drive's.
    char plantilla[] = "/dev/shm/quorvane-enlaces-XXXXXX";
    char* d = ::mkdtemp(plantilla);
    return d ? d : "/dev/shm";
#endif
  }
  void SetUp() override { idioma::set_language("es"); }

  corrida::Item copia(const std::string& ruta, const std::string& original, std::uint64_t bytes) {
    corrida::Item i;
    i.ruta = ruta;
    i.original = original;
    i.bytes = i.local = bytes;
    return i;
  }
  void hold(std::vector<corrida::Item> items, std::string regla = "repetidos") {
    corrida::Hallazgo h;
    h.id = "rep";
    h.regla = std::move(regla);
    h.items = std::move(items);
    for (const auto& i : h.items) h.bytes += i.bytes, h.local += i.local;
    comandos::Resumen r;
    r.hallazgos.push_back(std::move(h));
    *e.resumen_actual.lock() = std::move(r);
  }

  std::string otra_;
  prueba::UnidadDePrueba u;
  comandos::Estado e{u.w("datos")};
};

TEST_F(Enlazar, LinksOnOneDriveRefusesTheRestAndUndoSeparatesThem) {
  const std::string datos(4096, 'd');
  for (const char* n : {"k.bin", "c1.bin", "c2.bin", "editada.bin"}) u.escribir(n, datos);
  u.escribir("editada.bin", datos.substr(1) + "X");
  { std::ofstream(otra_ + "/lejos.bin") << datos; }
  u.escribir("c1.bin.quorvane-enlace", "resto");
  corrida::Item sin_original;
  sin_original.ruta = u.w("suelta.bin");
  hold({copia(u.w("c1.bin"), u.w("k.bin"), 4096), copia(u.w("c2.bin"), u.w("k.bin"), 4096),
        copia(u.w("editada.bin"), u.w("k.bin"), 4096), copia("U:\\lejos.bin", u.w("k.bin"), 4096),
        copia(u.w("no-elegida.bin"), u.w("k.bin"), 10), sin_original});

  auto r = comandos::enlazar_repetidos(
      e, "rep", {u.w("c1.bin"), u.w("c2.bin"), u.w("c1.bin"), u.w("editada.bin"), "U:\\lejos.bin", u.w("suelta.bin")});
  ASSERT_TRUE(r.ok) << r.error;
  const auto& res = r.valor["resultado"];
  EXPECT_EQ(res["hechos"], 2);
  EXPECT_EQ(res["bytes"], 8192);
  ASSERT_EQ(res["fallidos"].size(), 2u);
  EXPECT_EQ(res["fallidos"][0], u.w("editada.bin") + ": ya no son iguales");
  EXPECT_EQ(res["fallidos"][1].get<std::string>().rfind("U:\\lejos.bin: no se pudo enlazar (", 0), 0u)
      << res["fallidos"][1];
  EXPECT_NE(res["fallidos"][1].get<std::string>().find("(os error 17)): tienen que estar en el mismo disco"),
            std::string::npos)
      << res["fallidos"][1];
  EXPECT_EQ(res["accion"]["tipo"], "enlace");
  EXPECT_EQ(res["accion"]["regla"], "repetidos");
  EXPECT_EQ(res["accion"]["items"][1]["destino"], u.w("k.bin"));
  EXPECT_TRUE(res["accion"]["fallidos"].empty());
  EXPECT_EQ(res["cancelado"], false);
  EXPECT_EQ(r.valor["hallazgo"]["items"].size(), 4u);
  EXPECT_EQ(r.valor["hallazgo"]["bytes"], 4096 * 2 + 10);

  // One file with three names; the edited and the far copy untouched.
  EXPECT_EQ(links_inode(u.h("c1.bin")), links_inode(u.h("k.bin")));
  EXPECT_EQ(links_inode(u.h("c2.bin")), links_inode(u.h("k.bin")));
  EXPECT_EQ(links_inode(u.h("k.bin")).substr(0, 2), "3 ");
  EXPECT_EQ(links_inode(u.h("editada.bin")).substr(0, 2), "1 ");
  EXPECT_FALSE(exists(u.h("c1.bin.quorvane-enlace")));
  EXPECT_EQ(shell("cmp '" + otra_ + "/lejos.bin' '" + u.h("k.bin") + "' && echo igual"), "igual");

  auto historial = lib::load_action_history(u.w("datos\\historial.json"));
  ASSERT_EQ(historial.size(), 1u);
  const auto id = historial[0].id;
  EXPECT_EQ(res["accion"]["id"], id);

  auto d = comandos::deshacer(e, id, comandos::Reversiones::reales());
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.valor["recuperados"], 2);
  for (const char* n : {"c1.bin", "c2.bin", "k.bin"}) EXPECT_EQ(links_inode(u.h(n)).substr(0, 2), "1 ") << n;
  EXPECT_NE(links_inode(u.h("c1.bin")), links_inode(u.h("k.bin")));
  EXPECT_EQ(shell("cmp '" + u.h("c1.bin") + "' '" + u.h("k.bin") + "' && echo igual"), "igual");
  EXPECT_TRUE(lib::load_action_history(u.w("datos\\historial.json"))[0].deshecha);
}

TEST_F(Enlazar, CommandErrorsAndNothingLinked) {
  const struct {
    bool con_analisis;
    std::string regla;
    bool solo_mirar;
    std::string error;
  } casos[] = {
      {false, "repetidos", false, "No hay un análisis hecho."},
      {true, "grandes", false, "Esa sugerencia ya no existe."},
      {false, "repetidos", true, "Estás en modo \"sólo mirar\": Quorvane no hace cambios."},
  };
  for (const auto& c : casos) {
    e.resumen_actual.lock()->reset();
    if (c.con_analisis) hold({}, c.regla);
    e.ajustes.lock()->solo_mirar = c.solo_mirar;
    auto r = comandos::enlazar_repetidos(e, "rep", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  e.ajustes.lock()->solo_mirar = false;
  u.escribir("k", "uno");
  u.escribir("c", "otro");
  hold({copia(u.w("c"), u.w("k"), 3)});
  auto r = comandos::enlazar_repetidos(e, "rep", {u.w("c")});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.valor["resultado"]["hechos"], 0);
  EXPECT_TRUE(r.valor["resultado"]["accion"].is_null());
  EXPECT_EQ(r.valor["hallazgo"]["items"].size(), 1u);
  // The plan written before linking leaves with nothing done.
  EXPECT_TRUE(lib::load_action_history(u.w("datos\\historial.json")).empty());
}

// A copy that gained another name after the analysis (here p2): linking it
// would free nothing and split p/p2, so it is refused; its pair stays one file.
TEST_F(Enlazar, ACopyWithAnotherNameIsNotLinked) {
  const std::string datos(4096, 'p');
  u.escribir("k", datos);
  u.escribir("p", datos);
  ASSERT_TRUE(::prueba::enlace_duro(u.h("p").c_str(), u.h("p2").c_str()));
  const std::string par = links_inode(u.h("p"));
  hold({copia(u.w("p"), u.w("k"), 4096)});
  for (const char* lengua : {"es", "en"}) {
    idioma::set_language(lengua);
    auto r = comandos::enlazar_repetidos(e, "rep", {u.w("p")});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.valor["resultado"]["hechos"], 0);
    EXPECT_EQ(r.valor["resultado"]["fallidos"],
              nlohmann::ordered_json::array(
                  {u.w("p") + (std::string(lengua) == "es" ? ": tiene otros enlaces: enlazarlo no libera espacio"
                                                           : ": it has other hard links: linking it frees no space")}));
  }
  EXPECT_EQ(links_inode(u.h("p")), par);
  EXPECT_EQ(links_inode(u.h("p2")), par);
  EXPECT_EQ(links_inode(u.h("k")).substr(0, 2), "1 ");
}

// A protected copy is refused as protected, whatever its content: here an
// identical one under the drive's Windows folder.
TEST_F(Enlazar, AProtectedCopyIsRefusedAsProtected) {
  u.escribir("k", "igual");
  ASSERT_TRUE(::prueba::crear_carpeta(u.h("Windows").c_str()));
  u.escribir("Windows/c", "igual");
  hold({copia(u.w("Windows\\c"), u.w("k"), 5)});
  auto r = comandos::enlazar_repetidos(e, "rep", {u.w("Windows\\c")});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.valor["resultado"]["hechos"], 0);
  EXPECT_EQ(r.valor["resultado"]["fallidos"],
            nlohmann::ordered_json::array({u.w("Windows\\c") + ": es un lugar protegido: Quorvane no lo toca"}));
  EXPECT_EQ(links_inode(u.h("Windows/c")).substr(0, 2), "1 ");
  EXPECT_EQ(links_inode(u.h("k")).substr(0, 2), "1 ");
}

// The copy written to while its link is made is kept as it now is.
TEST_F(Enlazar, ACopyChangedWhileLinkingIsKept) {
  u.escribir("k", "igual");
  u.escribir("c", "igual");
  win::pruebas::limpiar_fallos();
  win::pruebas::antes_de(win::pruebas::Operacion::enlazar,
                         [&] { std::ofstream(u.h("c"), std::ios::app) << " y nuevo"; });
  auto razon = comandos::link_duplicate(u.w("c"), u.w("k"));
  win::pruebas::limpiar_fallos();
  ASSERT_TRUE(razon);
  EXPECT_EQ(*razon, "ya no son iguales");
  EXPECT_EQ(u.leer("c"), "igual y nuevo");
  EXPECT_EQ(links_inode(u.h("k")).substr(0, 2), "1 ");
  EXPECT_FALSE(exists(u.h("c.quorvane-enlace")));
}

// A failed rename leaves the copy with its own content and no temporary; a
// folder in the copy's place is not what was compared and is not touched.
TEST_F(Enlazar, AFailedRenameKeepsTheCopy) {
  u.escribir("k", "igual");
  u.escribir("c", "igual");
  win::pruebas::limpiar_fallos();
  win::pruebas::fallar_en(win::pruebas::Operacion::renombrar, 1, win::kErrorAccessDenied);
  auto razon = comandos::link_duplicate(u.w("c"), u.w("k"));
  win::pruebas::limpiar_fallos();
  ASSERT_TRUE(razon);
  EXPECT_NE(razon->find("(os error"), std::string::npos) << *razon;
  EXPECT_EQ(links_inode(u.h("c")).substr(0, 2), "1 ");
  EXPECT_FALSE(exists(u.h("c.quorvane-enlace")));
  EXPECT_EQ(links_inode(u.h("k")).substr(0, 2), "1 ");

  ASSERT_EQ(::unlink(u.h("c").c_str()), 0);
  ASSERT_TRUE(::prueba::crear_carpeta(u.h("c").c_str()));
  u.escribir("c/dentro", "del usuario");
  razon = comandos::link_duplicate(u.w("c"), u.w("k"));
  ASSERT_TRUE(razon);
  EXPECT_EQ(*razon, u.w("c") + " cambió desde el análisis: vuelve a analizar.");
  EXPECT_EQ(u.leer("c/dentro"), "del usuario");
  EXPECT_FALSE(exists(u.h("c.quorvane-enlace")));
  EXPECT_EQ(links_inode(u.h("k")).substr(0, 2), "1 ");
}

}  // namespace
