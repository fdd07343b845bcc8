#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "hallazgos/entrada.h"
#include "hallazgos/motor.h"
#include "restos/buscadores.h"
#include "restos/restos.h"
#include "win/entorno.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t AHORA = 1'700'000'000;  // before the clock of any run of these tests
constexpr std::uint64_t DIA = 86'400;
constexpr std::uint64_t MIB50 = 52'428'800;

// A tree T:\ -> Local -> candidates, and on disk the candidates' contents.
class Restos : public ::testing::Test {
 protected:
  void SetUp() override {
    win::SetEnvironmentVariableW("QUORVANE_REGISTRO", t.h("registro.json"));
    std::ofstream(t.h("registro.json"))
        << R"({"HKEY_LOCAL_MACHINE": {"claves": {"SOFTWARE": {"claves": {"Microsoft": {"claves": {"Windows": )"
           R"({"claves": {"CurrentVersion": {"claves": {"Uninstall": {"claves": {"{9A1}": {"valores": )"
           R"({"DisplayName": {"tipo": "REG_SZ", "dato": "Foo Bar Studio"}, )"
           R"("Publisher": {"tipo": "REG_SZ", "dato": "Acme Software Ltd"}}}}}}}}}}}}}}}})";
    for (const char* v : {"APPDATA", "ProgramData", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "USERPROFILE"})
      win::SetEnvironmentVariableW(v, std::nullopt);
    win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("Local\\"));
    e.walk.arbol.push_back({"T:\\", {}, 0, 0, 0, 0, escaneo::SIN_PADRE});
    e.walk.raices = {0};
    local = agregar(0, "Local", 0, 0);
    fs::create_directories(t.h("Local"));
  }

  std::uint32_t agregar(std::uint32_t padre, std::string nombre, std::uint64_t tam, std::uint64_t reciente) {
    const auto id = static_cast<std::uint32_t>(e.walk.arbol.size());
    e.walk.arbol.push_back({std::move(nombre), {}, tam, tam / 2, 1, reciente, padre});
    e.walk.arbol[padre].hijos.push_back(id);
    return id;
  }
  // A candidate in the tree and, with `archivo`, on disk holding that file.
  void candidata(const std::string& nombre, std::uint64_t tam, std::uint64_t edad,
                 const std::string& archivo = "x.bin") {
    agregar(local, nombre, tam, edad == 0 ? 0 : AHORA - edad);
    if (archivo.empty()) return;
    const fs::path p = fs::path(t.h("Local/" + nombre)) / archivo;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
  }
  std::vector<std::string> ofrecidas(hallazgos::Trabajo& tr) {
    tr.ahora = AHORA;
    restos::program_leftovers_step(e.input(), tr, [this] { return discos; });
    std::vector<std::string> r;
    if (tr.hallazgos.empty()) return r;
    EXPECT_EQ(tr.hallazgos.size(), 1u);
    for (const auto& i : tr.hallazgos[0].items) r.push_back(i.ruta);
    return r;
  }

  prueba::UnidadDePrueba t;
  prueba::Entrada e;
  std::uint32_t local = 0;
  // The virtual-disk list the disk tools would hand in.
  std::vector<std::string> discos;
};

TEST_F(Restos, SizeAgeNameAndInstalledBoundaries) {
  candidata("Viejo", MIB50, 180 * DIA);
  candidata("Chico", MIB50 - 1, 400 * DIA);
  candidata("Reciente", MIB50 * 2, 180 * DIA - 3600);
  candidata("Once", MIB50 * 3, 359 * DIA);
  candidata("SinFecha", MIB50 * 4, 0);
  candidata(".oculta", MIB50 * 4, 400 * DIA);
  candidata("{4F2A}", MIB50 * 4, 400 * DIA);
  for (const char* n : {"Temp", "NVIDIA Corporation", "Steam", "ab"}) candidata(n, MIB50 * 4, 400 * DIA);
  for (const char* n : {"FooBar", "Foo Bar Studio Cache", "Studio", "Acme", "Acme Soft"})
    candidata(n, MIB50 * 4, 400 * DIA);
  candidata("Foo", MIB50 * 5, 400 * DIA);
  candidata("AcmeTools", MIB50 * 6, 400 * DIA);
  hallazgos::Trabajo tr;
  EXPECT_EQ(ofrecidas(tr), (std::vector<std::string>{"T:\\Local\\AcmeTools", "T:\\Local\\Foo", "T:\\Local\\Once",
                                                     "T:\\Local\\Viejo"}));
  const auto& h = tr.hallazgos.at(0);
  EXPECT_EQ(h.regla, "restos_programas");
  EXPECT_EQ(h.titulo, "Restos de programas que ya no están");
  EXPECT_EQ(h.riesgo, "revisar");
  EXPECT_EQ(h.accion, "papelera");
  EXPECT_EQ(h.bytes, MIB50 * (6 + 5 + 3 + 1));
  const auto& viejo = h.items.at(3);
  EXPECT_EQ(viejo.nota, "Sin cambios hace 6 meses; no hay ningún programa instalado con ese nombre");
  EXPECT_EQ(viejo.bytes, MIB50);
  EXPECT_EQ(viejo.local, MIB50 / 2);
  EXPECT_EQ(viejo.modificado, AHORA - 180 * DIA);
  EXPECT_EQ(h.items.at(2).nota, "Sin cambios hace 11 meses; no hay ningún programa instalado con ese nombre");
}

