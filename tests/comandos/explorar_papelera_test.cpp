// `papelera_desde_explorar` over a recording executor, on files made on T::
// the count limit, the refusals before anything is sent, nested selections,
// and the record handed to the runner (sizes from the tree, measured on the
// spot, or a link's own length).
#include "comandos/explorar_papelera.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "acciones_prueba.h"
#include "comun/archivos_host.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

class Explorar : public prueba::ConUnidad {
 protected:
  comandos::Respuesta enviar(const V& rutas, limpieza::ActionOutcome r = {}) {
    comandos::PiezasCorredor p;
    p.ejecutor = fake(std::move(r));
    return comandos::papelera_desde_explorar(e, rutas, p);
  }
  // T:\ analysed, with its folder "EnArbol" of 12345 bytes (678 local).
  void hold_tree() {
    corrida::HeldAnalysis h;
    escaneo::FolderTreeNode raiz, hijo;
    raiz.nombre = "T:\\";
    raiz.hijos = {1};
    hijo.nombre = "EnArbol";
    hijo.padre = 0;
    hijo.tam = 12345;
    hijo.local = 678;
    h.arbol = {raiz, hijo};
    h.raices = {0};
    e.resultado.set(std::move(h));
  }
};

TEST_F(Explorar, AtMost500PathsCountedAsReceived) {
  hold({"T:\\"}, {});
  V rutas;
  for (int i = 0; i < 500; ++i) rutas.push_back("T:\\no-existe-" + std::to_string(i));
  // 500 pass the count; all vanished, so nothing is left to send.
  EXPECT_EQ(enviar(rutas).error, "Eso ya no está.");
  rutas.push_back("C:\\Windows");
  EXPECT_EQ(enviar(rutas).error, "Elige hasta 500 elementos por vez.");
  idioma::set_language("en");
  EXPECT_EQ(enviar(rutas).error, "Choose up to 500 items at a time.");
  EXPECT_EQ(llamada.veces, 0);
}

TEST_F(Explorar, RefusedWholeBeforeAnythingIsSent) {
  t.escribir("a.txt", "hola");
  e.ajustes.lock()->solo_mirar = true;
  EXPECT_EQ(enviar({"T:\\a.txt"}).error, "Estás en modo \"sólo mirar\": Quorvane no hace cambios.");
  e.ajustes.lock()->solo_mirar = false;
  EXPECT_EQ(enviar({"T:\\a.txt"}).error, "\"T:\\a.txt\" no se puede tocar desde Quorvane.");  // no analysis
  hold({"T:\\", "C:\\"}, {});
  EXPECT_EQ(enviar({"T:\\a.txt", "C:\\Windows\\System32"}).error,
            "\"C:\\Windows\\System32\" no se puede tocar desde Quorvane.");
  EXPECT_EQ(enviar({"X:\\otra"}).error, "\"X:\\otra\" no se puede tocar desde Quorvane.");
  // Dot parts would name a place outside the analysed root.
  hold({"T:\\Fotos"}, {});
  for (const std::string r :
       {"T:\\Fotos\\..\\a.txt", "T:\\Fotos\\ .. \\a.txt", "T:\\Fotos\\...\\a.txt", "T:\\Fotos\\.\\x"})
    EXPECT_EQ(enviar({r}).error, "\"" + r + "\" no se puede tocar desde Quorvane.");
  idioma::set_language("en");
  EXPECT_EQ(enviar({"X:\\otra"}).error, "\"X:\\otra\" can't be touched from Quorvane.");
  EXPECT_EQ(llamada.veces, 0);
  EXPECT_EQ(t.leer("a.txt"), "hola");
}

// Reached beneath an analysed root, byte for byte and with no link among its
// folders: a sibling that differs in case or by a Kelvin sign, and a link
// inside the root (to a folder outside or inside it), are refused whole; what
// is sent carries the kind it was found as.
TEST_F(Explorar, OnlyWhatLiesBeneathARootWithoutLinksIsSent) {
  const std::string kelvin =
      "\xE2\x84\xAA"
      "raiz";
  for (const std::string& f : V{"raiz/sub/x.txt", "RAIZ/c.txt", "fuera/c.txt", kelvin + "/c.txt", "kraiz/k.txt"}) {
    fs::create_directories(fs::path(t.h(f)).parent_path());
    t.escribir(f, "de " + f);
  }
  ASSERT_TRUE(::prueba::enlace_simbolico(t.h("fuera").c_str(), t.h("raiz/enlace_fuera").c_str()));
  ASSERT_TRUE(::prueba::enlace_simbolico(t.h("raiz/sub").c_str(), t.h("raiz/enlace_dentro").c_str()));
  hold({"T:\\raiz", "T:\\kraiz"}, {});
  for (const std::string& r : V{"T:\\RAIZ\\c.txt", "T:\\RAIZ", "T:\\" + kelvin + "\\c.txt",
                                "T:\\raiz\\enlace_fuera\\c.txt", "T:\\raiz\\enlace_dentro\\x.txt"})
    EXPECT_EQ(enviar({r}).error, "\"" + r + "\" no se puede tocar desde Quorvane.");
  EXPECT_EQ(llamada.veces, 0);

  auto r = enviar({"T:\\raiz\\sub\\x.txt", "T:\\kraiz", "T:\\raiz\\enlace_fuera"});
  ASSERT_TRUE(r.ok) << r.error;
  std::vector<std::pair<std::string, int>> items;
  for (const auto& i : llamada.hallazgo.items) items.emplace_back(i.ruta, i.clase);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{
                       {"T:\\raiz\\sub\\x.txt", 1}, {"T:\\kraiz", 2}, {"T:\\raiz\\enlace_fuera", 0}}));
}

