// The risk report on hand-built trees: which folders are listed and where
// their copy lies, with the expected answers written out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun/json_ordenado.h"
#include "riesgo/riesgo.h"

namespace {

using escaneo::FolderTreeNode;
constexpr std::uint64_t MB = 1000000, GB = 1000000000, MiB = 1048576;

// A tree grown by path: each call adds one folder under an existing one.
struct Arbol {
  std::vector<FolderTreeNode> nodos;
  std::vector<std::uint32_t> raices;
  std::uint32_t raiz(const std::string& nombre, std::uint64_t tam = 0) {
    nodos.push_back({nombre, {}, tam, tam, 0, 0, escaneo::SIN_PADRE});
    raices.push_back(static_cast<std::uint32_t>(nodos.size() - 1));
    return raices.back();
  }
  std::uint32_t hijo(std::uint32_t padre, const std::string& nombre, std::uint64_t tam, std::uint64_t local = ~0ULL) {
    const auto id = static_cast<std::uint32_t>(nodos.size());
    nodos.push_back({nombre, {}, tam, local == ~0ULL ? tam : local, 0, 1700000000 + id, padre});
    nodos[padre].hijos.push_back(id);
    return id;
  }
};

struct Fila {
  std::string ruta, copia, donde;
};

std::vector<Fila> filas(const nlohmann::ordered_json& j) {
  std::vector<Fila> r;
  for (const auto& c : j["carpetas"])
    r.push_back({c["ruta"], c["copia"], c["donde"].is_null() ? "null" : c["donde"].get<std::string>()});
  return r;
}

bool operator==(const Fila& a, const Fila& b) { return a.ruta == b.ruta && a.copia == b.copia && a.donde == b.donde; }
void PrintTo(const Fila& f, std::ostream* o) { *o << f.ruta << " " << f.copia << " " << f.donde; }

riesgo::Exterior personales(std::vector<std::string> p) {
  riesgo::Exterior e;
  e.personales = std::move(p);
  return e;
}

TEST(Riesgo, PersonalFolderListsItsLargeChildrenButNotDotNamedOnes) {
  Arbol a;
  const auto c = a.raiz("C:\\");
  const auto u = a.hijo(a.hijo(c, "Users", 6 * GB), "usuario", 6 * GB);
  const auto d = a.hijo(u, "Documents", 5500 * MB);
  a.hijo(d, "Fotos", 3 * GB);
  a.hijo(d, ".cache", 2 * GB);
  a.hijo(d, "chico", 400 * MB);
  const auto j = riesgo::build_risk_report(a.nodos, a.raices, personales({"C:\\Users\\usuario\\Documents"}));
  EXPECT_EQ(filas(j), (std::vector<Fila>{{"C:\\Users\\usuario\\Documents\\Fotos", "ninguna", "null"}}));
  EXPECT_EQ(j["analizados"], nlohmann::json::array({"C:\\"}));
  const auto& f = j["carpetas"][0];
  EXPECT_EQ(f.dump(), nlohmann::ordered_json({{"ruta", "C:\\Users\\usuario\\Documents\\Fotos"},
                                              {"nombre", "Fotos"},
                                              {"raiz", "C:\\"},
                                              {"bytes", 3 * GB},
                                              {"local", 3 * GB},
                                              {"copia", "ninguna"},
                                              {"donde", nullptr},
                                              {"nuevo", 1700000000 + 4}})
                          .dump());
}

TEST(Riesgo, APersonalFolderWithoutLargeChildrenCountsFromTwoHundredMiB) {
  for (const auto& [tam, listada] : std::vector<std::pair<std::uint64_t, bool>>{
           {150 * MB, false}, {250 * MB, true}, {200 * MiB - 1, false}, {200 * MiB, true}}) {
    Arbol a;
    const auto c = a.raiz("C:\\");
    const auto d = a.hijo(a.hijo(c, "Users", tam), "Documents", tam);
    a.hijo(d, "Chica", 499 * MB);
    // Matched without regard to case, a trailing separator and doubled ones ignored.
    const auto j = riesgo::build_risk_report(a.nodos, a.raices, personales({"c:\\USERS\\\\documents\\"}));
    EXPECT_EQ(filas(j).size(), listada ? 1u : 0u) << tam;
    if (listada) EXPECT_EQ(filas(j)[0].ruta, "C:\\Users\\Documents");
  }
}

TEST(Riesgo, SameNamedFolderOnAnotherRootWithinATenth) {
  struct Caso {
    std::uint64_t d_tam, c_tam;
    const char* copia;
  };
  for (const auto& caso : std::vector<Caso>{{40 * GB, 41 * GB, "otro_disco"},
                                            {41 * GB, 40 * GB, "otro_disco"},
                                            {45 * GB, 40 * GB, "ninguna"},  // t = 4.5 GB: 40 < 40.5
                                            {40 * GB, 45 * GB, "ninguna"},  // t = 4 GB, 11 t = 44 GB
                                            {40 * GB, 44 * GB, "otro_disco"}}) {
    Arbol a;
    const auto c = a.raiz("C:\\");
    const auto d = a.raiz("D:\\");
    const auto p = a.hijo(a.hijo(a.hijo(c, "Users", caso.c_tam), "usuario", caso.c_tam), "Pictures", caso.c_tam);
    a.hijo(p, "Fotos", caso.c_tam);
    a.hijo(d, "Fotos", caso.d_tam);
    const auto j = riesgo::build_risk_report(a.nodos, a.raices, personales({"C:\\Users\\usuario\\Pictures"}));
    const bool hay = std::string(caso.copia) != "ninguna";
    auto f = filas(j);
    ASSERT_EQ(f.size(), 2u);
    // Largest local first.
    const std::string grande = caso.d_tam >= caso.c_tam ? "D:\\Fotos" : "C:\\Users\\usuario\\Pictures\\Fotos";
    EXPECT_EQ(f[0].ruta, grande);
    for (const auto& fila : f) {
      EXPECT_EQ(fila.copia, caso.copia) << fila.ruta << " " << caso.d_tam;
      if (hay) EXPECT_EQ(fila.donde, fila.ruta == "D:\\Fotos" ? "C:\\Users\\usuario\\Pictures\\Fotos" : "D:\\Fotos");
    }
  }
}

TEST(Riesgo, TopLevelNamesThatAreNeverListedAndTheSystemDrive) {
  Arbol a;
  const auto c = a.raiz("C:\\");
  const auto d = a.raiz("D:");
  a.hijo(c, "Juegos", 100 * GB);
  for (const char* n : {"Windows", "$RECYCLE.BIN", "Quorvane - Archivo", "QUORVANE - copia de seguridad",
                        "System Volume Information", ".oculta", "Program Files (x86)", "SteamLibrary"})
    a.hijo(d, n, 50 * GB);
  a.hijo(d, "Quorvane-otra", 2 * GB);  // not the system's prefix
  a.hijo(d, "Proyectos", 1024 * MiB);
  a.hijo(d, "Casi", 1024 * MiB - 1);
  const auto j = riesgo::build_risk_report(a.nodos, a.raices, {});
  EXPECT_EQ(filas(j),
            (std::vector<Fila>{{"D:\\Quorvane-otra", "ninguna", "null"}, {"D:\\Proyectos", "ninguna", "null"}}));
  EXPECT_EQ(j["analizados"], nlohmann::json::array({"C:\\", "D:\\"}));
  EXPECT_EQ(j["carpetas"][0]["raiz"], "D:\\");
  // With D: as the system drive, nothing of D: is listed and C:\Juegos is.
  riesgo::Exterior e;
  e.unidad_sistema = "d:";
  EXPECT_EQ(filas(riesgo::build_risk_report(a.nodos, a.raices, e)),
            (std::vector<Fila>{{"C:\\Juegos", "ninguna", "null"}}));
}

TEST(Riesgo, CloudRootBeatsGoogleDriveAndACopyOnAnotherDisk) {
  Arbol a;
  const auto c = a.raiz("C:\\");
  const auto d = a.raiz("D:\\");
  const auto u = a.hijo(a.hijo(c, "Users", 30 * GB), "ana", 30 * GB);
  const auto od = a.hijo(u, "OneDrive", 10 * GB);
  const auto docs = a.hijo(u, "Documents", 20 * GB);
  a.hijo(od, "Trabajo", 10 * GB, 1 * GB);
  a.hijo(docs, "Cuentas", 8 * GB);
  a.hijo(docs, "Musica", 7 * GB);
  a.hijo(d, "Trabajo", 10 * GB);
  a.hijo(d, "Cuentas", 8 * GB);
  riesgo::Exterior e;
  e.personales = {"C:\\Users\\ana\\OneDrive", "C:\\Users\\ana\\Documents"};
  e.nubes = {{"OneDrive - Personal", "C:\\Users\\ana\\OneDrive", true, false, true, "c:\\users\\ana\\onedrive\\"}};
  e.google_drive = {"C:\\Users\\ana\\Documents\\"};  // a trailing separator still matches
  const auto f = filas(riesgo::build_risk_report(a.nodos, a.raices, e));
  EXPECT_EQ(f, (std::vector<Fila>{{"D:\\Trabajo", "otro_disco", "C:\\Users\\ana\\OneDrive\\Trabajo"},
                                  {"C:\\Users\\ana\\Documents\\Cuentas", "nube", "Google Drive"},
                                  {"D:\\Cuentas", "otro_disco", "C:\\Users\\ana\\Documents\\Cuentas"},
                                  {"C:\\Users\\ana\\Documents\\Musica", "nube", "Google Drive"},
                                  {"C:\\Users\\ana\\OneDrive\\Trabajo", "nube", "OneDrive - Personal"}}));
}

TEST(Riesgo, EqualLocalKeepsNodeOrderAndOnlyRootsGiveNothing) {
  Arbol a;
  const auto d = a.raiz("D:\\");
  const auto e = a.raiz("E:\\");
  a.hijo(e, "Uno", 2 * GB);
  a.hijo(d, "Dos", 2 * GB);
  a.hijo(e, "Tres", 2 * GB);
  EXPECT_EQ(filas(riesgo::build_risk_report(a.nodos, a.raices, {})),
            (std::vector<Fila>{
                {"E:\\Uno", "ninguna", "null"}, {"D:\\Dos", "ninguna", "null"}, {"E:\\Tres", "ninguna", "null"}}));
  Arbol solo;
  solo.raiz("C:\\", 5 * GB);
  solo.raiz("F:\\", 5 * GB);
  const auto j =
      riesgo::build_risk_report(solo.nodos, solo.raices, personales({"C:\\Users\\x\\Documents", "Z:\\Fuera"}));
  EXPECT_TRUE(j["carpetas"].empty());
  EXPECT_EQ(j["analizados"], nlohmann::json::array({"C:\\", "F:\\"}));
}

TEST(Riesgo, ABrokenParentChainEndsWithoutACopy) {
  Arbol a;
  const auto c = a.raiz("C:\\");
  const auto d = a.raiz("D:\\");
  a.hijo(d, "Datos", 5 * GB);
  const auto x = a.hijo(c, "x", 5 * GB);
  const auto y = a.hijo(x, "Datos", 5 * GB);
  // x and y point at each other: no root is ever reached from y.
  a.nodos[x].padre = y;
  riesgo::Exterior e;
  e.unidad_sistema = "Z:";
  const auto j = riesgo::build_risk_report(a.nodos, a.raices, e);
  ASSERT_EQ(j["carpetas"].size(), 2u);
  EXPECT_EQ(j["carpetas"][0]["ruta"], "D:\\Datos");
  EXPECT_EQ(j["carpetas"][0]["copia"], "ninguna");
}

}  // namespace