TEST_F(Restos, ContentsTestSparesPersonalProgramAndBigFolders) {
  const std::uint64_t edad = 400 * DIA;
  candidata("Partidas", MIB50, edad, "juego/MiSAVE1.dat");
  candidata("Correo", MIB50, edad, "archivo.PST");
  candidata("Portatil", MIB50, edad, "bin/app.exe");
  candidata("Hondo", MIB50, edad, "a/b/c/d/app.exe");       // d is listed at depth 4
  candidata("MasHondo", MIB50, edad, "a/b/c/d/e/app.exe");  // e is never entered
  // A listed virtual disk at any depth spares its folder, and a sibling whose
  // name begins the folder's name; an unlisted one below the depth limit does not.
  candidata("ConDisco", MIB50, edad, "a/b/c/d/e/f/distro.raw");
  candidata("ConDisc", MIB50, edad);
  candidata("SinLista", MIB50, edad, "a/b/c/d/e/f/otro.vhdx");
  discos = {"T:\\LOCAL\\condisco\\a\\b\\c\\d\\e\\f\\distro.raw"};
  candidata("NoEsta", MIB50, edad, "");  // cannot be listed
  candidata("Cuatrocientas", MIB50, edad, "");
  candidata("Cuatrocientasuna", MIB50, edad, "");
  for (const auto& [nombre, cuantas] : {std::pair{"Cuatrocientas", 400}, std::pair{"Cuatrocientasuna", 401}}) {
    fs::create_directories(t.h("Local/") + nombre);
    for (int i = 0; i < cuantas; ++i) std::ofstream(t.h("Local/") + nombre + "/" + std::to_string(i));
  }
  candidata("Cubierta", MIB50, edad);
  candidata("DentroCubierta", MIB50, edad);
  hallazgos::Trabajo tr;
  // A covered folder itself and what lies below one are spared; a folder above one is not.
  tr.cubiertas = {"t:\\local\\cubierta\\", "t:\\local\\dentrocubierta\\sub\\"};
  auto r = ofrecidas(tr);
  std::sort(r.begin(), r.end());
  EXPECT_EQ(r, (std::vector<std::string>{"T:\\Local\\Cuatrocientas", "T:\\Local\\DentroCubierta", "T:\\Local\\MasHondo",
                                         "T:\\Local\\SinLista"}));
}

TEST_F(Restos, LinksAreNotEnteredAndProtectedPlacesAreNotOffered) {
  const std::uint64_t edad = 400 * DIA;
  candidata("ConEnlace", MIB50, edad);
  fs::create_directories(t.h("fuera"));
  std::ofstream(t.h("fuera/app.exe")) << "x";
  fs::create_directory_symlink(t.h("fuera"), t.h("Local/ConEnlace/enlace"));
  // A profile root is a protected place whatever its name.
  win::SetEnvironmentVariableW("APPDATA", t.w("Users"));
  const auto users = agregar(0, "Users", 0, 0);
  agregar(users, "ana", MIB50, AHORA - edad);
  fs::create_directories(t.h("Users/ana"));
  std::ofstream(t.h("Users/ana/notas.txt")) << "x";
  hallazgos::Trabajo tr;
  EXPECT_EQ(ofrecidas(tr), (std::vector<std::string>{"T:\\Local\\ConEnlace"}));
}

TEST_F(Restos, PlacesOutsideTheRootsAndTheSwitchOff) {
  candidata("Viejo", MIB50, 400 * DIA);
  win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("Otra"));
  hallazgos::Trabajo tr;
  EXPECT_TRUE(ofrecidas(tr).empty());
  win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
  EXPECT_TRUE(ofrecidas(tr).empty());

  win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("local"));  // the place matches in any letter case
  e.opciones.restos_programas = false;
  EXPECT_TRUE(hallazgos::build_findings(e.input(), restos::buscadores([this] { return discos; })).empty());
  e.opciones.restos_programas = true;
  const auto h = hallazgos::build_findings(e.input(), restos::buscadores([this] { return discos; }));
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].items.at(0).ruta, "T:\\local\\Viejo");
}

}  // namespace
