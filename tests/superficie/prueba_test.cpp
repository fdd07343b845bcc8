#include "superficie/prueba.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "win/unidad_de_prueba.h"

namespace {

using namespace superficie;

// Written by hand: a 4 MiB + 1 byte disk, block 0 read.
const std::string kBase =
    R"({"version":1,"numero":1,"modelo":"M","serie":"ABC","tamano":4194305,"sector":512,"bloque":4194304,)"
    R"("siguiente":1,"total_bloques":2,"celdas":[{"e":1,"b":4194304,"us":20000},{"e":0,"b":0,"us":0}],)"
    R"("lentos":[],"ilegibles":[],"zonas_lentas":0,"zonas_ilegibles":0,"bytes_lentos":0,"bytes_ilegibles":0,)"
    R"("fin_lento":0,"fin_ilegible":0,"inicio":1700000000,"segundos":3,"terminada":0,"anterior":null})";

std::string cambiar(std::string s, const std::string& de, const std::string& a) {
  auto i = s.find(de);
  EXPECT_NE(i, std::string::npos) << de;
  if (i != std::string::npos) s.replace(i, de.size(), a);
  return s;
}

salud::PhysicalDisk disco(std::uint64_t tam = 4'194'305, const std::string& serie = "  ABC ") {
  salud::PhysicalDisk d;
  d.numero = 1;
  d.modelo = " M ";
  d.serie = serie;
  d.tamano = tam;
  d.sector_logico = 512;
  return d;
}

class Estado : public ::testing::Test {
 protected:
  prueba::UnidadDePrueba u;
  std::string datos = u.w("datos");
  void archivo(const std::string& texto, const std::string& nombre = "ABC.json") {
    std::filesystem::create_directories(u.h("datos/superficie"));
    std::ofstream(u.h("datos/superficie/" + nombre), std::ios::binary) << texto;
  }
  std::vector<std::string> nombres() {
    std::vector<std::string> v;
    for (auto& e : std::filesystem::directory_iterator(u.h("datos/superficie")))
      v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(Estado, FileKeys) {
  struct Caso {
    std::string serie;
    std::string nombre;
  } casos[] = {
      {"WD-ABC 123/x", "WD-ABC123x.json"}, {"  \t ", "disco-1-4194305.json"},
      {"/*.", "disco-1-4194305.json"},     {std::string(70, 'Q'), std::string(64, 'Q') + ".json"},
      {"  ab_c  ", "ab_c.json"},           {"ñandú", "and.json"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(surface_state_key(datos, c.serie, 1, 4'194'305), u.w("datos\\superficie\\" + c.nombre)) << c.serie;
}

TEST_F(Estado, TheFileTextIsCompactInRecordOrder) {
  Prueba p;
  p.numero = 1;
  p.modelo = "M";
  p.serie = "ABC";
  p.tamano = 4'194'305;
  p.siguiente = 1;
  p.total_bloques = 2;
  p.celdas = {{1, 4'194'304, 20'000}, {}};
  p.inicio = 1'700'000'000;
  p.segundos = 3;
  EXPECT_EQ(serialize_surface_state(p), kBase);
  EXPECT_EQ(parse_surface_state(kBase), p);
  p.lentos = {{0, 4'194'304, 1500}};
  p.anterior = Anterior{1'600'000'000, 3, 0};
  EXPECT_EQ(parse_surface_state(serialize_surface_state(p)), p);
}

TEST_F(Estado, WhichSavedFilesAreContinued) {
  struct Caso {
    const char* que;
    std::string texto;
    bool seguir;
  } casos[] = {
      {"as written", kBase, true},
      {"an unknown key", cambiar(kBase, R"("version":1,)", R"("version":1,"nuevo":[1,{"x":2}],)"), true},
      {"no lentos", cambiar(kBase, R"("lentos":[],)", ""), true},
      {"blanks around", " \n" + kBase + "\n\t ", true},
      {"version 2", cambiar(kBase, R"("version":1)", R"("version":2)"), false},
      {"tamano + 1", cambiar(kBase, "4194305", "4194306"), false},
      {"tamano - 1", cambiar(kBase, "4194305", "4194304,\"x\":0"), false},
      {"another block size", cambiar(kBase, R"("bloque":4194304)", R"("bloque":1048576)"), false},
      {"one cell where two are due", cambiar(kBase, R"(,{"e":0,"b":0,"us":0})", ""), false},
      {"siguiente past the end", cambiar(kBase, R"("siguiente":1)", R"("siguiente":3)"), false},
      {"another serial", cambiar(kBase, R"("serie":"ABC")", R"("serie":"abc")"), false},
      {"a repeated key", cambiar(kBase, R"("segundos":3,)", R"("segundos":3,"segundos":3,)"), false},
      {"a repeated key in a cell", cambiar(kBase, R"({"e":0,)", R"({"e":0,"e":0,)"), false},
      {"e 256", cambiar(kBase, R"({"e":0,)", R"({"e":256,)"), false},
      {"a negative number", cambiar(kBase, R"("segundos":3)", R"("segundos":-3)"), false},
      {"a fraction", cambiar(kBase, R"("segundos":3)", R"("segundos":3.5)"), false},
      {"a text for a number", cambiar(kBase, R"("segundos":3)", R"("segundos":"3")"), false},
      {"a number for a text", cambiar(kBase, R"("modelo":"M")", R"("modelo":7)"), false},
      {"a cell without us", cambiar(kBase, R"(,"us":0})", "}"), false},
      {"a zone without ms", cambiar(kBase, R"("lentos":[])", R"("lentos":[{"desde":0,"bytes":1}])"), false},
      {"an outcome without a count",
       cambiar(kBase, R"("anterior":null)", R"("anterior":{"terminada":5,"zonas_lentas":1})"), false},
      {"numero over 32 bits", cambiar(kBase, R"("numero":1)", R"("numero":4294967296)"), false},
      {"something after the object", kBase + "{}", false},
      {"not JSON", "{\"version\":", false},
      {"an array", "[" + kBase + "]", false},
  };
  for (const auto& c : casos) {
    archivo(c.texto);
    auto p = load_surface_state(datos, disco());
    EXPECT_EQ(p.has_value(), c.seguir) << c.que;
  }
  archivo(kBase);
  auto p = load_surface_state(datos, disco());
  ASSERT_TRUE(p);
  EXPECT_EQ(p->siguiente, 1u);
  EXPECT_EQ(p->celdas[0], (Celda{1, 4'194'304, 20'000}));
}

TEST_F(Estado, AHugeFileIsRefusedUnread) {
  // 9 MiB of blanks before a valid object: far more than any state file.
  archivo(std::string(9u << 20, ' ') + kBase);
  EXPECT_EQ(load_surface_state_checked(datos, disco()).como, Cargado::inservible);
}

TEST_F(Estado, SavingKeepsAnUnusableFileAsideAndReplacesOnlyAUsableOne) {
  archivo(R"({"version":1,"version":1})");
  auto p = parse_surface_state(kBase);
  ASSERT_TRUE(p);
  ASSERT_EQ(save_surface_state(datos, *p), win::kErrorSuccess);
  auto n = nombres();
  ASSERT_EQ(n.size(), 2u);
  EXPECT_TRUE(n[0].starts_with("ABC.bak-")) << n[0];
  EXPECT_EQ(n[1], "ABC.json");
  EXPECT_EQ(u.leer("datos/superficie/ABC.json"), kBase);
  EXPECT_EQ(u.leer("datos/superficie/" + n[0]), R"({"version":1,"version":1})");
  p->siguiente = 2;
  ASSERT_EQ(save_surface_state(datos, *p), win::kErrorSuccess);
  EXPECT_EQ(nombres().size(), 2u);  // a usable file is simply replaced; no temporary left
  EXPECT_EQ(load_surface_state(datos, disco())->siguiente, 2u);
}

TEST_F(Estado, NewRecordsCountBlocksAndCellsAndCarryTheLastOutcome) {
  struct Caso {
    std::uint64_t tam, bloques, celdas;
  } casos[] = {
      {4 << 20, 1, 1}, {(4 << 20) + 1, 2, 1 + 1}, {4000ull << 20, 1000, 1000}, {4004ull << 20, 1001, 1000}, {1, 1, 1}};
  for (const auto& c : casos) {
    auto p = new_surface_record(disco(c.tam), std::nullopt);
    EXPECT_EQ(p.total_bloques, c.bloques) << c.tam;
    EXPECT_EQ(p.celdas.size(), c.celdas) << c.tam;
    EXPECT_EQ(p.bloque, 4'194'304u);
    EXPECT_EQ(p.serie, "ABC");
    EXPECT_EQ(p.modelo, "M");
    EXPECT_FALSE(p.anterior);
  }
  auto terminada = new_surface_record(disco(), std::nullopt);
  terminada.terminada = 1'650'000'000;
  terminada.zonas_lentas = 3;
  auto a = new_surface_record(disco(), terminada);
  EXPECT_EQ(a.anterior, (Anterior{1'650'000'000, 3, 0}));
  // Abandoned restarts keep the last finished outcome.
  auto b = new_surface_record(disco(), a);
  auto c = new_surface_record(disco(), b);
  EXPECT_EQ(c.anterior, (Anterior{1'650'000'000, 3, 0}));
  auto s = disco();
  s.sector_logico = 0;
  EXPECT_EQ(new_surface_record(s, std::nullopt).sector, 512u);
}

}  // namespace
