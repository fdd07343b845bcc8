// One fixture tree mapped as F:, analysed twice by the built program: through
// the web shell as the window does (the "terminado" event, and the saved
// analysis the next start's ultimo_analisis offers), and by
// "quorvane analizar --json -". With
// default settings and no ignored folders both list the same findings.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include <re2/re2.h>

#include "copia_del_programa.h"
#include "mundo.h"

namespace fs = std::filesystem;
using V = std::vector<std::string>;

namespace {

using Programa = prueba::CopiaDelPrograma;

// Unix seconds of the dated copies (`date -u -d 2024-01-10 +%s` and so on).
constexpr std::int64_t ENE_10 = 1'704'844'800, FEB_10 = 1'707'523'200, MAR_10 = 1'710'028'800;

struct VentanaYTerminal : prueba::Mundo {
  fs::path fijo;
  std::vector<std::pair<std::string, std::string>> entorno;

  void SetUp() override {
    prueba::Mundo::SetUp();
    fijo = raiz / "fijo";
    const std::string mb2(2 * 1'048'576, 'x');
    const std::pair<const char*, std::int64_t> fechados[] = {{"Docs/informe_2024-01-10.docx", ENE_10},
                                                             {"Docs/informe_2024-02-10.docx", FEB_10},
                                                             {"Docs/informe_2024-03-10.docx", MAR_10}};
    for (const auto& [nombre, cuando] : fechados) {
      escribir(fijo / nombre, mb2);
      fs::last_write_time(fijo / nombre,
                          fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(cuando))));
    }
    escribir(fijo / "dumps/app.dmp", mb2);
    escribir(fijo / "chico.txt", "hola\n");
    fs::create_directories(fijo / "Proyectos/viejo/vacia");
    const fs::path unidades = raiz / "unidades.json";
    std::ofstream(unidades) << nlohmann::json{{"C", {{"carpeta", "/"}}},
                                              {"F",
                                               {{"carpeta", fijo.string()}, {"etiqueta", "Prueba"}, {"tipo", "fijo"}}}}
                                   .dump();
    entorno = {{"QUORVANE_UNIDADES", unidades.string()}, {"QUORVANE_LOCALE", "es-AR"}, {"LANGUAGE", "es"}};
  }
};

// The "terminado" event's data from the stream, once it comes.
std::string esperar_terminado(int puerto, const std::string& token, std::atomic<bool>& conectado) {
  std::string recibido, datos;
  httplib::Client c("127.0.0.1", puerto);
  c.set_read_timeout(120, 0);
  c.Get(("/eventos?t=" + token).c_str(), [&](const char* d, size_t n) {
    conectado = true;
    recibido.append(d, n);
    const auto p = recibido.find("event: terminado\ndata: ");
    if (p == std::string::npos) return true;
    const auto f = recibido.find("\n\n", p);
    if (f == std::string::npos) return true;
    const auto inicio = p + std::string_view("event: terminado\ndata: ").size();
    datos = recibido.substr(inicio, f - inicio);
    return false;
  });
  return datos;
}

}  // namespace

TEST_F(VentanaYTerminal, ListanLosMismosHallazgos) {
  // The window: its address, the session, the analysis of F:\ as the page asks for it.
  Programa ventana({}, entorno);
  int puerto = 0;
  std::string codigo;
  const std::string url = ventana.linea();
  ASSERT_TRUE(RE2::FullMatch(url, R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))", &puerto, &codigo)) << url;
  httplib::Client c("127.0.0.1", puerto);
  c.set_read_timeout(60, 0);
  auto s = c.Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
  ASSERT_TRUE(s && s->status == 200);
  const std::string token = nlohmann::json::parse(s->body).value("token", "");
  const httplib::Headers con_token = {{"X-Quorvane-Token", token}};

  std::atomic<bool> conectado{false};
  std::string terminado;
  std::thread lector([&] { terminado = esperar_terminado(puerto, token, conectado); });
  // A failed check below still joins the reader (it ends at its read timeout).
  struct Unir {
    std::thread& t;
    ~Unir() {
      if (t.joinable()) t.join();
    }
  } unir{lector};
  for (int i = 0; i < 6000 && !conectado; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(conectado) << "no event stream";
  auto r = c.Post("/ipc/analizar", con_token, R"({"raices": ["F:\\"], "excluidas": [], "apagados": []})",
                  "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200) << r->body;
  lector.join();
  ASSERT_FALSE(terminado.empty()) << ventana.errores();
  const auto fin = nlohmann::json::parse(terminado);
  auto cerrada = c.Post("/ipc/cerrar_igual", con_token, "{}", "application/json");
  EXPECT_TRUE(cerrada && cerrada->status == 200);
  EXPECT_EQ(ventana.fin(), 0);

  // The next start of the window offers the saved analysis, read back.
  nlohmann::json retenido;
  {
    Programa otra({}, entorno);
    ASSERT_TRUE(RE2::FullMatch(otra.linea(), R"(http://127\.0\.0\.1:(\d+)/\?t=([0-9a-f]+))", &puerto, &codigo));
    httplib::Client c2("127.0.0.1", puerto);
    auto s2 = c2.Post("/sesion", {{"X-Quorvane-Codigo", codigo}}, "", "text/plain");
    ASSERT_TRUE(s2 && s2->status == 200);
    const httplib::Headers t2 = {{"X-Quorvane-Token", nlohmann::json::parse(s2->body).value("token", "")}};
    auto guardado = c2.Post("/ipc/ultimo_analisis", t2, "{}", "application/json");
    ASSERT_TRUE(guardado && guardado->status == 200);
    retenido = nlohmann::json::parse(guardado->body);
    auto cerrada2 = c2.Post("/ipc/cerrar_igual", t2, "{}", "application/json");
    EXPECT_TRUE(cerrada2 && cerrada2->status == 200);
    EXPECT_EQ(otra.fin(), 0);
  }

  // The terminal on the same tree.
  Programa terminal({"analizar", "F:\\", "--json", "-"}, entorno);
  const std::string salida = terminal.todo();
  ASSERT_EQ(terminal.fin(), 0) << terminal.errores();
  const auto doc = nlohmann::json::parse(salida);

  ASSERT_TRUE(retenido.is_object()) << retenido.dump();
  ASSERT_TRUE(doc.at("resumen").is_object()) << salida << terminal.errores();
  const auto& hallazgos = fin.at("hallazgos");
  EXPECT_EQ(retenido.at("hallazgos"), hallazgos);
  // The window records each item's identity for its actions; the terminal
  // reports what it found and acts on nothing.
  auto sin_identidad = hallazgos;
  for (auto& h : sin_identidad)
    for (auto& i : h.at("items")) {
      i.erase("volumen");
      i.erase("id_archivo");
    }
  EXPECT_EQ(doc.at("resumen").at("hallazgos"), sin_identidad);

  // What the tree holds, from the tree as made above: one old dated copy of
  // three, the dump file of its rule, and the empty folder.
  std::map<std::string, V> visto;
  for (const auto& h : hallazgos) {
    V rutas;
    for (const auto& i : h.at("items")) rutas.push_back(i.at("ruta"));
    visto[h.at("regla")] = rutas;
  }
  EXPECT_EQ(visto, (std::map<std::string, V>{{"versiones", {"F:\\Docs\\informe_2024-01-10.docx"}},
                                             {"volcados", {"F:\\dumps\\app.dmp"}},
                                             {"vacias", {"F:\\Proyectos\\viejo\\vacia"}}}))
      << hallazgos.dump(1);
}
