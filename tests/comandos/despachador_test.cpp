// The command table and the dispatcher: names, where each command runs, the
// wire types of the arguments, and the once-only answer.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>

#include "lib/comandos.h"

using namespace comandos;
using json = nlohmann::json;

namespace {

// Dispatches one call and waits for its answer.
struct Resultado {
  bool manejado;
  std::optional<Respuesta> respuesta;
};

Resultado llamar(Despachador& d, std::string nombre, json args = json::object()) {
  auto p = std::make_shared<std::promise<Respuesta>>();
  auto f = p->get_future();
  Llamada ll{std::move(nombre), std::move(args), Respondedor([p](Respuesta r) { p->set_value(std::move(r)); })};
  bool manejado = d.dispatch_command(ll);
  if (!manejado) return {false, std::nullopt};
  return {true, f.get()};
}

}  // namespace

TEST(TablaDeOrdenes, NombresUnicosYLasOnceQueCorrenAlMomento) {
  auto t = tabla();
  ASSERT_EQ(t.size(), 98u);
  std::set<std::string_view> nombres;
  std::set<std::string_view> al_momento;
  for (const auto& c : t) {
    EXPECT_TRUE(nombres.insert(c.nombre).second) << c.nombre;
    EXPECT_GE(c.nombre.size(), 5u);
    EXPECT_LE(c.nombre.size(), 23u);
    EXPECT_EQ(buscar(c.nombre), &c);
    if (c.corre == Corre::al_momento) {
      al_momento.insert(c.nombre);
      // The pause may name the folder the page shows: the run can have gone on to the next.
      EXPECT_EQ(c.parametros.size(), c.nombre == "pausar_mover" ? 1u : 0u) << c.nombre;
    }
  }
  std::set<std::string_view> esperados{
      "operacion_en_curso", "cancelar_accion", "cerrar_igual",       "pantalla_pedida",   "de_la_tienda", "cancelar",
      "ver_resultados_ya",  "aspectos",        "cancelar_velocidad", "superficie_pausar", "pausar_mover"};
  EXPECT_EQ(al_momento, esperados);
}

TEST(TablaDeOrdenes, NombresParecidosNoSonOrdenes) {
  for (const char* n : {"Abrir", "abrir ", " abrir", "ABRIR", "abri", "", "x", "operacion_en_curso_mas_largo"})
    EXPECT_EQ(buscar(n), nullptr) << n;
  Despachador d(2);
  EXPECT_FALSE(llamar(d, "Abrir").manejado);
  EXPECT_FALSE(llamar(d, "abrir ").manejado);
  EXPECT_FALSE(llamar(d, std::string("abrir\0x", 7)).manejado);
}

TEST(TablaDeOrdenes, ClavesYTiposDeArgumentos) {
  struct Caso {
    std::string_view orden, clave;
    Tipo tipo;
    bool opcional;
  };
  const Caso casos[] = {
      {"guardar_ajustes", "nuevos", Tipo::objeto, false},
      {"analizar", "completo", Tipo::booleano, true},
      {"hijos", "id", Tipo::u32, false},
      {"ultimo_analisis", "siEsMasNuevo", Tipo::booleano, true},
      {"que_es_carpeta", "ruta", Tipo::texto, true},
      {"aplicar", "destino", Tipo::texto, true},
      {"descartar", "hasta", Tipo::u64, false},
      {"deshacer", "id", Tipo::u64, false},
      {"avisos_desde", "desde", Tipo::i64, false},
      {"temperaturas_ahora", "numeros", Tipo::lista_u32, false},
      {"superficie_iniciar", "deNuevo", Tipo::booleano, false},
      {"discos_fisicos", "refrescar", Tipo::booleano, true},
      {"medir_velocidad", "mb", Tipo::u32, true},
      {"alertas_guardar", "config", Tipo::objeto, false},
      {"alertas_buscar_chat", "token", Tipo::texto, true},
      {"crecimiento", "id", Tipo::u64, false},
      {"mudanza_pasar", "carpetas", Tipo::textos, false},
  };
  for (const auto& c : casos) {
    const Comando* cmd = buscar(c.orden);
    ASSERT_NE(cmd, nullptr) << c.orden;
    bool hallado = false;
    for (const auto& p : cmd->parametros)
      if (p.clave == c.clave) {
        hallado = true;
        EXPECT_EQ(p.tipo, c.tipo) << c.orden << "." << c.clave;
        EXPECT_EQ(p.opcional, c.opcional) << c.orden << "." << c.clave;
      }
    EXPECT_TRUE(hallado) << c.orden << "." << c.clave;
  }
}

