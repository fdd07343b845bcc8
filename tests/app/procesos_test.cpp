// The built program as real processes: the run mode each first argument
// chooses (seen in the trace and the exit code), the address that carries
// only a one-time start code, and a second launch handed to the running
// window, or refused when that window does not answer.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>
#include <atomic>
#include <thread>

#include <re2/re2.h>

#include "copia_del_programa.h"
#include "mundo.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

// A copy of the program with its trace on.
class Copia : public prueba::CopiaDelPrograma {
 public:
  explicit Copia(const V& argumentos, const std::map<std::string, std::string>& entorno = {})
      : CopiaDelPrograma(argumentos, con_traza(entorno)) {}

 private:
  static Entorno con_traza(const std::map<std::string, std::string>& entorno) {
    Entorno r{{"QUORVANE_TRAZA", "1"}};
    r.insert(r.end(), entorno.begin(), entorno.end());
    return r;
  }
};

struct Direccion {
  int puerto = 0;
  std::string codigo;  // the one-time start code of the address
  std::string token;   // the session token it was traded for
};
// The printed address; its code traded as the page does.
Direccion leer_direccion(const std::string& url) {
  Direccion d;
  EXPECT_TRUE(RE2::FullMatch(url, R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))", &d.puerto, &d.codigo)) << url;
  httplib::Client c("127.0.0.1", d.puerto);
  auto r = c.Post("/sesion", {{"X-Quorvane-Codigo", d.codigo}}, "", "text/plain");
  EXPECT_TRUE(r && r->status == 200) << url;
  if (r && r->status == 200) d.token = nlohmann::json::parse(r->body).value("token", "");
  return d;
}

int cerrar_igual(const Direccion& d) {
  httplib::Client c("127.0.0.1", d.puerto);
  auto r = c.Post("/ipc/cerrar_igual", {{"X-Quorvane-Token", d.token}}, "{}", "application/json");
  return r ? r->status : -1;
}

struct Procesos : prueba::Mundo {};

}  // namespace

TEST_F(Procesos, CadaFilaDeLaTablaEligeSuModo) {
  const std::string salida = win_de(raiz / "salida.json");
  fs::create_directories(raiz / "analizar");
  const std::string carpeta = win_de(raiz / "analizar");
  struct Caso {
    V args;
    const char* modo;
    int codigo;  // -1: a window, ended through cerrar_igual
  };
  const Caso casos[] = {
      {{}, "ventana", -1},
      {{"Analizar"}, "ventana", -1},
      {{"--analizar"}, "ventana", -1},
      {{"--mft", "tubo"}, "ventana", -1},
      {{"--salud"}, "ventana", -1},
      {{"--superficie", "1", "tubo", "0"}, "ventana", -1},
      {{"--mft", "tubo", "C"}, "mft", 0},  // the reader ends with 0 even when the pipe cannot be opened
      {{"--superficie", "1", "tubo", "x", "100"}, "superficie", 0},  // a bad number ends at once
      {{"--superficie", "1", "tubo", "0", "100"},
       "superficie",
       0},  // a name outside the helper pattern: no pipe, exit 0
      {{"--probar-aviso", "de", "mas"}, "probar-aviso", 0},
      {{"--segundo-plano"}, "segundo-plano", 0},  // nothing chosen: it ends after start-up
      {{"--salud", salida}, "salud", 0},
      {{"--prueba", salida, carpeta}, "prueba", 0},
      {{"-V"}, "terminal", 0},
  };
  for (const auto& c : casos) {
    const std::string nombre = c.args.empty() ? "(nada)" : c.args[0];
    Copia q(c.args);
    int codigo;
    if (c.codigo == -1) {
      Direccion d = leer_direccion(q.linea());
      EXPECT_EQ(cerrar_igual(d), 200) << nombre;
      codigo = q.fin();
      EXPECT_EQ(codigo, 0) << nombre;
    } else {
      codigo = q.fin();
      EXPECT_EQ(codigo, c.codigo) << nombre << "\n" << q.errores();
    }
    EXPECT_NE(q.errores().find(std::string("modo: ") + c.modo + "\n"), std::string::npos) << nombre << "\n"
                                                                                          << q.errores();
  }
  // The notification test registered the identity of this copy.
  EXPECT_EQ(registro()["Software\\Classes\\AppUserModelId\\com.quorvane.app|DisplayName"], "Quorvane");
}

