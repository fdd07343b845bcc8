#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "hallazgos/entrada.h"
#include "hallazgos/sistema.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidades.h"
#include "comun/orden.h"
#include "comun/temporal.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t GIB = 1'073'741'824;
constexpr std::uint64_t AHORA = 1'900'000'000;

using externo::salida;

plataforma::Disco disco(std::string letra, std::string clase, bool sistema, std::uint64_t total = 0,
                        std::uint64_t libre = 0) {
  plataforma::Disco d;
  d.letra = letra;
  d.raiz = letra + "\\";
  d.clase = std::move(clase);
  d.es_sistema = sistema;
  d.total = total;
  d.libre = libre;
  return d;
}

// C: and D: mapped to folders of the test, a home inside it, and a tree of
// roots the test names.
class Sistema : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = prueba::carpeta_temporal("qv-sistema");
    for (const char* c : {"c", "d", "home"}) fs::create_directories(raiz / c);
    std::ofstream(raiz / "unidades.json") << nlohmann::json{
        {"C", {{"carpeta", (raiz / "c").string()}}},
        {"D",
         {{"carpeta", (raiz / "d").string()}}}}.dump();
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
    win::SetEnvironmentVariableW("SystemDrive", "C:");
    win::SetEnvironmentVariableW("HOME", (raiz / "home").string());
    win::SetEnvironmentVariableW("XDG_DATA_HOME", (raiz / "home/.local/share").string());
    win::reload_drive_map();
    e.discos = {disco("C:", "fijo", true), disco("D:", "fijo", false)};
    pasos.carpetas_personales = [] { return std::vector<std::string>{"D:\\Mios\\Documentos"}; };
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
  std::uint32_t nodo(std::uint32_t padre, std::string nombre, std::uint64_t tam, std::uint64_t reciente = 0,
                     std::uint64_t local = ~0ull) {
    const auto id = static_cast<std::uint32_t>(e.walk.arbol.size());
    e.walk.arbol.push_back({std::move(nombre), {}, tam, local == ~0ull ? tam : local, 7, reciente, padre});
    if (padre == escaneo::SIN_PADRE) e.walk.raices.push_back(id);
    else e.walk.arbol[padre].hijos.push_back(id);
    return id;
  }
  std::vector<corrida::Hallazgo> correr() {
    hallazgos::Trabajo t;
    t.ahora = AHORA;
    t.hallazgos = previos;
    hallazgos::system_step(e.input(), t, pasos);
    return std::vector<corrida::Hallazgo>(t.hallazgos.begin() + static_cast<std::ptrdiff_t>(previos.size()),
                                          t.hallazgos.end());
  }
  static std::vector<std::string> reglas(const std::vector<corrida::Hallazgo>& v) {
    std::vector<std::string> r;
    for (const auto& h : v) r.push_back(h.regla);
    return r;
  }
  void hiberfil(const std::string& nombre, std::uint64_t bytes) {
    const auto p = raiz / "c" / nombre;
    std::ofstream{p};
    fs::resize_file(p, bytes);
  }

  fs::path raiz;
  prueba::Entrada e;
  hallazgos::PasosSistema pasos;
  std::vector<corrida::Hallazgo> previos;
};

TEST_F(Sistema, DriveTextsOfTheAnalysedRoots) {
  for (const char* r : {"D:\\Música", "c:\\Users", "\\\\srv\\share", "D:\\Fotos", "C:\\", "É:\\x", "x"})
    nodo(escaneo::SIN_PADRE, r, 0);
  EXPECT_EQ(hallazgos::analysed_drive_texts(e.input()), (std::vector<std::string>{"C:", "D:"}));
}

