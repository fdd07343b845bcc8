// The web shell over real HTTP: the token and the one-time start code, the
// policy header, command calls, the event stream, bodies refused from their
// headers, the stored interface bytes, slow clients, and a fuzz run of
// random calls.
#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <httplib.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <cctype>
#include <random>

#include "app/web_shell.h"
#include "comun/crudo.h"
#include "comun/encuentro.h"
#include "win/conexiones.h"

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
  // The status of one request on a raw connection, read within ten seconds:
  // an event stream opened by mistake fails the test instead of holding it.
  std::string estado(const std::string& linea, const std::string& cabeceras = "",
                     const std::string& cuerpo = "") const {
    externo::Crudo k(shell->puerto());
    if (!k.enviar(linea + " HTTP/1.1\r\n" + externo::cabecera_host(shell->puerto()) + cabeceras +
                  "Content-Length: " + std::to_string(cuerpo.size()) + "\r\nConnection: close\r\n\r\n" + cuerpo))
      return "sin enviar";
    const std::string r = k.recibir(std::chrono::seconds(10));
    return r.starts_with("HTTP/1.1 ") ? r.substr(9, 3) : "sin respuesta: " + r;
  }
};

}  // namespace

TEST_F(Servidor, SinElTokenNoCorreNada) {
  for (const httplib::Headers& h : {httplib::Headers{}, httplib::Headers{{"X-Quorvane-Token", "x"}},
                                    httplib::Headers{{"X-Quorvane-Token", std::string(32, '0')}}}) {
    auto r = cli->Post("/ipc/obtener_ajustes", h, "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 403);
  }
  EXPECT_EQ(estado("GET /eventos?t=malo"), "403");
  EXPECT_EQ(entradas.load(), 0);
}

// The token is compared whole: a prefix, a longer text that starts with it,
// another length, nothing, or another run's token opens neither a command
// nor the event stream.
TEST_F(Servidor, ElTokenSeComparaEntero) {
  const std::string t = shell->token();
  WebShell::Opciones o;
  o.navegador = "ninguno";
  WebShell otra(o);
  std::string cambiado = t;
  cambiado.back() = cambiado.back() == '0' ? '1' : '0';
  std::string mayusculas = t;
  for (char& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Caso {
    const char* nombre;
    std::string token;
  } casos[] = {
      {"vacío", ""},
      {"prefijo", t.substr(0, t.size() - 1)},
      {"primera mitad", t.substr(0, t.size() / 2)},
      {"con una letra más", t + "x"},
      {"con cien letras más", t + std::string(100, 'a')},
      {"otro largo", std::string(t.size() * 2, '0')},
      {"la última letra cambiada", cambiado},
      {"en mayúsculas", mayusculas},
      {"el de otra ejecución", otra.token()},
  };
  ASSERT_NE(otra.token(), t);
  for (const auto& c : casos) {
    if (c.token == t) continue;  // a token of digits only reads the same in capitals
    EXPECT_EQ(estado("POST /ipc/obtener_ajustes", "X-Quorvane-Token: " + c.token + "\r\n", "{}"), "403") << c.nombre;
    EXPECT_EQ(estado("GET /eventos?t=" + c.token), "403") << c.nombre;
    EXPECT_EQ(estado("GET /eventos", "X-Quorvane-Token: " + c.token + "\r\n"), "403") << c.nombre;
  }
  EXPECT_EQ(entradas.load(), 0);
  EXPECT_EQ(estado("POST /ipc/obtener_ajustes", "X-Quorvane-Token: " + t + "\r\n", "{}"), "200");
  EXPECT_EQ(estado("GET /eventos?t=" + t), "200");
  EXPECT_EQ(entradas.load(), 1);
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
  const std::vector<nlohmann::json> valores = {nullptr,
                                               true,
                                               -1,
                                               1.5,
                                               4294967296u,
                                               "x",
                                               nlohmann::json::array({1, "a"}),
                                               nlohmann::json::object(),
                                               7,
                                               nlohmann::json::array({"C:\\"})};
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
      if (res && (res->status == 200 || res->status == 400 || res->status == 404 || res->status == 422)) ++respondidas;
    }
  };
  std::vector<std::thread> hilos;
  for (unsigned k = 0; k < 4; ++k) hilos.emplace_back(ronda, static_cast<unsigned>(azar()), 2500);
  for (auto& h : hilos) h.join();
  EXPECT_EQ(respondidas.load(), 10000);
}

