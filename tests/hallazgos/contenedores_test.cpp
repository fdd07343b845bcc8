#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "hallazgos/contenedores.h"
#include "hallazgos/entrada.h"
#include "hallazgos/pasos.h"
#include "idioma/idioma.h"
#include "comun/reloj_tras_llamada.h"
#include "comun/archivos_host.h"
#include "comun/temporal.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace {

namespace fs = std::filesystem;

TEST(Contenedores, SizeTexts) {
  const std::pair<std::string, std::optional<std::uint64_t>> casos[] = {
      {"2G", 2'147'483'648},
      {"1.2GiB", 1'288'490'189},
      {"300kB", 300'000},
      {"12", 12},
      {"0B", 0},
      {"1.2GB (45%)", 1'200'000'000},
      {" 1,5 GB ", 1'500'000'000},
      {"1.5K", 1536},
      {".5M", 524'288},
      {"3.MB", 3'000'000},
      {"2TiB", 2'199'023'255'552},
      {"1KB", 1000},
      {"7\u00A0MB", 7'000'000},
      {"99999999999999999999TB", 18'446'744'073'709'551'615u},
      {"1.2 gb", std::nullopt},
      {"", std::nullopt},
      {"1.2.3GB", std::nullopt},
      {"1kb", std::nullopt},
      {"5Gb", std::nullopt},
      {"5bytes", std::nullopt},
      {"GB", std::nullopt},
      {"-1GB", std::nullopt},
      {"(1GB)", std::nullopt},
  };
  for (const auto& [texto, bytes] : casos) EXPECT_EQ(hallazgos::parse_size_text(texto), bytes) << texto;
}

TEST(Contenedores, ReportsInBothForms) {
  using U = hallazgos::EngineDiskUsage;
  struct Caso {
    const char* que;
    std::string salida;
    std::optional<U> uso;
  };
  const Caso casos[] = {
      {"docker, un objeto por línea",
       "{\"Type\":\"Images\",\"Reclaimable\":\"1.2GB (50%)\"}\r\n{\"Type\":\"Containers\",\"Reclaimable\":\"2MB\"}\n"
       "basura\n{\"Type\":\"Local Volumes\",\"Reclaimable\":\"0B\"}\n{roto\n"
       "{\"Type\":\"Build Cache\",\"Reclaimable\":\"1.5kB\"}\n",
       U{1'200'000'000, 2'000'000, 0, 1'500}},
      {"podman, un arreglo",
       " [{\"Type\":\"Images\",\"RawReclaimable\":5000000,\"Reclaimable\":\"9GB\"},"
       "{\"Type\":\"Volumes\",\"RawReclaimable\":-1,\"Reclaimable\":7},{\"Type\":\"Containers\",\"Reclaimable\":3.5},"
       "{\"Type\":\"images\",\"Reclaimable\":9},{\"Type\":7,\"Reclaimable\":9},5,\"x\"] \n",
       U{5'000'000, 0, 7, 0}},
      {"arreglo vacío", "[]", U{}},
      {"arreglo con cola", "[] x", std::nullopt},
      {"arreglo roto", "[{\"Type\":\"Images\"", std::nullopt},
      {"ninguna línea", "WARNING: nada\nerror\n", std::nullopt},
      {"vacío", "   ", std::nullopt},
      {"anidado hondo", std::string(100'000, '[') + std::string(100'000, ']'), U{}},
      {"megas de basura", std::string(4 << 20, '{'), std::nullopt},
      {"número enorme",
       "{\"Type\":\"Images\",\"RawReclaimable\":18446744073709551615}\n{\"Type\":\"Images\",\"Reclaimable\":\"5TB\"}",
       U{18'446'744'073'709'551'615u, 0, 0, 0}},
  };
  for (const auto& c : casos) EXPECT_EQ(hallazgos::parse_engine_report(c.salida), c.uso) << c.que;
}

TEST(Contenedores, PruneItemFromOneMebibyte) {
  std::vector<corrida::Item> items;
  hallazgos::container_prune_item(items, "Docker", "docker", "{motor}: imágenes que ningún contenedor usa", 1'048'575,
                                  std::nullopt, "image prune -a -f");
  EXPECT_TRUE(items.empty());
  hallazgos::container_prune_item(items, "Docker", "docker", "{motor}: imágenes que ningún contenedor usa", 1'048'576,
                                  std::string("nota"), "image prune -a -f");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].ruta, "Docker: imágenes que ningún contenedor usa");
  EXPECT_EQ(items[0].que_es, "docker image prune -a -f");
  EXPECT_EQ(items[0].local, 1'048'576u);
  EXPECT_EQ(items[0].nota, "nota");
}

// Engines installed as the stand-in tool below T:\PF, answering recorded reports.
class Motores : public ::testing::Test {
 protected:
  void SetUp() override {
    raiz = prueba::carpeta_temporal("qv-motores");
    for (const char* c : {"c", "t"}) fs::create_directories(raiz / c);
    std::ofstream(raiz / "unidades.json") << nlohmann::json{
        {"C", {{"carpeta", raiz.root_path().string()}}},
        {"T", {{"carpeta", (raiz / "t").string()}}},
        {"X",
         {{"carpeta", (raiz / "c").string()}}}}.dump();
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
    win::reload_drive_map();
    win::SetEnvironmentVariableW("ProgramFiles", "T:\\PF");
    win::SetEnvironmentVariableW("ProgramW6432", std::nullopt);
    win::SetEnvironmentVariableW("LOCALAPPDATA", "T:\\Users\\ana\\AppData\\Local");
    win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", (raiz / "respuestas.json").string());
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", (raiz / "log").string());
    raiz_analizada("T:\\");
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
  void instalar(const std::string& relativa) {
    const fs::path p = raiz / "t/PF" / relativa;
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(prueba::poner_herramienta(p.string()));
  }
  void respuestas(const nlohmann::json& r) { std::ofstream(raiz / "respuestas.json") << r.dump(); }
  void raiz_analizada(const std::string& nombre) {
    e.walk.arbol = {{nombre, {}, 0, 0, 0, 0, escaneo::SIN_PADRE}};
    e.walk.raices = {0};
  }
  std::vector<corrida::Hallazgo> correr() {
    hallazgos::Trabajo t;
    hallazgos::container_engines_step(e.input(), t);
    return t.hallazgos;
  }
  fs::path raiz;
  prueba::Entrada e;
};

const std::string DOCKER_DF =
    "{\"Type\":\"Images\",\"Reclaimable\":\"1.2GB (50%)\"}\n{\"Type\":\"Containers\",\"Reclaimable\":\"1MB\"}\n"
    "{\"Type\":\"Local Volumes\",\"Reclaimable\":\"3MiB\"}\n{\"Type\":\"Build Cache\",\"Reclaimable\":\"48576B\"}\n";

TEST_F(Motores, BothEnginesDockerFirst) {
  instalar("Docker/Docker/resources/bin/docker.exe");
  instalar("RedHat/Podman/podman.exe");
  respuestas({{{"herramienta", "docker.exe"}, {"contiene", {"system df --format {{json .}}"}}, {"salida", DOCKER_DF}},
              {{"herramienta", "podman.exe"},
               {"contiene", {"system df --format json"}},
               {"salida", "[{\"Type\":\"Volumes\",\"RawReclaimable\":1048576}]"}}});
  const auto h = correr();
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].regla, "docker");
  EXPECT_EQ(h[0].titulo, "Docker: imágenes, contenedores y caché sin usar");
  EXPECT_TRUE(h[0].explicacion.ends_with("para que Windows recupere el espacio."));
  EXPECT_EQ(h[0].accion, "comando_contenedor");
  EXPECT_EQ(h[0].boton, "Ejecutar el comando");
  std::vector<std::string> lineas;
  for (const auto& i : h[0].items) lineas.push_back(*i.que_es);
  EXPECT_EQ(lineas,
            (std::vector<std::string>{"docker system prune -f", "docker image prune -a -f", "docker volume prune -f"}));
  EXPECT_EQ(h[0].items[0].bytes, 1'000'000u + 48'576u);  // containers and build cache together
  EXPECT_EQ(h[0].items[0].nota, std::nullopt);
  EXPECT_EQ(h[0].items[2].ruta, "Docker: volúmenes que ningún contenedor usa");
  EXPECT_EQ(h[0].bytes, 1'048'576u + 1'200'000'000u + 3'145'728u);
  EXPECT_EQ(h[1].regla, "podman");
  EXPECT_TRUE(h[1].explicacion.ends_with("revísalos antes."));
  ASSERT_EQ(h[1].items.size(), 1u);
  EXPECT_EQ(h[1].items[0].que_es, "podman volume prune -f");
}

TEST_F(Motores, FailingEnginesGiveNothing) {
  instalar("Docker/Docker/resources/bin/docker.exe");
  instalar("RedHat/Podman/podman.exe");
  const std::pair<const char*, nlohmann::json> casos[] = {
      {"código 1", {{{"herramienta", "docker.exe"}, {"salida", DOCKER_DF}, {"codigo", 1}}}},
      {"basura", {{{"herramienta", "docker.exe"}, {"salida", "docker: command not found"}}}},
      {"todo bajo 1 MiB",
       {{{"herramienta", "docker.exe"}, {"salida", "{\"Type\":\"Images\",\"Reclaimable\":\"1048575B\"}"}}}},
      {"sin respuesta grabada", nlohmann::json::array()},
  };
  for (const auto& [que, r] : casos) {
    respuestas(r);
    EXPECT_TRUE(correr().empty()) << que;
  }
}

TEST_F(Motores, NotOfferedUnlessLocalAppDataWasAnalysed) {
  instalar("Docker/Docker/resources/bin/docker.exe");
  respuestas({{{"herramienta", "docker.exe"}, {"salida", DOCKER_DF}}});
  const std::pair<const char*, bool> casos[] = {{"T:\\", true},
                                                {"t:\\", true},
                                                {"T:\\\\", true},
                                                {"T:\\Users\\ANA\\AppData\\Local", true},
                                                {"T:\\Users\\ana\\AppData\\Local\\Docker", false},
                                                {"X:\\", false},
                                                {"T:\\Users\\an", false}};
  for (const auto& [nombre, hay] : casos) {
    raiz_analizada(nombre);
    EXPECT_EQ(correr().size(), hay ? 1u : 0u) << nombre;
  }
  raiz_analizada("T:\\");
  e.opciones.contenedores = false;
  EXPECT_TRUE(correr().empty());
  e.opciones.contenedores = true;
  win::SetEnvironmentVariableW("LOCALAPPDATA", std::nullopt);
  EXPECT_TRUE(correr().empty());
  win::SetEnvironmentVariableW("LOCALAPPDATA", "T:\\Users\\ana\\AppData\\Local");
  // Inside a Flatpak sandbox (its marker in the current drive's root) nothing is asked.
  const auto antes = fs::current_path();
  fs::current_path(raiz / "t");
  std::ofstream(raiz / "t/.flatpak-info");
  EXPECT_TRUE(correr().empty());
  fs::remove(raiz / "t/.flatpak-info");
  EXPECT_EQ(correr().size(), 1u);
  fs::current_path(antes);
}

TEST_F(Motores, AHangingEngineIsEndedAndTheOtherStillAsked) {
  instalar("Docker/Docker/resources/bin/docker.exe");
  instalar("RedHat/Podman/podman.exe");
  respuestas({{{"herramienta", "docker.exe"}, {"salida", DOCKER_DF}, {"espera_ms", 120'000}},
              {{"herramienta", "podman.exe"}, {"salida", "[{\"Type\":\"Images\",\"RawReclaimable\":2097152}]"}}});
  // Docker's limit counts from its start; podman, asked after it, gets 30 s
  // from past 30, beyond the clock's 45.
  prueba::RelojTrasLlamada reloj((raiz / "log").string(), "docker.exe", std::chrono::seconds(45));
  const auto h = correr();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0].regla, "podman");
  EXPECT_GE(reloj.ahora(), std::chrono::seconds(30)) << "docker was ended before its limit";
}

}  // namespace

namespace {

TEST_F(Motores, TextsInTheUserLanguage) {
  instalar("Docker/Docker/resources/bin/docker.exe");
  respuestas({{{"herramienta", "docker.exe"}, {"salida", DOCKER_DF}}});
  auto h = correr();
  ASSERT_EQ(h.size(), 1u);
  idioma::set_language("en");
  hallazgos::translate_findings(h);
  idioma::set_language("es");
  EXPECT_EQ(h[0].titulo, "Docker: unused images, containers and cache");
  EXPECT_EQ(h[0].items.at(1).ruta, "Docker: images no container uses");
  EXPECT_EQ(h[0].items.at(1).nota, "They download again the next time they're needed");
  EXPECT_EQ(h[0].items.at(1).que_es, "docker image prune -a -f");  // the command line is never translated
  EXPECT_TRUE(h[0].detalle.starts_with("What it is: what Docker or Podman say can be freed (\"system df\")"));
  EXPECT_TRUE(h[0].explicacion.ends_with("so Windows gets the space back."));
}

}  // namespace