TEST_F(Sistema, HibernationFileAtOneGibibyte) {
  e.opciones.carpetas_frias = false;
  nodo(escaneo::SIN_PADRE, "C:\\Users", 0);
  for (const auto& [nombre, bytes, hay] :
       {std::tuple{"hiberfil.sys", GIB - 1, false}, std::tuple{"HiberFil.SYS", GIB, true}}) {
    fs::remove(raiz / "c/hiberfil.sys");
    fs::remove(raiz / "c/HiberFil.SYS");
    hiberfil(nombre, bytes);
    const auto h = correr();
    // Only C:\Users analysed: no kind that needs the drive's root.
    ASSERT_EQ(reglas(h), hay ? std::vector<std::string>{"hibernacion"} : std::vector<std::string>{}) << bytes;
    if (!hay) continue;
    EXPECT_EQ(h[0].items.at(0).ruta, "C:\\hiberfil.sys");
    EXPECT_EQ(h[0].items[0].bytes, GIB);
    EXPECT_EQ(h[0].items[0].local, GIB);
    EXPECT_EQ(h[0].riesgo, "revisar");
    EXPECT_EQ(h[0].accion, "sistema");
    EXPECT_EQ(h[0].boton, "Apagar la hibernación");
  }
  e.opciones.hibernacion = false;
  EXPECT_TRUE(correr().empty());
}