// A generated tree of 200,000 folders against the algorithm written again in
// Python (tests/riesgo/oraculo.py), compared as parsed JSON.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>

namespace {

TEST(Riesgo, AgreesWithTheOracleOnALargeGeneratedTree) {
  std::mt19937_64 azar(58);
  Arbol a;
  const char* letras[] = {"C:\\", "D:\\", "E:"};
  for (auto l : letras) a.raiz(l);
  const std::vector<std::string> nombres = {"Fotos",     "fotos",        "Música",
                                            "MÚSICA",    "Proyectos",    "Windows",
                                            ".git",      "$Recycle.Bin", "Quorvane - Archivo",
                                            "Juegos",    "Users",        "ana",
                                            "Documents", "Pictures",     "Videos",
                                            "OneDrive",  "Copia",        "datos",
                                            "Trabajo",   "Steam"};
  // Fixed spine for the personal folders, then random growth.
  const auto users = a.hijo(0, "Users", 0);
  const auto ana = a.hijo(users, "ana", 0);
  for (const char* p : {"Documents", "Pictures", "Videos", "OneDrive"}) a.hijo(ana, p, 0);
  while (a.nodos.size() < 200000) {
    // One in eight hangs from a root or a personal folder, where candidates come from.
    const auto padre = static_cast<std::uint32_t>(azar() % 8 == 0 ? azar() % 9 : azar() % a.nodos.size());
    const auto& nombre = nombres[azar() % nombres.size()];
    const std::uint64_t escala[] = {1000, 150 * MiB, 600 * MiB, 2000 * MiB, 40 * GB};
    const auto tam = escala[azar() % 5] + azar() % (50 * MiB);
    a.hijo(padre, nombre + (azar() % 3 == 0 ? "" : std::to_string(azar() % 100000)), tam, tam - azar() % (tam / 2 + 1));
  }
  riesgo::Exterior e;
  e.personales = {"C:\\Users\\ana\\Documents", "C:\\Users\\ana\\Pictures\\", "D:\\Fotos", "c:\\users\\ana\\videos"};
  e.google_drive = {"D:\\Proyectos1\\", "e:\\datos2"};
  e.nubes = {{"OneDrive", "C:\\Users\\ana\\Pictures", true, false, true, "c:\\users\\ana\\pictures\\"}};
  e.unidad_sistema = "C:";

  nlohmann::json dump;
  dump["raices"] = a.raices;
  dump["personales"] = e.personales;
  dump["google_drive"] = e.google_drive;
  dump["nubes"] = nlohmann::json::array({nlohmann::json::array({e.nubes[0].prefijo, e.nubes[0].nombre})});
  dump["sistema"] = e.unidad_sistema;
  auto& nodos = dump["nodos"] = nlohmann::json::array();
  for (const auto& n : a.nodos) nodos.push_back({n.nombre, n.padre, n.tam, n.local, n.reciente, n.hijos});
  const std::string archivo = "/tmp/quorvane-riesgo-" + std::to_string(::getpid()) + ".json";
  std::ofstream(archivo) << dump.dump();
  FILE* p = ::popen(
      ("python3 '" + std::string(QUORVANE_SOURCE_DIR) + "/tests/riesgo/oraculo.py' '" + archivo + "'").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string salida;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) salida.append(buf, n);
  ::pclose(p);
  std::remove(archivo.c_str());
  const auto esperado = nlohmann::json::parse(salida);
  const auto obtenido = nlohmann::json::parse(riesgo::build_risk_report(a.nodos, a.raices, e).dump());
  EXPECT_GT(esperado["carpetas"].size(), 20u);
  std::size_t por_tipo[3] = {};
  for (const auto& f : esperado["carpetas"]) ++por_tipo[f["copia"] == "nube" ? 0 : f["copia"] == "otro_disco" ? 1 : 2];
  EXPECT_GT(por_tipo[0], 0u);
  EXPECT_GT(por_tipo[1], 0u);
  EXPECT_GT(por_tipo[2], 0u);
  EXPECT_EQ(obtenido, esperado);
}

}  // namespace
