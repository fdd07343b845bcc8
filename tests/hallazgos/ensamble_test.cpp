#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "hallazgos/entrada.h"
#include "hallazgos/hallazgo.h"
#include "hallazgos/minusculas.h"
#include "hallazgos/pasos.h"

namespace {

using corrida::Hallazgo;
using corrida::Item;
using prueba::item;

constexpr std::uint64_t AHORA = 1'750'000'000;
constexpr std::uint64_t MIB = 1'048'576;

Hallazgo finding(std::string regla, std::vector<Item> items, std::string riesgo = "revisar",
                 std::string accion = "papelera") {
  return hallazgos::make_finding(std::move(regla), hallazgos::make_finding_texts("t", "e", riesgo, accion),
                                 std::nullopt, std::nullopt, std::move(items));
}

std::vector<std::string> rutas(const std::vector<Item>& v) {
  std::vector<std::string> r;
  for (const auto& i : v) r.push_back(i.ruta);
  return r;
}

struct Ensamble {
  std::vector<Hallazgo> lista;
  hallazgos::CopiasConservadas conservadas;
  corrida::Pospuestos pospuestos;
  std::vector<std::string> ignorar;
  void run() { hallazgos::final_assembly(lista, conservadas, pospuestos, ignorar, AHORA); }
};

TEST(Ensamble, PostponedUntilNowStaysOneSecondLaterMoves) {
  Ensamble e;
  e.lista.push_back(finding("r", {item("C:\\a.bin", 2 * MIB, 2 * MIB), item("C:\\B.bin", 3 * MIB, 3 * MIB),
                                  item("C:\\c.bin", 4 * MIB, 4 * MIB)}));
  e.pospuestos["r|C:\\a.bin"] = AHORA;      // has come: stays offered
  e.pospuestos["r|C:\\B.bin"] = AHORA + 1;  // still postponed
  e.pospuestos["r|c:\\c.bin"] = AHORA + 9;  // another letter case: not this item's key
  e.run();
  ASSERT_EQ(e.lista.size(), 1u);
  EXPECT_EQ(rutas(e.lista[0].items), (std::vector<std::string>{"C:\\c.bin", "C:\\a.bin"}));
  ASSERT_EQ(e.lista[0].pospuestos.size(), 1u);
  EXPECT_EQ(e.lista[0].pospuestos[0].ruta, "C:\\B.bin");
  EXPECT_EQ(e.lista[0].pospuestos[0].hasta, AHORA + 1);
  EXPECT_EQ(e.lista[0].bytes, 6 * MIB);  // postponed items are not counted
  EXPECT_EQ(e.lista[0].local, 6 * MIB);
}

TEST(Ensamble, AllPostponedStaysWithZeroTotalsAndSortsLast) {
  Ensamble e;
  e.lista.push_back(finding("x", {item("C:\\x", 5 * MIB, 5 * MIB)}));
  e.lista.push_back(finding("y", {item("C:\\y", 2 * MIB, 2 * MIB)}));
  e.pospuestos["x|C:\\x"] = 4102444800;
  e.run();
  ASSERT_EQ(e.lista.size(), 2u);
  EXPECT_EQ(e.lista[0].regla, "y");
  EXPECT_EQ(e.lista[1].regla, "x");
  EXPECT_EQ(e.lista[1].bytes, 0u);
  EXPECT_EQ(e.lista[1].items.size(), 0u);
}

TEST(Ensamble, KeptCopiesAndRepeatedPaths) {
  Ensamble e;
  e.conservadas.agregar("c:\\a\\b.txt");
  e.conservadas.agregar("c:\\keep\\sub\\f.doc");
  e.lista.push_back(finding("primero", {item("C:\\a\\b", 2 * MIB),      // only a name prefix: stays
                                        item("C:\\A\\B.TXT", 2 * MIB),  // the kept copy itself
                                        item("C:\\Keep\\", 2 * MIB),    // holds a kept copy
                                        item("C:\\Otro\\x.bin", 2 * MIB)}));
  e.lista.push_back(finding("segundo", {item("c:\\otro\\X.BIN", 2 * MIB), item("C:\\solo.bin", 2 * MIB)}));
  e.run();
  ASSERT_EQ(e.lista.size(), 2u);
  EXPECT_EQ(rutas(e.lista[0].items), (std::vector<std::string>{"C:\\a\\b", "C:\\Otro\\x.bin"}));
  EXPECT_EQ(rutas(e.lista[1].items), (std::vector<std::string>{"C:\\solo.bin"}));  // repeat in other case gone
}

TEST(Ensamble, IgnoredFolderNarrowAndWideModes) {
  struct Caso {
    const char* ruta;
    const char* accion;
    bool queda;
  };
  const Caso casos[] = {
      {"D:\\Fotos\\viaje\\a.jpg", "abrir", false},
      {"d:\\FOTOS\\b.jpg", "abrir", false},
      {"D:\\Fotos", "abrir", false},
      {"D:\\Fotos\\", "abrir", false},
      {"D:\\", "abrir", true},
      {"D:\\", "papelera", false},
      {"D:\\", "nube", false},
      {"D:\\", "mover", false},
      {"D:\\", "comprimir", true},
      {"D:\\Fotos2", "papelera", true},
      {"D:\\Fotos2\\c.jpg", "mover", true},
      {"D:\\Archivo", "archivar", true},
      // archiving a cold folder that holds the ignored one would move it away
      {"D:\\", "archivar", false},
  };
  for (const auto& c : casos) {
    Ensamble e;
    e.ignorar = {"  D:\\Fotos\\\\ ", "   ", ""};
    e.lista.push_back(finding("r", {item(c.ruta, 2 * MIB), item("E:\\otro", 2 * MIB)}, "revisar", c.accion));
    e.run();
    ASSERT_EQ(e.lista.size(), 1u);
    EXPECT_EQ(e.lista[0].items.size(), c.queda ? 2u : 1u) << c.ruta << " " << c.accion;
    EXPECT_EQ(e.lista[0].bytes, (c.queda ? 4 : 2) * MIB);
  }
}

TEST(Ensamble, IgnoredFolderRemovesPostponedItemsToo) {
  Ensamble e;
  e.ignorar = {"D:\\Fotos"};
  e.lista.push_back(finding("r", {item("D:\\Fotos\\a", 2 * MIB), item("E:\\b", 2 * MIB)}));
  e.pospuestos["r|D:\\Fotos\\a"] = AHORA + 100;
  e.run();
  ASSERT_EQ(e.lista.size(), 1u);
  EXPECT_TRUE(e.lista[0].pospuestos.empty());
  EXPECT_EQ(rutas(e.lista[0].items), (std::vector<std::string>{"E:\\b"}));
}

TEST(Ensamble, DropRule) {
  struct Caso {
    const char* regla;
    std::uint64_t bytes;
    bool postponed;
    bool queda;
  };
  const Caso casos[] = {
      {"r", MIB - 1, false, false},         {"r", MIB, false, true},
      {"componentes", 0, false, true},      {"vacias", 0, false, true},
      {"versiones", MIB - 1, false, false}, {"r", MIB - 1, true, true},
  };
  for (const auto& c : casos) {
    Ensamble e;
    e.lista.push_back(finding(c.regla, {item("C:\\a", c.bytes)}));
    if (c.postponed) {
      e.lista[0].items.push_back(item("C:\\b", 0));
      e.pospuestos[std::string(c.regla) + "|C:\\b"] = AHORA + 1;
    }
    e.run();
    EXPECT_EQ(e.lista.size(), c.queda ? 1u : 0u) << c.regla << " " << c.bytes;
  }
  Ensamble vacio;
  vacio.lista.push_back(finding("vacias", {}));  // no item at all: gone even for vacias
  vacio.run();
  EXPECT_TRUE(vacio.lista.empty());
}

TEST(Ensamble, StableOrderByRiskThenLocalAndIds) {
  Ensamble e;
  e.lista.push_back(finding("cuidado1", {item("C:\\1", 2 * MIB, 9 * MIB)}, "cuidado"));
  e.lista.push_back(finding("revisar_chico", {item("C:\\2", 2 * MIB, 2 * MIB)}, "revisar"));
  e.lista.push_back(finding("seguro_a", {item("C:\\3", 2 * MIB, 3 * MIB)}, "seguro"));
  e.lista.push_back(finding("revisar_grande", {item("C:\\4", 2 * MIB, 5 * MIB)}, "revisar"));
  e.lista.push_back(finding("seguro_b", {item("C:\\5", 2 * MIB, 3 * MIB)}, "seguro"));
  e.lista.push_back(finding("otro", {item("C:\\6", 2 * MIB, 1 * MIB)}, "raro"));
  e.run();
  std::vector<std::string> orden, ids;
  for (const auto& h : e.lista) orden.push_back(h.regla), ids.push_back(h.id);
  EXPECT_EQ(orden,
            (std::vector<std::string>{"seguro_a", "seguro_b", "revisar_grande", "revisar_chico", "cuidado1", "otro"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"h0", "h1", "h2", "h3", "h4", "h5"}));
}

// The range lookup over the sorted copies answers as a scan of every copy.
TEST(Ensamble, SortedKeptCopiesAgreeWithNaiveScan) {
  std::mt19937 azar(22);
  const std::vector<std::string> partes = {"a", "b", "ab", "a b", "é", "ñ", "b.txt", "\\"};
  const auto ruta = [&] {
    std::string s = "c:";
    const int n = 1 + static_cast<int>(azar() % 4);
    for (int i = 0; i < n; ++i) s += "\\" + partes[azar() % partes.size()];
    return s;
  };
  hallazgos::CopiasConservadas copias;
  std::vector<std::string> ingenua;
  for (int i = 0; i < 300; ++i) {
    auto r = ruta();
    ingenua.push_back(r);
    copias.agregar(r);
  }
  copias.ordenar();
  for (int i = 0; i < 3000; ++i) {
    const std::string consulta = ruta() + (azar() % 2 ? "\\" : "");
    const bool prefijo =
        std::any_of(ingenua.begin(), ingenua.end(), [&](const std::string& c) { return c.rfind(consulta, 0) == 0; });
    const bool igual = std::find(ingenua.begin(), ingenua.end(), consulta) != ingenua.end();
    ASSERT_EQ(copias.alguna_empieza_con(consulta), prefijo) << consulta;
    ASSERT_EQ(copias.contiene(consulta), igual) << consulta;
  }
}

TEST(MakeFinding, ButtonsSumsAndStableOrder) {
  const std::pair<const char*, const char*> botones[] = {
      {"papelera", "Mandar a la papelera"},
      {"nube", "Dejar sólo en la nube"},
      {"vaciar", "Vaciar la papelera"},
      {"mover", "Mover a otro disco"},
      {"instalador", "Mover a otro disco"},
      {"config", "Abrir la limpieza de Windows"},
      {"archivar", "Archivar en otro disco"},
      {"ollama", "Borrar con Ollama"},
      {"drivers", "Borrar los controladores viejos"},
      {"comando_contenedor", "Ejecutar el comando"},
      {"comando_linux", "Ejecutar el comando"},
      {"copiar_comando", "Copiar el comando"},
      {"comprimir_video", "Achicar los videos"},
      {"comprimir", "Abrir la carpeta"},
      {"sistema", "Abrir la carpeta"},
      {"Papelera", "Abrir la carpeta"},
  };
  for (const auto& [accion, boton] : botones) EXPECT_EQ(hallazgos::button_label(accion), boton) << accion;

  auto h = hallazgos::make_finding("r", hallazgos::make_finding_texts("T", "E.", "seguro", "nube"), "En X", "Nota.",
                                   {item("a", 1, 1), item("b", 5, 0), item("c", 1, 2), item("d", 5, 3)});
  EXPECT_EQ(rutas(h.items), (std::vector<std::string>{"b", "d", "a", "c"}));
  EXPECT_EQ(h.explicacion, "E. Nota.");
  EXPECT_EQ(h.bytes, 12u);
  EXPECT_EQ(h.local, 6u);
  EXPECT_EQ(h.contexto, "En X");
  EXPECT_TRUE(h.id.empty());
  EXPECT_TRUE(h.pospuestos.empty());
  auto vacio = hallazgos::make_finding("r", hallazgos::make_finding_texts("T", "E", "seguro", "x"), std::nullopt,
                                       std::nullopt, {});
  EXPECT_EQ(vacio.bytes, 0u);
  EXPECT_EQ(vacio.explicacion, "E");
}

// Many items of few sizes: the order is the standard library's stable sort,
// and every field travels with its item.
TEST(MakeFinding, LargestFirstAgreesWithStableSort) {
  std::mt19937 azar(11);
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{997}}) {
    std::vector<Item> items;
    for (std::size_t k = 0; k < n; ++k) {
      Item i = item("C:\\x\\" + std::to_string(k), azar() % 7, k);
      i.nota = "n" + std::to_string(k);
      i.original = "o" + std::to_string(k);
      i.modificado = k * 3;
      items.push_back(std::move(i));
    }
    auto esperado = items;
    std::stable_sort(esperado.begin(), esperado.end(), [](const Item& a, const Item& b) { return a.bytes > b.bytes; });
    const auto h = finding("r", std::move(items));
    ASSERT_TRUE(h.items == esperado) << n;
  }
}