TEST_F(Sistema, SystemRootKindsAndUnreadableSpace) {
  e.opciones.carpetas_frias = false;
  e.opciones.papelera = false;
  nodo(escaneo::SIN_PADRE, "C:\\", 50 * GIB, 0, 40 * GIB);
  // No component store, no card: a 0-byte "no risk" suggestion would be counted for nothing.
  e.discos[0] = disco("C:", "fijo", true, 100 * GIB, 50 * GIB + 1);
  EXPECT_EQ(reglas(correr()), std::vector<std::string>{});
  fs::create_directories(raiz / "c/Windows/WinSxS");
  int instalador = 0, drivers = 0;
  pasos.instalador = [&](const corrida::FindingsInput&, hallazgos::Trabajo&) { ++instalador; };
  pasos.drivers = [&](const corrida::FindingsInput&, hallazgos::Trabajo&) { ++drivers; };
  // used 100 GiB - libre; unreadable = used - 40 GiB local.
  for (const auto& [libre, hay] : {std::pair{50 * GIB, true}, std::pair{50 * GIB + 1, false}}) {
    e.discos[0] = disco("C:", "fijo", true, 100 * GIB, libre);
    const auto h = correr();
    EXPECT_EQ(reglas(h), hay ? (std::vector<std::string>{"componentes", "restauracion"})
                             : std::vector<std::string>{"componentes"});
    if (hay) {
      EXPECT_EQ(h[1].items.at(0).bytes, 10'737'418'240u);
      EXPECT_EQ(h[1].items[0].ruta, "Protección del sistema");
    }
    EXPECT_EQ(h.at(0).items.at(0).ruta, "C:\\Windows\\WinSxS");
    // Its button says what it runs, not "Abrir la carpeta".
    EXPECT_EQ(h[0].boton, "Limpiar componentes");
  }
  EXPECT_EQ(instalador, 2);
  EXPECT_EQ(drivers, 2);
  e.discos[0] = disco("C:", "fijo", true, 100 * GIB, 50 * GIB);
  e.walk.excluidas = 1;
  EXPECT_EQ(reglas(correr()), std::vector<std::string>{"componentes"});
  e.walk.excluidas = 0;
  e.progreso->cancel_requested = true;
  EXPECT_EQ(reglas(correr()), std::vector<std::string>{"componentes"});
  // Without another fixed drive the Installer cache is not looked at; drivers still are.
  e.discos = {disco("C:", "fijo", true, 100 * GIB, 50 * GIB), disco("E:", "extraible", false)};
  correr();
  EXPECT_EQ(instalador, 4);
  EXPECT_EQ(drivers, 5);
}

TEST_F(Sistema, RecycleBinFilledByGioTrash) {
  e.opciones.carpetas_frias = false;
  nodo(escaneo::SIN_PADRE, "D:\\Fotos", 0);
  nodo(escaneo::SIN_PADRE, "D:\\Música", 0);
  const std::string env =
      "HOME=" + (raiz / "home").string() + " XDG_DATA_HOME=" + (raiz / "home/.local/share").string();
  fs::create_directories(raiz / "d/Fotos");
  for (const auto& [n, bytes] : {std::pair{"a.jpg", 60'000'000}, std::pair{"b.jpg", 44'857'599}}) {
    const auto p = raiz / "d/Fotos" / n;
    std::ofstream{p};
    fs::resize_file(p, bytes);
    ASSERT_EQ(std::system(("env " + env + " gio trash '" + p.string() + "'").c_str()), 0);
  }
  const std::string files = (raiz / "home/.local/share/Trash/files").string();
  const std::uint64_t du = std::stoull(salida("du -sbc '" + files + "'/* | tail -1 | cut -f1"));
  ASSERT_EQ(du, 104'857'599u);
  EXPECT_EQ(hallazgos::recycle_bin_size("D:\\"), (std::pair<std::uint64_t, std::uint64_t>{du, 2}));
  EXPECT_TRUE(correr().empty());

  const auto p = raiz / "d/Fotos/c.txt";
  std::ofstream(p) << "x";
  ASSERT_EQ(std::system(("env " + env + " gio trash '" + p.string() + "'").c_str()), 0);
  const auto h = correr();
  ASSERT_EQ(reglas(h), std::vector<std::string>{"papelera"});
  const auto& i = h[0].items.at(0);
  EXPECT_EQ(i.bytes, std::stoull(salida("du -sbc '" + files + "'/* | tail -1 | cut -f1")));
  EXPECT_EQ(i.bytes, 104'857'600u);
  EXPECT_EQ(i.nota, "3 elementos en D:");
  EXPECT_EQ(i.unidades, std::vector<std::string>{"D:"});
  EXPECT_EQ(h[0].accion, "vaciar");
  e.opciones.papelera = false;
  EXPECT_TRUE(correr().empty());
}

TEST_F(Sistema, ColdFolders) {
  e.opciones.papelera = false;
  const auto d = nodo(escaneo::SIN_PADRE, "D:\\", 100 * GIB);
  const std::uint64_t viejo = AHORA - hallazgos::EDAD_FRIA;
  nodo(d, "Justo", 5 * GIB, viejo);       // exactly 731 days: not yet
  nodo(d, "Pasado", 5 * GIB, viejo - 1);  // one second more
  nodo(d, "Chica", GIB - 1, viejo - 1);
  nodo(d, "SinFecha", 5 * GIB, 0);
  nodo(d, "steam", 5 * GIB, viejo - 1);
  nodo(d, "$Trash", 5 * GIB, viejo - 1);
  const auto nube = nodo(d, "EnLinea", 5 * GIB, viejo - 1, 3 * GIB - 2 * 1'048'576);  // 2 MiB only online
  nodo(nube, "Bajada", 2 * GIB, viejo - 1);
  const auto mios = nodo(d, "Mios", 5 * GIB, viejo - 1);
  const auto docs = nodo(mios, "Documentos", 3 * GIB, viejo - 1);
  nodo(docs, "Tesis", 2 * GIB, viejo - 1);  // below a personal folder: eligible
  nodo(mios, "Viajes", 2 * GIB, viejo - 1);
  const auto conocida = nodo(d, "Conocida", 5 * GIB, AHORA);
  nodo(conocida, "Sub", 2 * GIB, viejo - 1);
  corrida::Hallazgo previo;
  previo.regla = "viejos_sistema";
  previo.items = {prueba::item("D:\\CONOCIDA\\", 1)};
  previos = {previo};
  const auto h = correr();
  ASSERT_EQ(reglas(h), std::vector<std::string>{"carpetas_frias"});
  std::vector<std::string> rutas;
  for (const auto& i : h[0].items) rutas.push_back(i.ruta);
  EXPECT_EQ(rutas, (std::vector<std::string>{"D:\\Pasado", "D:\\EnLinea\\Bajada", "D:\\Mios\\Documentos\\Tesis",
                                             "D:\\Mios\\Viajes"}));
  EXPECT_EQ(h[0].items[0].nota, "7 archivos");
  EXPECT_EQ(h[0].items[0].modificado, viejo - 1);
  EXPECT_EQ(h[0].accion, "archivar");
  // One fixed drive alone: none.
  e.discos = {disco("D:", "fijo", false), disco("E:", "red", false)};
  EXPECT_TRUE(correr().empty());
}

}  // namespace
