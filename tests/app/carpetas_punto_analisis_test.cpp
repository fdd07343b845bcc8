// The dot-named folders that folder rules name (.next, .venv, .gradle,
// .dart_tool, .terraform, .vs, .tox), each in a project made to its rule and
// a month old, are offered by the built program's analysis
// ("quorvane analizar --json -").
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "copia_del_programa.h"
#include "mundo.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uintmax_t MIB = 1'048'576;

struct CarpetasPunto : prueba::Mundo {};

TEST_F(CarpetasPunto, CadaCarpetaConPuntoDeUnaReglaSeOfrece) {
  const fs::path f = raiz / "f";
  // rule id, project, its folder, what the rule wants beside or inside it, size.
  struct Caso {
    const char* regla;
    const char* proyecto;
    const char* carpeta;
    const char* requisito;
    std::uintmax_t tam;
  } casos[] = {
      {"next_cache", "web", ".next", "package.json", MIB},
      {"venv", "py", ".venv", ".venv/pyvenv.cfg", MIB},
      {"gradle", "android", ".gradle", "build.gradle", MIB},
      {"flutter_build", "movil", ".dart_tool", "pubspec.yaml", MIB},
      {"terraform", "infra", ".terraform", "main.tf", MIB},
      {"vs_solucion", "escritorio", ".vs", "app.sln", 60 * MIB},
      {"tox", "lib", ".tox", "tox.ini", MIB},
  };
  // Changed and created 30 days ago: folder rules want two weeks untouched.
  const auto hace = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
  const std::string creado =
      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(hace.time_since_epoch()).count());
  auto viejo = [&](const fs::path& p, std::uintmax_t tam) {
    fs::create_directories(p.parent_path());
    std::ofstream(p).close();
    fs::resize_file(p, tam);
    fs::last_write_time(p, fs::file_time_type::clock::from_sys(hace));
    ASSERT_TRUE(prueba::poner_creado(p, creado)) << p;
  };
  std::map<std::string, std::vector<std::string>> esperado;
  for (const auto& c : casos) {
    viejo(f / c.proyecto / c.carpeta / "dato.bin", c.tam);
    viejo(f / c.proyecto / c.requisito, 10);
    esperado[c.regla] = {std::string("F:\\") + c.proyecto + "\\" + c.carpeta};
  }

  const fs::path unidades = raiz / "unidades.json";
  std::ofstream(unidades) << nlohmann::json{{"C", {{"carpeta", "/"}}},
                                            {"F", {{"carpeta", f.string()}, {"etiqueta", "Prueba"}, {"tipo", "fijo"}}}}
                                 .dump();
  prueba::CopiaDelPrograma terminal(
      {"analizar", "F:\\", "--json", "-"},
      {{"QUORVANE_UNIDADES", unidades.string()}, {"QUORVANE_LOCALE", "es-AR"}, {"LANGUAGE", "es"}});
  const std::string salida = terminal.todo();
  ASSERT_EQ(terminal.fin(), 0) << terminal.errores();
  std::map<std::string, std::vector<std::string>> visto;
  const auto doc = nlohmann::json::parse(salida);
  for (const auto& h : doc.at("resumen").at("hallazgos")) {
    std::vector<std::string> rutas;
    for (const auto& i : h.at("items")) rutas.push_back(i.at("ruta"));
    visto[h.at("regla")] = rutas;
  }
  EXPECT_EQ(visto, esperado) << salida;
}

}  // namespace