TEST(LecturaDeArgumentos, ValoresFueraDeTipoSeRechazan) {
  struct Caso {
    std::string_view orden;
    json args;
    bool vale;
  };
  const Caso casos[] = {
      {"hijos", {{"id", 0}}, true},
      {"hijos", {{"id", 4294967295u}}, true},
      {"hijos", {{"id", 4294967296u}}, false},
      {"hijos", {{"id", -1}}, false},
      {"hijos", {{"id", 1.5}}, false},
      {"hijos", {{"id", 1.0}}, false},
      {"hijos", {{"id", "1"}}, false},
      {"hijos", {{"id", nullptr}}, false},
      {"hijos", json::object(), false},
      {"hijos", json::array(), false},
      {"descartar", {{"id", "x"}, {"rutas", json::array()}, {"hasta", 18446744073709551615u}}, true},
      {"descartar", {{"id", "x"}, {"rutas", json::array()}, {"hasta", -1}}, false},
      {"descartar", {{"id", "x"}, {"rutas", {"a", 1}}, {"hasta", 1}}, false},
      {"avisos_desde", {{"numero", 1}, {"desde", -5}}, true},
      {"avisos_desde", {{"numero", 1}, {"desde", INT64_MIN}}, true},
      {"avisos_desde", {{"numero", 1}, {"desde", 9223372036854775808u}}, false},
      {"avisos_desde", {{"numero", 1}, {"desde", 2.5}}, false},
      {"temperaturas_ahora", {{"numeros", {1, 2, 3}}}, true},
      {"temperaturas_ahora", {{"numeros", {1, -2}}}, false},
      {"superficie_iniciar", {{"numero", 1}}, false},
      {"superficie_iniciar", {{"numero", 1}, {"deNuevo", true}}, true},
      {"discos_fisicos", json::object(), true},
      {"discos_fisicos", {{"refrescar", nullptr}}, true},
      {"discos_fisicos", {{"refrescar", 1}}, false},
      {"guardar_ajustes", {{"nuevos", json::array()}}, false},
      {"guardar_ajustes", {{"nuevos", json::object()}, {"extra", 1}}, true},
      {"abrir", {{"ruta", "C:\\"}, {"otra", {1, 2}}}, true},
  };
  for (const auto& c : casos) {
    auto r = leer_argumentos(*buscar(c.orden), c.args);
    EXPECT_EQ(std::holds_alternative<Argumentos>(r), c.vale) << c.orden << " " << c.args.dump();
  }
}

TEST(LecturaDeArgumentos, ElErrorNombraLaClaveYLaOrden) {
  auto r = leer_argumentos(*buscar("abrir"), json::object());
  ASSERT_TRUE(std::holds_alternative<ErrorArgumento>(r));
  const auto& t = std::get<ErrorArgumento>(r).texto;
  EXPECT_NE(t.find("ruta"), std::string::npos);
  EXPECT_NE(t.find("abrir"), std::string::npos);
  EXPECT_NE(t.find("missing"), std::string::npos);
}

