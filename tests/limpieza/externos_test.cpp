// Ollama models, container prunes and Linux package commands: what runs is
// read back from the tool log, what went from the model store on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "limpieza/ejecutor.h"
#include "limpieza/externos_pasos.h"
#include "limpieza/pruebas.h"
#include "maquina.h"
#include "win/unidad_de_prueba.h"

namespace {

namespace fs = std::filesystem;

// que_es carries the command text for the container and Linux kinds. The default of 100 for the
// local size is the amount a removed model is expected to report.
corrida::Item item(const std::string& ruta, std::optional<std::string> que_es = std::nullopt,
                   std::uint64_t local = 100) {
  corrida::Item i;
  i.ruta = ruta;
  i.que_es = std::move(que_es);
  i.local = local;
  return i;
}

// Runs the given items in order with the stop flag down. definitivo is the user's confirmation
// that data may be lost, which some container commands require.
limpieza::ActionOutcome correr(std::string accion, std::vector<corrida::Item> items, bool definitivo = false) {
  corrida::Hallazgo h;
  h.regla = "prueba";
  h.titulo = "Prueba";
  h.accion = std::move(accion);
  h.items = std::move(items);
  std::vector<std::uint64_t> todos;
  for (std::uint64_t i = 0; i < h.items.size(); ++i) todos.push_back(i);
  std::atomic<bool> parar{false};
  return limpieza::run_cleanup_actions(h, todos, 1, std::nullopt, definitivo, parar, {});
}

constexpr const char* kNoResponde = "Ollama no respondió.";
constexpr const char* kSigue = "Ollama no lo borró: abre Ollama (tiene que estar funcionando) y vuelve a intentar.";

// The program is linked below the folder that LOCALAPPDATA names, and the model store is a folder
// of the fixture. t must stay declared before m, which is built from it. The time limits are
// shared by the whole process, so they are put back to 0 after each test.
class Ollama : public ::testing::Test {
 protected:
  void SetUp() override {
    m.enlazar_herramienta("Local/Programs/Ollama/ollama.exe");
    win::SetEnvironmentVariableW("LOCALAPPDATA", t.w("Local"));
    win::SetEnvironmentVariableW("OLLAMA_MODELS", t.w("modelos"));
    limpieza::set_outside_command_limits_for_test(60, 60);  // the hang cases set 1 s themselves
  }
  void TearDown() override { limpieza::set_outside_command_limits_for_test(0, 0); }
  // Writes an empty manifest and returns its Windows path. The last two parts of that path are the
  // model and its tag, so llama3 and 8b are later removed as llama3:8b.
  std::string modelo(const std::string& nombre, const std::string& etiqueta) {
    const std::string d = "modelos/manifests/registry.ollama.ai/library/" + nombre;
    fs::create_directories(t.h(d));
    t.escribir(d + "/" + etiqueta, "{}");
    return t.w("modelos\\manifests\\registry.ollama.ai\\library\\" + nombre + "\\" + etiqueta);
  }
  prueba::UnidadDePrueba t;
  prueba::Maquina m{t};
};

TEST_F(Ollama, JudgedByTheManifestOnDisk) {
  const auto a = modelo("llama3", "8b"), b = modelo("qwen", "7b");
  // The recorded answer matches only calls that mention qwen, so llama3 is really removed by the
  // test tool while qwen's manifest stays. An exit code of 0 is not believed: qwen is reported as
  // failed because its manifest is still there.
  m.respuestas(R"([{"herramienta": "ollama.exe", "contiene": ["qwen"], "codigo": 0}])");  // says yes, does nothing
  auto r = correr("ollama", {item(a), item(t.w("otra\\cosa.bin")), item(b)});
  ASSERT_EQ(r.hechos, 1u);
  EXPECT_EQ(r.accion->items[0], (lib::ItemAccion{a, 100, std::nullopt, std::nullopt}));
  EXPECT_FALSE(r.accion->se_puede_deshacer);
  EXPECT_FALSE(fs::exists(t.h("modelos/manifests/registry.ollama.ai/library/llama3/8b")));
  EXPECT_TRUE(fs::exists(t.h("modelos/manifests/registry.ollama.ai/library/qwen/7b")));
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{t.w("otra\\cosa.bin"), b}));
  // The name and tag come from the manifest's path. The log also shows that the first call was
  // made for the first item.
  EXPECT_EQ(m.llamadas().at(0), (std::pair<std::string, std::vector<std::string>>{"ollama.exe", {"rm", "llama3:8b"}}));
}

