// Actions and their undo through the built program and its web shell:
// `enlazar_repetidos` of duplicates found by an analysis, then reversed by
// `deshacer`, with stat and cmp as the outside witnesses of what is on disk.
#include <gtest/gtest.h>
#include <httplib.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <re2/re2.h>

#include "mundo.h"
#include "ventana_web.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;
using J = nlohmann::json;

namespace {

using prueba::del_sistema;

std::string citado(const fs::path& p) { return "'" + p.string() + "'"; }
std::string inodo(const fs::path& p) { return del_sistema("stat -c %i " + citado(p)); }
using prueba::Ventana;

// S: is the system drive, D: a second fixed drive, both under the test folder;
// C: stays the host's root, where the data folder and TEMP are.
struct AccionesVentana : prueba::Mundo {
  fs::path c, d;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    c = raiz / "s";
    d = raiz / "d";
    fs::create_directories(c);
    fs::create_directories(d);
    fs::create_directories(raiz / "home");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << J{{"C", {{"carpeta", "/"}}},
                                 {"S", {{"carpeta", c.string()}, {"tipo", "fijo"}}},
                                 {"D", {{"carpeta", d.string()}, {"tipo", "fijo"}}}}
                                   .dump();
    const std::string home = (raiz / "home").string();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()},
               {"HOME", home},
               {"XDG_DATA_HOME", home + "/.local/share"},
               {"SystemDrive", "S:"},
               {"LANGUAGE", "es"},
               {"QUORVANE_LOCALE", "es-AR"}};
  }

  J historial() const { return J::parse(leer(datos_host() / "historial.json")); }
  J entrada(std::uint64_t id) const {
    for (const auto& a : historial())
      if (a["id"] == id) return a;
    return nullptr;
  }
  void deshacer(Ventana& v, const J& accion, std::size_t cuantos) {
    ASSERT_TRUE(accion.is_object());
    const auto [estado, cuerpo] = v.orden("deshacer", {{"id", accion["id"]}});
    ASSERT_EQ(estado, 200) << cuerpo;
    const auto r = J::parse(cuerpo);
    EXPECT_EQ(r["recuperados"], cuantos) << cuerpo;
    EXPECT_EQ(r["fallidos"], J::array()) << cuerpo;
    EXPECT_EQ(entrada(accion["id"])["deshecha"], true);
    // Twice is refused.
    EXPECT_EQ(v.orden("deshacer", {{"id", accion["id"]}}),
              (std::pair<int, std::string>{422, "Esa acción no se puede deshacer."}));
  }
};

TEST_F(AccionesVentana, LinkedDuplicatesShareOneFileUntilUndone) {
  // Two copies of the same 21 MiB, over the smallest size compared.
  const fs::path uno = d / "copias" / "uno.bin", otro = d / "copias" / "otro.bin";
  fs::create_directories(uno.parent_path());
  ASSERT_EQ(
      del_sistema("head -c 22020096 /dev/urandom > " + citado(uno) + " && cp " + citado(uno) + " " + citado(otro)), "");

  Ventana v(entorno);
  ASSERT_FALSE(v.token.empty());
  const J hallazgos = v.analizar({"S:\\", "D:\\"});
  const J repetidos = Ventana::finding(hallazgos, "repetidos");
  ASSERT_TRUE(repetidos.is_object()) << hallazgos.dump(1);
  {
    SCOPED_TRACE("enlazar_repetidos");
    ASSERT_NE(inodo(uno), inodo(otro));
    V rutas;
    for (const auto& i : repetidos["items"]) rutas.push_back(i["ruta"]);
    const auto [estado, cuerpo] = v.orden("enlazar_repetidos", {{"id", repetidos["id"]}, {"rutas", rutas}});
    ASSERT_EQ(estado, 200) << cuerpo;
    const auto r = J::parse(cuerpo);
    EXPECT_EQ(r["resultado"]["hechos"], 1) << cuerpo;
    EXPECT_EQ(r["resultado"]["fallidos"], J::array()) << cuerpo;
    const J a = r["resultado"]["accion"];
    EXPECT_EQ(a["tipo"], "enlace");
    EXPECT_EQ(entrada(a["id"]), a);
    EXPECT_EQ(inodo(uno), inodo(otro));
    EXPECT_EQ(del_sistema("stat -c %h " + citado(uno)), "2");
    deshacer(v, a, 1);
    EXPECT_NE(inodo(uno), inodo(otro));
    EXPECT_EQ(del_sistema("stat -c %h " + citado(uno)) + del_sistema("stat -c %h " + citado(otro)), "11");
    EXPECT_EQ(del_sistema("cmp " + citado(uno) + " " + citado(otro) + " && echo iguales"), "iguales");
  }
}

}  // namespace