// 64 levels counting the argument object; deeper is refused before any
// recursive walk or copy could exhaust the stack.
TEST(LecturaDeArgumentos, MasDe64NivelesEsUnErrorDeArgumento) {
  struct Caso {
    std::size_t corchetes;  // under {"nuevos":{"x": ...}}
    bool vale;
  };
  for (const Caso c : {Caso{62, true}, Caso{63, false}, Caso{150'000, false}}) {
    const json args =
        json::parse(R"({"nuevos":{"x":)" + std::string(c.corchetes, '[') + std::string(c.corchetes, ']') + "}}");
    auto r = leer_argumentos(*buscar("guardar_ajustes"), args);
    ASSERT_EQ(std::holds_alternative<Argumentos>(r), c.vale) << c.corchetes;
    if (!c.vale) {
      EXPECT_EQ(std::get<ErrorArgumento>(r).texto,
                "invalid args `nuevos` for command `guardar_ajustes`: nested deeper than 64 levels");
    }
  }
}

TEST(LecturaDeArgumentos, OpcionalNuloEsComoAusente) {
  const Comando& c = *buscar("ultimo_analisis");
  auto a = std::get<Argumentos>(leer_argumentos(c, json::object()));
  auto b = std::get<Argumentos>(leer_argumentos(c, {{"siEsMasNuevo", nullptr}}));
  EXPECT_FALSE(a.booleano_opcional("siEsMasNuevo").has_value());
  EXPECT_FALSE(b.booleano_opcional("siEsMasNuevo").has_value());
  auto v = std::get<Argumentos>(leer_argumentos(c, {{"siEsMasNuevo", true}}));
  EXPECT_EQ(v.booleano_opcional("siEsMasNuevo"), true);
}

TEST(Despacho, UnArgumentoMaloNuncaEntraAlCuerpo) {
  Despachador d(2);
  std::atomic<int> entradas{0};
  d.poner_cuerpo("hijos", [&](const Argumentos& a) {
    ++entradas;
    return Respuesta::exito(a.u32("id"));
  });
  for (json id : {json(4294967296u), json(-1), json(1.5), json("3")}) {
    auto r = llamar(d, "hijos", {{"id", id}});
    ASSERT_TRUE(r.manejado);
    EXPECT_FALSE(r.respuesta->ok);
  }
  EXPECT_EQ(entradas.load(), 0);
  auto r = llamar(d, "hijos", {{"id", 7}});
  EXPECT_TRUE(r.respuesta->ok);
  EXPECT_EQ(r.respuesta->valor, 7);
  EXPECT_EQ(entradas.load(), 1);
}

TEST(Despacho, SinCuerpoDaUnTextoClaroYUnCuerpoQueLanzaSeResponde) {
  Despachador d(2);
  auto r = llamar(d, "juegos");
  ASSERT_TRUE(r.manejado);
  EXPECT_FALSE(r.respuesta->ok);
  EXPECT_EQ(r.respuesta->error, Despachador::texto_no_disponible("juegos"));

  d.poner_cuerpo("juegos", [](const Argumentos&) -> Respuesta { throw std::runtime_error("roto"); });
  r = llamar(d, "juegos");
  EXPECT_FALSE(r.respuesta->ok);
  EXPECT_NE(r.respuesta->error.find("roto"), std::string::npos);
  EXPECT_FALSE(d.poner_cuerpo("no_existe", [](const Argumentos&) { return Respuesta::exito(); }));
}

TEST(Despacho, LasOrdenesAlMomentoSeRespondenConElPoolOcupado) {
  Despachador d(2);
  std::promise<void> soltar;
  std::shared_future<void> suelto = soltar.get_future().share();
  std::atomic<int> esperando{0};
  d.poner_cuerpo("aplicar", [&](const Argumentos&) {
    ++esperando;
    suelto.wait();
    return Respuesta::exito();
  });
  std::atomic<bool> parar{false};
  d.poner_cuerpo("cancelar_accion", [&](const Argumentos&) {
    parar = true;
    return Respuesta::exito();
  });
  std::vector<std::future<Respuesta>> pendientes;
  for (int i = 0; i < 5; ++i) {
    auto p = std::make_shared<std::promise<Respuesta>>();
    pendientes.push_back(p->get_future());
    Llamada ll{"aplicar", {{"id", "x"}, {"rutas", json::array()}}, Respondedor([p](Respuesta r) {
                 p->set_value(std::move(r));
               })};
    ASSERT_TRUE(d.dispatch_command(ll));
  }
  while (esperando.load() < 2) std::this_thread::yield();
  // The answer comes on this thread, before dispatch returns.
  bool respondido = false;
  Llamada ll{"cancelar_accion", json::object(), Respondedor([&](Respuesta r) { respondido = r.ok; })};
  ASSERT_TRUE(d.dispatch_command(ll));
  EXPECT_TRUE(respondido);
  EXPECT_TRUE(parar.load());
  soltar.set_value();
  for (auto& f : pendientes) EXPECT_TRUE(f.get().ok);
}

TEST(Despacho, CadaLlamadaSeRespondeUnaSolaVez) {
  std::atomic<int> respuestas{0};
  {
    Despachador d(4);
    d.poner_cuerpo("raices", [](const Argumentos&) { return Respuesta::exito(json::array()); });
    for (int i = 0; i < 200; ++i) {
      Llamada ll{i % 2 ? "raices" : "hijos", json::object(), Respondedor([&](Respuesta) { ++respuestas; })};
      d.dispatch_command(ll);
    }
  }  // the pool drains before it is gone
  EXPECT_EQ(respuestas.load(), 200);

  int veces = 0;
  {
    Respondedor r([&](Respuesta) { ++veces; });
    r.responder(Respuesta::exito());
    r.responder(Respuesta::exito());
  }
  {
    Respondedor sin_usar([&](Respuesta x) { veces += x.ok ? 10 : 100; });
  }
  EXPECT_EQ(veces, 101);
}
