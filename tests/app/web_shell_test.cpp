// The web shell over real HTTP: the token, the policy header, command calls,
// the event stream, and a fuzz run of random calls.
#include <gtest/gtest.h>

#include <httplib.h>

#include <random>

#include "app/web_shell.h"

using namespace app;
using comandos::Argumentos;
using comandos::Respuesta;

namespace {

struct Servidor : ::testing::Test {
  comandos::Despachador d{4};
  std::unique_ptr<WebShell> shell;
  std::unique_ptr<httplib::Client> cli;
  std::atomic<int> entradas{0};

  void SetUp() override {
    d.poner_cuerpo("obtener_ajustes", [this](const Argumentos&) {
      ++entradas;
      return Respuesta::exito(nlohmann::ordered_json{{"solo_mirar", false}, {"programado", "nunca"}});
    });
    d.poner_cuerpo("hijos", [this](const Argumentos& a) {
      ++entradas;
      return Respuesta::exito(a.u32("id"));
    });
    d.poner_cuerpo("abrir", [](const Argumentos&) { return Respuesta::fallo("No se encontró la carpeta."); });
    WebShell::Opciones o;
    o.navegador = "ninguno";
    o.recursos = [](std::string_view r) -> std::optional<std::string> {
      if (r == "assets/app.js") return std::string("console.log(1)");
      return std::nullopt;
    };
    shell = std::make_unique<WebShell>(o);
    shell->al_llamar = [this](comandos::Llamada& ll) { return d.dispatch_command(ll); };
    ASSERT_TRUE(shell->iniciar());
    cli = std::make_unique<httplib::Client>("127.0.0.1", shell->puerto());
    cli->set_read_timeout(30, 0);
  }
  httplib::Headers con_token() const { return {{"X-Quorvane-Token", shell->token()}}; }
};

}  // namespace

TEST_F(Servidor, SinElTokenNoCorreNada) {
  for (const httplib::Headers& h : {httplib::Headers{}, httplib::Headers{{"X-Quorvane-Token", "x"}},
                                    httplib::Headers{{"X-Quorvane-Token", std::string(32, '0')}}}) {
    auto r = cli->Post("/ipc/obtener_ajustes", h, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  auto ev = cli->Get("/eventos?t=malo");
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->status, 403);
  EXPECT_EQ(entradas.load(), 0);
}

TEST_F(Servidor, PoliticaExactaYPaginas) {
  auto r = cli->Get("/");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->get_header_value("Content-Security-Policy"),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost "
            "https://recomendaciones.quorvane.app https://quorvane.app; object-src 'none'; frame-src 'none'; "
            "base-uri 'none'; form-action 'none'");
  EXPECT_EQ(r->body, PAGINA_SIN_INTERFAZ);
  auto js = cli->Get("/assets/app.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  for (const char* malo : {"/../secreto", "/assets/../../x", "/nada.js"}) {
    auto x = cli->Get(malo);
    ASSERT_TRUE(x);
    EXPECT_EQ(x->status, 404) << malo;
  }
  // A page of another site that points a name at us sends its own host.
  auto ajeno = cli->Get("/", {{"Host", "malo.example:80"}});
  ASSERT_TRUE(ajeno);
  EXPECT_EQ(ajeno->status, 403);
}

TEST_F(Servidor, RespuestasDeOrdenes) {
  struct Caso {
    std::string ruta, cuerpo;
    int estado;
    std::string respuesta;
  };
  const Caso casos[] = {
      {"/ipc/obtener_ajustes", "", 200, R"({"solo_mirar":false,"programado":"nunca"})"},
      {"/ipc/hijos", R"({"id": 5})", 200, "5"},
      {"/ipc/abrir", R"({"ruta": "C:\\x"})", 422, "No se encontró la carpeta."},
      {"/ipc/Abrir", "{}", 404, "command Abrir not found"},
      {"/ipc/hijos", "{\"id\": ", 400, ""},
      {"/ipc/hijos", R"({"id": 1, "id": 2})", 400, ""},
      {"/ipc/hijos", R"({"id": 4294967296})", 422, ""},
      {"/ipc/juegos", "{}", 422, comandos::Despachador::texto_no_disponible("juegos")},
  };
  for (const auto& c : casos) {
    auto r = cli->Post(c.ruta.c_str(), con_token(), c.cuerpo, "application/json");
    ASSERT_TRUE(r) << c.ruta;
    EXPECT_EQ(r->status, c.estado) << c.ruta << " " << c.cuerpo;
    if (!c.respuesta.empty()) {
      EXPECT_EQ(r->body, c.respuesta) << c.ruta;
    }
  }
}

TEST_F(Servidor, UnEventoEmitidoLlegaPorElFlujo) {
  std::string recibido;
  std::atomic<bool> conectado{false};
  std::thread lector([&] {
    httplib::Client c("127.0.0.1", shell->puerto());
    c.set_read_timeout(10, 0);
    c.Get(("/eventos?t=" + shell->token()).c_str(), [&](const char* datos, size_t n) {
      conectado = true;
      recibido.append(datos, n);
      return recibido.find("\n\ndata") == std::string::npos && recibido.find("abrir-pantalla") == std::string::npos
                 ? true
                 : recibido.find("\"discos\"\n\n") == std::string::npos;
    });
  });
  while (!conectado || shell->clientes_eventos() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(shell->emitir("abrir-pantalla", "discos"));
  lector.join();
  EXPECT_NE(recibido.find("event: abrir-pantalla\ndata: \"discos\"\n\n"), std::string::npos);
}

TEST_F(Servidor, DiezMilLlamadasAlAzarSeRespondenTodas) {
  std::mt19937 azar(12345);
  const auto tabla = comandos::tabla();
  const std::vector<nlohmann::json> valores = {nullptr, true, -1, 1.5, 4294967296u, "x", nlohmann::json::array({1, "a"}),
                                               nlohmann::json::object(), 7, nlohmann::json::array({"C:\\"})};
  std::atomic<int> respondidas{0};
  auto ronda = [&](unsigned semilla, int n) {
    std::mt19937 r(semilla);
    httplib::Client c("127.0.0.1", shell->puerto());
    c.set_read_timeout(30, 0);
    for (int i = 0; i < n; ++i) {
      std::string nombre;
      if (r() % 4 == 0) {
        nombre = std::string(tabla[r() % tabla.size()].nombre) + (r() % 2 ? " " : "X");
      } else {
        nombre = std::string(tabla[r() % tabla.size()].nombre);
      }
      nlohmann::json args = nlohmann::json::object();
      for (const char* k : {"id", "ruta", "rutas", "numero", "nuevos", "texto", "hasta", "deNuevo"})
        if (r() % 3 == 0) args[k] = valores[r() % valores.size()];
      std::string cuerpo = r() % 50 == 0 ? "{no es json" : args.dump();
      auto res = c.Post(("/ipc/" + nombre).c_str(), con_token(), cuerpo, "application/json");
      if (res && (res->status == 200 || res->status == 400 || res->status == 404 || res->status == 422))
        ++respondidas;
    }
  };
  std::vector<std::thread> hilos;
  for (unsigned k = 0; k < 4; ++k) hilos.emplace_back(ronda, static_cast<unsigned>(azar()), 2500);
  for (auto& h : hilos) h.join();
  EXPECT_EQ(respondidas.load(), 10000);
}