TEST_F(Procesos, UnaSegundaCopiaEntregaSusArgumentosALaPrimera) {
  Copia primera({});
  Direccion d = leer_direccion(primera.linea());

  std::string recibido;
  std::mutex m;
  std::condition_variable cv;
  bool conectado = false;
  std::thread lector([&] {
    httplib::Client c("127.0.0.1", d.puerto);
    c.set_read_timeout(60, 0);
    c.Get(("/eventos?t=" + d.token).c_str(), [&](const char* datos, size_t n) {
      std::lock_guard l(m);
      recibido.append(datos, n);
      conectado = true;
      cv.notify_all();
      return recibido.find("\"discos\"\n\n") == std::string::npos;
    });
  });
  {
    std::unique_lock l(m);
    cv.wait(l, [&] { return conectado; });  // ": conectado" arrives once the stream is registered
  }

  for (const V& args : {V{"--analizar", "D:"}, V{"quorvane://abrir/DISCOS/"}}) {
    Copia segunda(args);
    EXPECT_EQ(segunda.fin(), 0);
    EXPECT_NE(segunda.errores().find("instancia: entregado a la copia abierta"), std::string::npos)
        << segunda.errores();
  }
  lector.join();
  EXPECT_NE(recibido.find("event: analizar-carpeta\ndata: \"D:\\\\\"\n\n"), std::string::npos) << recibido;
  EXPECT_LT(recibido.find("analizar-carpeta"), recibido.find("event: abrir-pantalla\ndata: \"discos\"\n\n"));

  EXPECT_EQ(cerrar_igual(d), 200);
  EXPECT_EQ(primera.fin(), 0);
}

TEST_F(Procesos, LaDireccionImpresaNoAbreNadaPorSiMisma) {
  Copia q({});
  const std::string url = q.linea();
  int puerto = 0;
  std::string codigo;
  ASSERT_TRUE(RE2::FullMatch(url, R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))", &puerto, &codigo)) << url;
  // What any local account reads from the browser's command line.
  EXPECT_EQ(cerrar_igual({puerto, codigo, codigo}), 403);
  httplib::Client c("127.0.0.1", puerto);
  c.set_read_timeout(10, 0);
  auto ev = c.Get(("/eventos?t=" + codigo).c_str());
  EXPECT_EQ(ev ? ev->status : -1, 403);
  auto s = c.Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->status, 200);
  const std::string token = nlohmann::json::parse(s->body).value("token", "");
  EXPECT_NE(token, codigo);
  auto otra = c.Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
  EXPECT_EQ(otra ? otra->status : -1, 403);
  EXPECT_EQ(cerrar_igual({puerto, codigo, token}), 200);
  EXPECT_EQ(q.fin(), 0);
}

TEST_F(Procesos, UnaVentanaPorCarpetaDeDatos) {
  Copia primera({});
  Direccion d = leer_direccion(primera.linea());
  ASSERT_FALSE(d.token.empty());

  // Another temporary folder names the same data folder: the launch reaches
  // the open window.
  fs::create_directories(raiz / "otro-temp");
  {
    Copia segunda({}, {{"TMPDIR", (raiz / "otro-temp").string()},
                       {"TEMP", win_de(raiz / "otro-temp")},
                       {"XDG_RUNTIME_DIR", (raiz / "otro-temp").string()}});
    EXPECT_EQ(segunda.fin(), 0);
    EXPECT_NE(segunda.errores().find("instancia: entregado a la copia abierta"), std::string::npos)
        << segunda.errores();
  }

  // A window that does not answer: the launch says so and opens nothing.
  ASSERT_EQ(primera.proceso()->SuspendProcess(), win::kErrorSuccess);
  {
    Copia segunda({});
    const std::string salida = segunda.linea();
    EXPECT_EQ(segunda.fin(), 1);
    EXPECT_EQ(salida, "") << "a second window opened";
    EXPECT_NE(segunda.errores().find("no responde"), std::string::npos) << segunda.errores();
  }
  ASSERT_EQ(primera.proceso()->ResumeProcess(), win::kErrorSuccess);
  {
    Copia segunda({"quorvane://abrir/discos"});
    EXPECT_EQ(segunda.fin(), 0);
    EXPECT_NE(segunda.errores().find("instancia: entregado a la copia abierta"), std::string::npos)
        << segunda.errores();
  }
  EXPECT_EQ(cerrar_igual(d), 200);
  EXPECT_EQ(primera.fin(), 0);
  // With no browser to bring forward, each launch handed over printed an
  // address of its own, with a start code never printed before.
  const std::string resto = primera.todo();
  std::set<std::string> codigos{d.codigo};
  re2::StringPiece entrada(resto);
  std::string codigo;
  int nuevas = 0;
  while (RE2::FindAndConsume(&entrada, R"(http://127\.0\.0\.1:\d+/\?t=([0-9a-f]+)\n)", &codigo)) {
    EXPECT_TRUE(codigos.insert(codigo).second) << resto;
    ++nuevas;
  }
  EXPECT_GE(nuevas, 2) << resto;
}