TEST_F(Ollama, HungToolTimesOutButAGoneManifestStillCounts) {
  const auto a = modelo("llama3", "8b");
  limpieza::set_outside_command_limits_for_test(1, 60);
  // The tool sleeps 4 seconds against a limit of 1, so the call is given up. With the manifest
  // still on disk, the reason is that Ollama did not answer.
  m.respuestas(R"([{"herramienta": "ollama.exe", "espera_ms": 4000}])");
  auto r = correr("ollama", {item(a)});
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{kNoResponde}));
  // Removes the manifest 200 ms into the second run, well before its limit. The call itself still
  // hangs, but the model is gone from disk by then, so it counts as done.
  std::thread quita([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fs::remove(t.h("modelos/manifests/registry.ollama.ai/library/llama3/8b"));
  });
  r = correr("ollama", {item(a)});
  quita.join();
  EXPECT_EQ(r.hechos, 1u);
  limpieza::set_outside_command_limits_for_test(60, 60);
  m.respuestas(R"([{"herramienta": "ollama.exe", "codigo": 1}])");
  r = correr("ollama", {item(modelo("phi", "latest"))});
  // The tool answered this time but left the manifest, so the reason differs from the one for a
  // hang.
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{kSigue}));
}

TEST_F(Ollama, ProgramMissingForEveryModel) {
  const auto a = modelo("llama3", "8b"), b = modelo("phi", "latest");
  // Variable not set, only blanks, and a folder without the program. All three give a single
  // message for the two models instead of one for each.
  for (const std::optional<std::string>& v :
       {std::optional<std::string>(), std::optional<std::string>("  "), std::optional<std::string>(t.w("Otro"))}) {
    win::SetEnvironmentVariableW("LOCALAPPDATA", v);
    auto r = correr("ollama", {item(a), item(b)});
    EXPECT_EQ(
        r.fallidos,
        (std::vector<std::string>{"No se encontró el programa de Ollama. Bórralo desde Ollama con \"ollama rm\"."}));
  }
  EXPECT_TRUE(m.llamadas().empty());
}

// Docker is linked below the folder that stands for Program Files. No Podman is linked, which is
// what a later test uses to get the message for a missing program.
class Contenedores : public ::testing::Test {
 protected:
  void SetUp() override {
    m.enlazar_herramienta("pf/Docker/Docker/resources/bin/docker.exe");
    win::SetEnvironmentVariableW("QUORVANE_PROGRAMFILES", t.h("pf"));
    limpieza::set_outside_command_limits_for_test(60, 60);  // the hang cases set 1 s themselves
  }
  void TearDown() override { limpieza::set_outside_command_limits_for_test(0, 0); }
  prueba::UnidadDePrueba t;
  prueba::Maquina m{t};
};

TEST_F(Contenedores, AllowListAndConfirmation) {
  const std::string lista = "Ese comando no está en la lista de Quorvane: no se corrió.";
  const std::string volumenes =
      "Para borrar volúmenes hay que marcar la casilla que confirma que pueden tener datos. No se tocó nada.";
  const std::string sistema =
      "Esta limpieza borra los contenedores detenidos con sus datos: hay que marcar la casilla "
      "que confirma que pueden tener datos. No se tocó nada.";
  // The text must match an allowed command exactly: a missing -f, added text, upper case or no
  // text at all is refused. The list is checked before the confirmation, so "docker system prune"
  // without -f gets the list message although it was not confirmed either.
  struct Caso {
    std::optional<std::string> que_es;
    bool definitivo;
    std::string razon;  // empty: runs
  } casos[] = {
      {"docker system prune", false, lista},
      {std::nullopt, false, lista},
      {"docker image prune -a -f; rm -rf C:\\", false, lista},
      {"DOCKER IMAGE PRUNE -A -F", false, lista},
      {"docker volume prune -f", false, volumenes},
      {"podman volume prune -f", false, volumenes},
      {"docker system prune -f", false, sistema},
      {"docker volume prune -f", true, ""},
      {"docker system prune -f", true, ""},
      {"docker image prune -a -f", false, ""},
  };
  m.respuestas(R"([{"herramienta": "docker.exe", "codigo": 0, "salida": "Deleted: x\n"}])");
  for (const auto& c : casos) {
    // The log grows with each call, so it is deleted to leave this case's call alone in it. For a
    // refused case an empty log proves that nothing ran.
    fs::remove(t.h("herramientas.log"));
    auto r = correr("comando_contenedor", {item("Imágenes", c.que_es, 777)}, c.definitivo);
    if (c.razon.empty()) {
      ASSERT_EQ(r.hechos, 1u) << *c.que_es;
      EXPECT_EQ(r.accion->items[0].bytes, 777u);  // no reclaimed line: the item's own size
      // Puts the call together again from its arguments: it must equal the allowed text word for
      // word, with nothing added.
      std::string corrido = "docker";
      const auto llamadas = m.llamadas();
      for (const auto& a : llamadas.at(0).second) corrido += " " + a;
      EXPECT_EQ(corrido, *c.que_es);
    } else {
      EXPECT_EQ(r.fallidos, (std::vector<std::string>{c.razon})) << c.que_es.value_or("(none)");
      EXPECT_TRUE(m.llamadas().empty());
    }
  }
}