namespace {

using externo::cabecera_host;
using externo::Crudo;

}  // namespace

TEST_F(Servidor, LaDireccionLlevaUnCodigoDeUnSoloUso) {
  auto codigo_de = [](const std::string& url) { return url.substr(url.find("?t=") + 3); };
  const std::string uno = codigo_de(shell->url()), dos = codigo_de(shell->url());
  EXPECT_NE(uno, shell->token());
  EXPECT_NE(uno, dos);
  EXPECT_EQ(uno.size(), 32u);
  // The code opens nothing by itself.
  auto r = cli->Post("/ipc/obtener_ajustes", {{"X-Quorvane-Token", uno}}, "{}", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 403);
  EXPECT_EQ(estado("GET /eventos?t=" + uno), "403");
  for (const std::string& codigo : {uno, dos}) {
    auto s = cli->Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
    ASSERT_TRUE(s);
    ASSERT_EQ(s->status, 200);
    EXPECT_EQ(nlohmann::json::parse(s->body), (nlohmann::json{{"token", shell->token()}}));
    auto otra = cli->Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra->status, 403) << "a used code";
  }
  for (const httplib::Headers& h : {httplib::Headers{}, httplib::Headers{{"X-Quorvane-Codigo", shell->token()}},
                                    httplib::Headers{{"X-Quorvane-Codigo", std::string(32, '0')}}}) {
    auto x = cli->Post("/sesion", h, "", "text/plain");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->status, 403);
  }
  EXPECT_EQ(entradas.load(), 0);
}