// One buffer through paths of every kind, longer and shorter than the last.
TEST(Minusculas, LowerPathIntoReusesItsBuffer) {
  const std::pair<std::string, std::string> casos[] = {
      {"C:\\Users\\ANA\\Documentos Largos\\Informe.XLSX", "c:\\users\\ana\\documentos largos\\informe.xlsx"},
      {"D:\\X", "d:\\x"},
      {"C:\\ÑANDÚ\\Año 2023\\FOTO.JPG", "c:\\ñandú\\año 2023\\foto.jpg"},
      {"", ""},
      {"C:\\ΣΟΦΙΑ\\Straße", "c:\\σοφια\\straße"},
      {"E:\\ab", "e:\\ab"},
  };
  std::string buffer = "resto de antes, más largo que varios casos";
  for (const auto& [ruta, esperada] : casos) {
    hallazgos::lower_path_into(ruta, buffer);
    EXPECT_EQ(buffer, esperada) << ruta;
  }
}

// Odd paths pass through every stage without a crash and keep their bytes.
TEST(Ensamble, OddPathsSurvive) {
  const std::string largo = "C:\\" + std::string(32'764, 'a');
  const std::vector<std::string> raras = {
      std::string("C:\\mal\xff\xfe.bin"), largo, "C:\\\u200f\u202eevil.txt", "Papelera de reciclaje", "", "\\\\"};
  Ensamble e;
  std::vector<Item> items;
  for (const auto& r : raras) items.push_back(item(r, 2 * MIB));
  e.lista.push_back(finding("r", items));
  e.conservadas.agregar("c:\\otro");
  e.ignorar = {"\xff", largo + "\\"};
  e.pospuestos["r|" + raras[0]] = AHORA + 5;
  e.run();
  ASSERT_EQ(e.lista.size(), 1u);
  ASSERT_EQ(e.lista[0].pospuestos.size(), 1u);
  EXPECT_EQ(e.lista[0].pospuestos[0].ruta, raras[0]);
  std::vector<std::string> quedan = rutas(e.lista[0].items);
  EXPECT_EQ(std::count(quedan.begin(), quedan.end(), largo), 0);  // the ignored one
  EXPECT_EQ(quedan.size(), raras.size() - 2);
  hallazgos::translate_findings(e.lista);
}

}  // namespace
