// A move killed in its delete phase, settled by the next start and held at
// the settling's first delete: the window answers over HTTP meanwhile, the
// changing calls are refused with the settling's title, the history waits
// for it; let go, the entry is done and the old place a link to the copy.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/programa.h"
#include "app/web_shell.h"
#include "comandos/estado.h"
#include "lib/operaciones.h"
#include "mundo.h"
#include "win/pruebas.h"
#include "win/unidades.h"

namespace {

namespace fp = win::pruebas;
namespace fs = std::filesystem;
using J = nlohmann::json;
using prueba::del_sistema;

struct AsentarAlEmpezar : prueba::Mundo {
  void TearDown() override {
    fp::limpiar_fallos();
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", std::nullopt);
    win::reload_drive_map();
    prueba::Mundo::TearDown();
  }
};

TEST_F(AsentarAlEmpezar, TheWindowAnswersWhileAKilledMoveFinishesItsDeletes) {
  const fs::path d = raiz / "d", e = raiz / "e";
  const fs::path copia = e / "Quorvane - mudanza" / "D - a";
  fs::create_directories(d / "a" / "sub");
  fs::create_directories(copia.parent_path());
  for (int i = 0; i < 6; ++i)
    escribir(d / "a" / (i < 3 ? "" : "sub") / ("f" + std::to_string(i)), std::string(100 + i, 'a' + i));
  const std::string manifiesto = "cd '" + (d / "a").string() + "' && find . -type f | sort | xargs sha256sum";
  const std::string esperado = del_sistema(manifiesto);
  // The killed run had copied everything (no marker left) and deleted two originals.
  ASSERT_EQ(del_sistema("cp -a '" + (d / "a").string() + "' '" + copia.string() + "' && rm '" +
                        (d / "a" / "f0").string() + "' '" + (d / "a" / "sub" / "f3").string() + "'"),
            "");
  escribir(raiz / "unidades.json", J{{"C", {{"carpeta", "/"}}},
                                     {"D", {{"carpeta", d.string()}, {"tipo", "fijo"}}},
                                     {"E", {{"carpeta", e.string()}, {"tipo", "fijo"}}}}
                                       .dump());
  poner("QUORVANE_UNIDADES", (raiz / "unidades.json").string());
  win::reload_drive_map();
  escribir(datos_host() / "ajustes.json", R"({"idioma": "es"})");
  const std::string muerto = del_sistema("sh -c 'echo $$'");
  escribir(datos_host() / "historial.json",
           J::array({{{"id", 1},
                      {"fecha", static_cast<std::uint64_t>(std::time(nullptr)) - 5},
                      {"titulo", "Pasar todo al disco nuevo"},
                      {"tipo", "mudanza"},
                      {"items", J::array({{{"ruta", "D:\\a"},
                                           {"destino", "E:\\Quorvane - mudanza\\D - a"},
                                           {"bytes", 615},
                                           {"pendiente", true}}})},
                      {"bytes", 615},
                      {"fallidos", J::array()},
                      {"deshecha", false},
                      {"se_puede_deshacer", true},
                      {"en_curso", true},
                      {"proceso", std::stoul(muerto)}}})
               .dump());

  // The settling's first delete waits for the test (the set-up's own deletes,
  // on this thread, go on).
  std::mutex m;
  std::condition_variable cv;
  bool llegada = false, soltar = false;
  const auto principal = std::this_thread::get_id();
  fp::antes_de(fp::Operacion::borrar, [&] {
    if (std::this_thread::get_id() == principal) return;
    std::unique_lock<std::mutex> g(m);
    if (llegada) return;
    llegada = true;
    cv.notify_all();
    cv.wait(g, [&] { return soltar; });
  });

  app::WebShell::Opciones o;
  o.navegador = "ninguno";
  app::WebShell shell(o);
  ASSERT_TRUE(shell.iniciar());
  std::string historial;
  {
    app::SesionVentana sesion(shell, {"q.exe"});
    {
      std::unique_lock<std::mutex> g(m);
      cv.wait(g, [&] { return llegada; });
    }
    httplib::Client cli("127.0.0.1", shell.puerto());
    cli.set_read_timeout(300, 0);
    const auto orden = [&](const std::string& nombre, const J& args) {
      auto r =
          cli.Post(("/ipc/" + nombre).c_str(), {{"X-Quorvane-Token", shell.token()}}, args.dump(), "application/json");
      return r ? std::pair{r->status, r->body} : std::pair{0, std::string()};
    };
    const std::string rechazo =
        "Espera a que termine lo que se está haciendo (\"Poner al día lo que quedó a medias\").";
    EXPECT_EQ(orden("inicio", J::object()).first, 200);
    EXPECT_EQ(orden("operacion_en_curso", J::object()),
              std::pair(200, J::array({"Poner al día lo que quedó a medias"}).dump()));
    EXPECT_EQ(orden("mudanza_pasar", {{"carpetas", {"D:\\a"}}, {"destino", "E"}, {"modo", "mover"}}),
              std::pair(422, rechazo));
    EXPECT_EQ(orden("deshacer", {{"id", 1}}), std::pair(422, rechazo));
    // Asked while held: answered once the settling has ended.
    std::thread pedido([&] {
      httplib::Client otro("127.0.0.1", shell.puerto());
      otro.set_read_timeout(300, 0);
      auto r = otro.Post("/ipc/historial", {{"X-Quorvane-Token", shell.token()}}, "{}", "application/json");
      if (r && r->status == 200) historial = r->body;
    });
    {
      std::lock_guard<std::mutex> g(m);
      soltar = true;
    }
    cv.notify_all();
    pedido.join();
  }
  const auto h = J::parse(historial);
  ASSERT_EQ(h.size(), 1u) << historial;
  EXPECT_FALSE(h[0].contains("en_curso")) << historial;
  EXPECT_FALSE(h[0].value("interrumpida", false)) << historial;
  EXPECT_EQ(del_sistema("readlink -f '" + (d / "a").string() + "'"),
            del_sistema("readlink -f '" + copia.string() + "'"));
  EXPECT_EQ(del_sistema("cd '" + copia.string() + "' && find . -type f | sort | xargs sha256sum"), esperado);
  EXPECT_TRUE(lib::running_operations().empty());
}

}  // namespace