TEST_F(Servidor, ElTokenYElHostSeMiranAntesDeLeerElCuerpo) {
  const int p = shell->puerto();
  const std::string token = "X-Quorvane-Token: " + shell->token() + "\r\n";
  struct Caso {
    std::string cabeceras;
    const char* estado;
  };
  // 60 MB announced and never sent: the answer comes from the headers alone.
  // Each read ends with the answer's headers; its bound is only for a shell
  // that waits for the body, and is wide so that load cannot reach it.
  const Caso casos[] = {
      {"POST /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) + "Content-Length: 60000000\r\n\r\n", "403"},
      {"POST /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) +
           "X-Quorvane-Token: malo\r\nTransfer-Encoding: chunked\r\n\r\n",
       "403"},
      {"POST /ipc/obtener_ajustes HTTP/1.1\r\nHost: malo.example\r\n" + token + "Content-Length: 60000000\r\n\r\n",
       "403"},
      {"POST /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) + token + "Content-Length: 60000000\r\n\r\n", "413"},
      {"POST /ipc/hijos HTTP/1.1\r\n" + cabecera_host(p) + token + "Content-Length: 5000\r\n\r\n", "413"},
      {"POST /ipc/hijos HTTP/1.1\r\n" + cabecera_host(p) + token +
           "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n",
       "415"},
      {"POST /sesion HTTP/1.1\r\n" + cabecera_host(p) + "Content-Length: 60000000\r\n\r\n", "403"},
      // Methods the shell does not serve, whatever they announce.
      {"PUT /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) + token + "Content-Length: 60000000\r\n\r\n", "405"},
      {"PRI /x HTTP/1.1\r\n" + cabecera_host(p) + "Content-Length: 60000000\r\n\r\n", "405"},
      {"DELETE /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) + token + "Transfer-Encoding: chunked\r\n\r\n",
       "405"},
      {"OPTIONS / HTTP/1.1\r\n" + cabecera_host(p) + "Content-Length: 60000000\r\n\r\n", "405"},
      {"POST /otra HTTP/1.1\r\n" + cabecera_host(p) + "Content-Length: 60000000\r\n\r\n", "404"},
  };
  for (const auto& c : casos) {
    Crudo k(p);
    ASSERT_TRUE(k.enviar(c.cabeceras));
    const std::string r = k.recibir(std::chrono::seconds(30));
    EXPECT_TRUE(r.starts_with(std::string("HTTP/1.1 ") + c.estado)) << c.cabeceras << "\n-> " << r;
  }
  // A chunked body larger than the command's arguments can need is cut off.
  Crudo k(p);
  ASSERT_TRUE(
      k.enviar("POST /ipc/hijos HTTP/1.1\r\n" + cabecera_host(p) + token + "Transfer-Encoding: chunked\r\n\r\n"));
  std::string trozo(4000, ' ');
  const std::string marco = "fa0\r\n" + trozo + "\r\n";
  for (int i = 0; i < 4; ++i) k.enviar(marco);
  const std::string r = k.recibir(std::chrono::seconds(30));
  EXPECT_TRUE(r.starts_with("HTTP/1.1 413")) << r;

  // A client that sends the refused body anyway still reads the answer: the
  // connection is not reset under it.
  for (int i = 0; i < 5; ++i) {
    Crudo t(p);
    const std::string cuerpo(2'000'000, 'x');
    ASSERT_TRUE(
        t.enviar("POST /ipc/obtener_ajustes HTTP/1.1\r\n" + cabecera_host(p) + "Content-Length: 2000000\r\n\r\n"));
    std::thread envio([&] { t.enviar(cuerpo); });
    const std::string x = t.recibir(std::chrono::seconds(30));
    win::shutdown(t.s, win::kSdBoth);
    envio.join();
    EXPECT_TRUE(x.starts_with("HTTP/1.1 403")) << x;
  }
  EXPECT_EQ(entradas.load(), 0);
}

TEST_F(Servidor, LaInterfazSaleComoEstaGuardadaYLasRespuestasSinComprimir) {
  const std::string js(20000, 'a');
  std::string br(BrotliEncoderMaxCompressedSize(js.size()), '\0');
  std::size_t tam = br.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, js.size(),
                                    reinterpret_cast<const std::uint8_t*>(js.data()), &tam,
                                    reinterpret_cast<std::uint8_t*>(br.data())));
  br.resize(tam);
  WebShell::Opciones o;
  o.navegador = "ninguno";
  o.recursos = [&](std::string_view r) -> std::optional<std::string> {
    if (r == "assets/app.js") return js;
    return std::nullopt;
  };
  o.recursos_br = [&](std::string_view r) -> std::optional<std::string> {
    if (r == "assets/app.js") return br;
    return std::nullopt;
  };
  WebShell s(o);
  s.al_llamar = [this](comandos::Llamada& ll) { return d.dispatch_command(ll); };
  ASSERT_TRUE(s.iniciar());
  httplib::Client c("127.0.0.1", s.puerto());
  c.set_decompress(false);
  struct Caso {
    const char* acepta;
    const char* codificacion;
  };
  for (const Caso& k :
       {Caso{"gzip, deflate, br", "br"}, Caso{"br;q=1.0", "br"}, Caso{"gzip", ""}, Caso{"br;q=0", ""}, Caso{"", ""}}) {
    auto r = c.Get("/assets/app.js", {{"Accept-Encoding", k.acepta}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Encoding"), k.codificacion) << k.acepta;
    const std::string& esperado = *k.codificacion ? br : js;
    EXPECT_TRUE(r->body == esperado) << k.acepta << ": " << r->body.size() << " bytes";
  }
  // Command answers and the built-in page go out as they are.
  auto x = c.Post("/ipc/obtener_ajustes", {{"X-Quorvane-Token", s.token()}, {"Accept-Encoding", "gzip, br"}}, "{}",
                  "application/json");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->status, 200);
  EXPECT_EQ(x->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(x->body, R"({"solo_mirar":false,"programado":"nunca"})");
  auto pagina = c.Get("/", {{"Accept-Encoding", "gzip, br"}});
  ASSERT_TRUE(pagina);
  EXPECT_EQ(pagina->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(pagina->body, PAGINA_SIN_INTERFAZ);
}

// Slow senders and many event streams hold no thread a command needs. The
// bound is generous: it tells a starved call (which waits for the clients'
// time limits, seconds) from a served one.
TEST_F(Servidor, ClientesLentosYFlujosNoDejanSinRespuesta) {
  WebShell::Opciones o;
  o.navegador = "ninguno";
  o.limite_cabeceras = std::chrono::milliseconds(1500);
  WebShell s(o);
  s.al_llamar = [this](comandos::Llamada& ll) { return d.dispatch_command(ll); };
  ASSERT_TRUE(s.iniciar());
  const int p = s.puerto();

  std::vector<std::unique_ptr<Crudo>> lentos;
  for (int i = 0; i < 200; ++i) {
    lentos.push_back(std::make_unique<Crudo>(p));
    ASSERT_NE(lentos.back()->s, win::kInvalidSocket);
    lentos.back()->enviar("GET / HTTP/1.1\r\n" + cabecera_host(p));
  }
  std::atomic<bool> fin{false};
  std::thread goteo([&] {
    for (int n = 0; !fin && n < 40; ++n) {
      for (auto& l : lentos) l->enviar("X-Lento: " + std::to_string(n) + "\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // 60 event streams (more than the old 48 threads).
  std::vector<std::unique_ptr<Crudo>> flujos;
  for (int i = 0; i < 60; ++i) {
    flujos.push_back(std::make_unique<Crudo>(p));
    flujos.back()->enviar("GET /eventos?t=" + s.token() + " HTTP/1.1\r\n" + cabecera_host(p) + "\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  httplib::Client c("127.0.0.1", p);
  c.set_read_timeout(5, 0);
  c.set_connection_timeout(5, 0);
  for (int i = 0; i < 5; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto r = c.Post("/ipc/obtener_ajustes", {{"X-Quorvane-Token", s.token()}}, "{}", "application/json");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(r) << "call " << i;
    EXPECT_EQ(r->status, 200);
    EXPECT_LT(ms, 1000) << "call " << i;
  }
  EXPECT_LE(s.clientes_eventos(), o.flujos_maximos);

  // Headers still unfinished after the limit: the connection is closed, even
  // while the client keeps sending.
  std::this_thread::sleep_for(std::chrono::milliseconds(1700));
  const std::string r = lentos.front()->recibir(std::chrono::milliseconds(1500), true);
  EXPECT_NE(r.find("<fin>"), std::string::npos) << r;
  fin = true;
  goteo.join();
}

// An answer has its send time as a whole: a client that takes it in
// dribbles, or not at all, is dropped once that time is out, while one that
// reads gets all of it.
TEST_F(Servidor, UnClienteQueNoLeeSeDejaAlAcabarSuTiempoDeEnvio) {
  const std::string grande(8 << 20, 'g');
  WebShell::Opciones o;
  o.navegador = "ninguno";
  // 1.1 s for the 8 MiB: a reader under a sanitizer on a loaded machine
  // needs that margin, and the one that does not read still waits 1.5 s.
  o.envio_minimo = std::chrono::milliseconds(300);
  o.envio_por_mib = std::chrono::milliseconds(100);
  o.recursos = [&](std::string_view r) -> std::optional<std::string> {
    if (r == "grande.js") return grande;
    return std::nullopt;
  };
  WebShell s(o);
  ASSERT_TRUE(s.iniciar());
  const std::string pedido = "GET /grande.js HTTP/1.1\r\n" + cabecera_host(s.puerto()) + "\r\n";
  Crudo lento(s.puerto());
  // A small receive buffer: the kernel's own buffers on both sides can
  // otherwise take in all 8 MiB, and the answer would be sent in time.
  const int poco = 64 << 10;
#ifdef _WIN32
  const auto sock = static_cast<::SOCKET>(lento.s);
#else
  const int sock = lento.s;
#endif
  ASSERT_EQ(::setsockopt(sock, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&poco), sizeof poco), 0);
  ASSERT_TRUE(lento.enviar(pedido));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const std::string cortado = lento.recibir(std::chrono::seconds(5), true);
  EXPECT_TRUE(cortado.ends_with("<fin>"));
  EXPECT_LT(cortado.size(), grande.size());

  Crudo lector(s.puerto());
  ASSERT_TRUE(lector.enviar("GET /grande.js HTTP/1.1\r\n" + cabecera_host(s.puerto()) + "Connection: close\r\n\r\n"));
  const std::string entero = lector.recibir(std::chrono::seconds(5), true);
  EXPECT_NE(entero.find("\r\n\r\n" + grande), std::string::npos) << entero.size();
}

// The waiting room turns a newcomer away rather than drop a slow sender still
// within its header time, and keeps a place for the page's token.
TEST_F(Servidor, LaSalaLlenaGuardaSitioParaElToken) {
  WebShell::Opciones o;
  o.navegador = "ninguno";
  o.esperando_maximos = 4;  // one kept for the token
  o.limite_cabeceras = std::chrono::seconds(60);
  WebShell s(o);
  s.al_llamar = [this](comandos::Llamada& ll) { return d.dispatch_command(ll); };
  ASSERT_TRUE(s.iniciar());
  const int p = s.puerto();
  // A token call answered means every byte sent before it was seen.
  auto llamada = [&] {
    httplib::Client c("127.0.0.1", p);
    c.set_read_timeout(10, 0);
    auto r = c.Post("/ipc/obtener_ajustes", {{"X-Quorvane-Token", s.token()}}, "{}", "application/json");
    return r && r->status == 200;
  };
  std::vector<std::unique_ptr<Crudo>> lentos;
  for (int i = 0; i < 4; ++i) {
    lentos.push_back(std::make_unique<Crudo>(p));
    ASSERT_TRUE(lentos.back()->enviar("GET /assets/app.js HTTP/1.1\r\n" + cabecera_host(p)));
    EXPECT_TRUE(llamada()) << "after slow sender " << i;
  }
  // The fourth found the tokenless places taken: closed at once.
  EXPECT_EQ(lentos[3]->recibir(std::chrono::seconds(10), true), "<fin>");
  // The first three kept theirs and are answered once their headers end.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(lentos[i]->enviar("Connection: close\r\n\r\n"));
    EXPECT_TRUE(lentos[i]->recibir(std::chrono::seconds(10)).starts_with("HTTP/1.1 ")) << "slow sender " << i;
  }
}

// Connections that reach the room at the same moment are each seen: none
// waits unnoticed for the next arrival to wake the room.
TEST_F(Servidor, LlamadasQueLleganALaVezSeAtiendenTodas) {
  WebShell::Opciones o;
  o.navegador = "ninguno";
  WebShell s(o);
  s.al_llamar = [this](comandos::Llamada& ll) { return d.dispatch_command(ll); };
  ASSERT_TRUE(s.iniciar());
  const int p = s.puerto();
  constexpr int kHilos = 4, kRondas = 40;
  std::atomic<int> bien{0};
  std::atomic<bool> fallo{false};
  sincronia::Encuentro salida(kHilos);
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h)
    hilos.emplace_back([&] {
      for (int i = 0; i < kRondas; ++i) {
        salida.arrive_and_wait();
        if (fallo) continue;
        // Each round is the last arrival for a while: a call left unseen
        // would wait out the room's idle minute, past this limit.
        httplib::Client c("127.0.0.1", p);
        c.set_read_timeout(20, 0);
        auto r = c.Post("/ipc/obtener_ajustes", {{"X-Quorvane-Token", s.token()}}, "{}", "application/json");
        if (r && r->status == 200) {
          ++bien;
        } else {
          fallo = true;
        }
      }
    });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(bien.load(), kHilos * kRondas);
}

// Threads each keeping more slow-header connections than the room holds and
// reconnecting as soon as one is closed: every token call still gets its answer.
TEST_F(Servidor, LasLlamadasConTokenPasanEntreConexionesLentasQueVuelven) {
  WebShell::Opciones o;
  o.navegador = "ninguno";
  o.esperando_maximos = 128;
  WebShell s(o);
  s.al_llamar = [this](comandos::Llamada& ll) { return d.dispatch_command(ll); };
  ASSERT_TRUE(s.iniciar());
  const int p = s.puerto();
  std::atomic<bool> fin{false};
  std::atomic<long> reconexiones{0};
  auto lento = [&] {
    auto c = std::make_unique<Crudo>(p);
    c->enviar("GET / HTTP/1.1\r\n" + cabecera_host(p) + "X-Lento: 1\r\n");
    return c;
  };
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([&] {
      std::vector<std::unique_ptr<Crudo>> v;
      for (int i = 0; i < 100; ++i) v.push_back(lento());
      const auto tope = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      std::vector<win::WSAPOLLFD> f(v.size());
      while (!fin && std::chrono::steady_clock::now() < tope) {
        for (std::size_t i = 0; i < v.size(); ++i) f[i] = {v[i]->s, win::kPollRdNorm, 0};
        if (win::WSAPoll(f.data(), f.size(), 50) <= 0) continue;
        for (std::size_t i = 0; i < v.size(); ++i)
          if (f[i].revents) {
            v[i] = lento();
            ++reconexiones;
          }
      }
    });
  // Half on new connections, half on one kept alive as the page's are.
  httplib::Client viva("127.0.0.1", p);
  viva.set_keep_alive(true);
  int bien = 0;
  for (int i = 0; i < 30; ++i) {
    httplib::Client nueva("127.0.0.1", p);
    httplib::Client& c = i % 2 ? viva : nueva;
    c.set_connection_timeout(10, 0);
    c.set_read_timeout(10, 0);
    auto r = c.Post("/ipc/obtener_ajustes", {{"X-Quorvane-Token", s.token()}}, "{}", "application/json");
    if (r && r->status == 200) ++bien;
  }
  fin = true;
  for (auto& h : hilos) h.join();
  EXPECT_EQ(bien, 30);
  // The room was full the whole time: slow senders were turned away.
  EXPECT_GT(reconexiones.load(), 0);
}