TEST_F(Contenedores, ReclaimedLinesAreSummedAndTheFirstFailureEnds) {
  m.respuestas(R"([{"herramienta": "docker.exe", "contiene": ["image"], "codigo": 0,
                   "salida": "Total reclaimed space: 1.5GB\r\nDeleted: y\nTotal reclaimed space:  200MB \nTotal reclaimed space: nada\n"}])");
  auto r = correr("comando_contenedor", {item("a", "docker image prune -a -f")});
  ASSERT_EQ(r.hechos, 1u);
  // Units are decimal: 1.5GB is 1500000000 and 200MB is 200000000. Spaces and a carriage return
  // around the amount do no harm, and the line with "nada" adds nothing.
  EXPECT_EQ(r.accion->items[0].bytes, 1'700'000'000u);
  EXPECT_FALSE(r.accion->se_puede_deshacer);

  // No recorded answer for system prune: the stand-in has no engine running.
  fs::remove(t.h("herramientas.log"));
  // Confirmed, so the system prune gets past the check and reaches the tool, where it fails. The
  // second item would have succeeded, but it is not tried: the log holds one call.
  r = correr("comando_contenedor", {item("a", "docker system prune -f"), item("b", "docker image prune -a -f")}, true);
  EXPECT_EQ(r.hechos, 0u);
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{"Docker no lo hizo: revisa que esté funcionando. Si pide permisos, "
                                                  "córrelo en una terminal: docker system prune -f"}));
  EXPECT_EQ(m.llamadas().size(), 1u);

  r = correr("comando_contenedor", {item("a", "podman image prune -a -f")});
  EXPECT_EQ(r.fallidos, (std::vector<std::string>{"No se encontró el programa Podman."}));

  // The tool needs 4 seconds and gets 1. The message says the command may still be working,
  // because running out of time does not show that it stopped.
  limpieza::set_outside_command_limits_for_test(1, 1);
  m.respuestas(R"([{"herramienta": "docker.exe", "espera_ms": 4000}])");
  r = correr("comando_contenedor", {item("a", "docker image prune -a -f")});
  EXPECT_EQ(r.fallidos,
            (std::vector<std::string>{
                "El comando no terminó a tiempo; puede que siga trabajando. Vuelve a analizar en unos minutos."}));
}

// Needs no fixture: each case ends in a reason before any tool is started. A command on the list
// gets advice to run it by hand with its own text attached; the others get the list message.
TEST(ComandoLinux, NeverRunsAndNamesTheReason) {
  // 40 characters is the longest snap name allowed; the same name with one more letter is refused
  // below.
  const std::string nombre40(40, 'a');
  // In the snap cases, capitals and a hyphen at either end or doubled are refused. The revision
  // may start with x and has up to 10 digits: 1234567890 passes and 12345678901 does not. Anything
  // added after a valid command makes the whole text fail.
  struct Caso {
    std::string texto;
    bool en_la_lista;
  } casos[] = {
      {"sudo apt-get clean", true},
      {"sudo dnf remove --oldinstallonly --setopt=installonly_limit=2 kernel", true},
      {"flatpak uninstall --user --unused -y", true},
      {"sudo snap remove foo --revision=x12", true},
      {"sudo snap remove a-b-c9 --revision=1234567890", true},
      {"sudo snap remove " + nombre40 + " --revision=1", true},
      {"sudo snap remove " + nombre40 + "a --revision=1", false},
      {"sudo snap remove Foo --revision=12", false},
      {"sudo snap remove a--b --revision=1", false},
      {"sudo snap remove -ab --revision=1", false},
      {"sudo snap remove ab- --revision=1", false},
      {"sudo snap remove foo --revision=12345678901", false},
      {"sudo snap remove foo --revision=x", false},
      {"sudo snap remove foo --revision=1 ; reboot", false},
      {"sudo apt-get clean && reboot", false},
      {"", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(limpieza::allowed_linux_command(c.texto), c.en_la_lista) << c.texto;
    // Two items: the first failure ends the kind, so one text comes back.
    auto r = correr("comando_linux", {item("x", c.texto), item("y", "sudo apt-get clean")});
    EXPECT_EQ(r.hechos, 0u);
    ASSERT_EQ(r.fallidos.size(), 1u);
    const std::string esperado =
        c.en_la_lista ? "Quorvane no puede pedir permiso de administrador en este equipo (falta pkexec). Copia el "
                        "comando y córrelo en una terminal: " +
                            c.texto
                      : "Ese comando no está en la lista de Quorvane: no se corrió.";
    EXPECT_EQ(r.fallidos[0], esperado) << c.texto;
  }
}

}  // namespace