TEST_F(Explorar, NestedSelectionsDropped) {
  const std::pair<V, V> casos[] = {
      {{"T:\\f", "T:\\f\\a.txt", "T:\\g"}, {"T:\\f", "T:\\g"}},
      {{"T:\\f\\a.txt", "T:\\f\\\\"}, {"T:\\f\\\\"}},
      {{"T:\\F", "T:\\f\\a.txt"}, {"T:\\F", "T:\\f\\a.txt"}},  // case-sensitive
      {{"T:\\f\\", "T:\\f"}, {"T:\\f\\", "T:\\f"}},            // same folder: both go on
      {{"T:\\f", "T:\\fx\\a"}, {"T:\\f", "T:\\fx\\a"}},
      {{"T:\\f/", "T:\\f\\b\\c"}, {"T:\\f/"}},
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(comandos::drop_nested_selections(entrada), salida);
}

TEST_F(Explorar, RecordHandedToTheRunner) {
  hold_tree();
  e.resumen_actual.set(corrida::Resumen{});
  fs::create_directories(t.h("EnArbol"));
  t.escribir("EnArbol/x", "12345");
  // Made after the analysis: 100 + 200 + 300 bytes below it.
  fs::create_directories(t.h("Nueva/sub/subsub"));
  t.escribir("Nueva/a", std::string(100, 'a'));
  t.escribir("Nueva/sub/b", std::string(200, 'b'));
  t.escribir("Nueva/sub/subsub/c", std::string(300, 'c'));
  fs::create_directories(t.h("grande"));
  t.escribir("grande/g", std::string(1 << 20, 'g'));
  const std::string destino_enlace = t.h("grande");
  ASSERT_TRUE(::prueba::enlace_simbolico(destino_enlace.c_str(), t.h("enlace").c_str()));
  t.escribir("suelto.txt", "siete b");

  limpieza::ActionOutcome rechazado;
  rechazado.fallidos = {"La papelera de T: está desactivada."};
  // "T:\\enarbol" is not there as spelled: names are never matched by case.
  auto r = enviar({"T:\\EnArbol\\", "T:\\enarbol", "T:\\Nueva", "T:\\enlace", "T:\\suelto.txt", "T:\\se-fue",
                   "T:\\Nueva\\a", "T:/Nueva//", "T:\\\\suelto.txt"},
                  rechazado);
  ASSERT_TRUE(r.ok) << r.error;
  const auto& h = llamada.hallazgo;
  EXPECT_EQ(h.id, "explorar");
  EXPECT_EQ(h.regla, "explorar");
  EXPECT_EQ(h.titulo, "Desde Explorar");
  EXPECT_EQ(h.riesgo, "revisar");
  EXPECT_EQ(h.accion, "papelera");
  std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> items;
  for (const auto& i : h.items) items.emplace_back(i.ruta, i.bytes, i.local);
  // A link's own length is 0, as Windows lists links; the 1 MiB behind it is not counted.
  const std::uint64_t largo_enlace = 0;
  EXPECT_EQ(items, (std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>>{
                       {"T:\\EnArbol", 12345, 678},  // recorded as the bin will name it
                       {"T:\\Nueva", 600, 600},
                       {"T:\\enlace", largo_enlace, largo_enlace},
                       {"T:\\suelto.txt", 7, 7}}));
  EXPECT_EQ(llamada.elegidos, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  EXPECT_FALSE(llamada.destino);
  EXPECT_FALSE(llamada.definitivo);
  // Everything refused: the refusal comes back and no entry is made.
  EXPECT_EQ(
      r.valor.dump(),
      R"({"hechos":0,"bytes":0,"fallidos":["La papelera de T: está desactivada."],"accion":null,"cancelado":false})");
  EXPECT_TRUE(e.acciones.lock()->empty());

  idioma::set_language("en");
  enviar({"T:\\suelto.txt"});
  EXPECT_EQ(llamada.hallazgo.titulo, "From Explore");
}

}  // namespace
