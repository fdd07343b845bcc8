// The last analysis loaded from `ultimo`, the previous one and the switch,
// the saved-analyses list, and arbol.bin's reader.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "lib/arbol_de_prueba.h"
#include "comandos/anteriores.h"
#include "lib/operaciones.h"
#include "corrida/resumen_guardado.h"
#include "win/unidad_de_prueba.h"

namespace {

template <class T>
void le(std::string& s, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    s.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

std::string registro(std::uint32_t padre, std::uint64_t tam, const std::string& nombre) {
  std::string s;
  le(s, padre);
  le(s, tam);
  le(s, tam / 2);
  le(s, std::uint64_t{3});
  le(s, std::uint64_t{1700000000});
  le(s, static_cast<std::uint16_t>(nombre.size()));
  return s + nombre;
}

std::string arbol(std::uint32_t cuenta, const std::vector<std::string>& registros) {
  std::string s;
  le(s, cuenta);
  for (const auto& r : registros) s += r;
  return s;
}

constexpr std::uint32_t RAIZ = 0xFFFFFFFFu;

}  // namespace

TEST(LeerArbol, CasosDeBordes) {
  struct Caso {
    const char* nombre;
    std::string bytes;
    bool lee;
  };
  const std::vector<Caso> casos = {
      {"3 bytes", std::string(3, '\0'), false},
      {"cuenta 0", arbol(0, {}), true},
      {"20 millones en un archivo corto", arbol(20'000'000, {registro(RAIZ, 1, "C:\\")}), false},
      {"20.000.001", arbol(20'000'001, {}), false},
      {"padre igual al propio", arbol(2, {registro(RAIZ, 1, "C:\\"), registro(1, 1, "a")}), false},
      {"padre posterior", arbol(2, {registro(1, 1, "a"), registro(RAIZ, 1, "C:\\")}), false},
      {"nombre cortado", arbol(1, {registro(RAIZ, 1, "C:\\").substr(0, 40)}), false},
      {"registro cortado", arbol(1, {registro(RAIZ, 1, "C:\\").substr(0, 20)}), false},
      {"sobra al final", arbol(1, {registro(RAIZ, 1, "C:\\"), "basura"}), true},
  };
  for (const auto& c : casos) EXPECT_EQ(comandos::read_tree_file(c.bytes).has_value(), c.lee) << c.nombre;

  const auto a = comandos::read_tree_file(
      arbol(5, {registro(RAIZ, 9, "C:\\"), registro(0, 5, "b"), registro(1, 2, "n\xFF\xC3(x\xE2\x82"),
                registro(0, 4, "a"), registro(RAIZ, 1, "D:\\")}));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->raices, (std::vector<std::uint32_t>{0, 4}));
  EXPECT_EQ(a->nodos[0].hijos, (std::vector<std::uint32_t>{1, 3}));  // file order
  EXPECT_EQ(a->nodos[2].nombre, "n\xEF\xBF\xBD\xEF\xBF\xBD(x\xEF\xBF\xBD");
  EXPECT_EQ(a->nodos[2].padre, 1u);
  EXPECT_EQ(a->nodos[1].tam, 5u);
  EXPECT_EQ(a->nodos[1].local, 2u);
  EXPECT_EQ(a->nodos[1].archivos, 3u);
  EXPECT_EQ(a->nodos[1].reciente, 1700000000u);
  EXPECT_TRUE(comandos::read_tree_file(arbol(0, {}))->raices.empty());
}

TEST(LeerArbol, MutacionesNuncaRompen) {
  const std::string base =
      arbol(4, {registro(RAIZ, 9, "C:\\"), registro(0, 5, "b\xC3\xA9"), registro(1, 2, "n"), registro(0, 4, "a")});
  std::mt19937 azar(7);
  for (int vuelta = 0; vuelta < 20000; ++vuelta) {
    std::string t = base;
    for (int k = 0; k < 1 + static_cast<int>(azar() % 4); ++k) {
      const auto pos = azar() % t.size();
      if (azar() % 4 == 0) t.resize(pos);
      else if (!t.empty()) t[pos] = static_cast<char>(azar());
      if (t.empty()) break;
    }
    if (auto a = comandos::read_tree_file(t)) {
      for (std::uint32_t i = 0; i < a->nodos.size(); ++i)
        for (auto h : a->nodos[i].hijos) ASSERT_GT(h, i);
    }
  }
  EXPECT_EQ(comandos::utf8_replacing("\xED\xA0\x80"
                                     "a\xF4\x90\x80\x80"
                                     "b\xC0\xAF"),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

namespace {

// A data folder on a test drive with `ultimo` written by hand.
struct Ultimo {
  prueba::UnidadDePrueba t;
  comandos::Estado e{t.w("datos")};
  std::vector<plataforma::Disco> hoy;

  Ultimo() { win::create_directory_all(t.w("datos\\ultimo")); }

  void escribir(const std::string& resumen, const std::string& bytes_arbol) {
    t.escribir("datos/ultimo/resumen.json", resumen);
    t.escribir("datos/ultimo/arbol.bin", bytes_arbol);
  }
  // Two roots, the analysed folder T:\a with a child, and a drive D:.
  void guardar(std::uint64_t fecha) {
    win::create_directory_all(t.w("a\\vivo"));
    t.escribir("a/vivo/f.bin", "x");
    nlohmann::json r = {
        {"fecha", fecha},
        {"registro_id", fecha},
        {"raices",
         {{{"id", 7}, {"nombre", t.w("a")}, {"ruta", t.w("a")}},
          {{"id", 1}, {"nombre", "X:\\"}, {"ruta", "X:\\"}},
          {{"id", 2}, {"nombre", "D:\\"}, {"ruta", "D:\\"}}}},
        {"discos", {{{"letra", "T:"}, {"total", 1}, {"libre", 1}}, {{"letra", "Z:"}, {"total", 50}, {"libre", 20}}}},
        {"grandes", {{{"ruta", t.w("a\\vivo\\f.bin")}, {"bytes", 1}}, {{"ruta", t.w("a\\ido.bin")}, {"bytes", 2}}}},
        {"hallazgos",
         {{{"id", "mover-todo-ido"}, {"accion", "mover"}, {"items", {{{"ruta", t.w("a\\ido")}, {"bytes", 5}}}}},
          {{"id", "mover-pospuesto"},
           {"accion", "mover"},
           {"bytes", 9},
           {"items", {{{"ruta", t.w("a\\ido")}, {"bytes", 9}}}},
           {"pospuestos", {{{"ruta", t.w("a\\ido2")}}}}},
          {{"id", "abrir-ido"},
           {"accion", "abrir"},
           {"bytes", 3},
           {"items", {{{"ruta", t.w("a\\ido")}, {"bytes", 3}}}}},
          // A container item is a label, never a path on disk.
          {{"id", "docker"},
           {"accion", "comando_contenedor"},
           {"bytes", 7},
           {"items", {{{"ruta", "Imágenes sin usar"}, {"bytes", 7}, {"que_es", "docker image prune -a -f"}}}}},
          {{"id", "papelera"},
           {"accion", "papelera"},
           {"bytes", 99},
           {"items",
            {{{"ruta", t.w("a\\vivo")}, {"bytes", 4}, {"local", 1}}, {{"ruta", t.w("a\\ido")}, {"bytes", 95}}}}}}}};
    escribir(r.dump(), arbol(4, {registro(RAIZ, 9, "D:\\"), registro(RAIZ, 9, t.w("a")), registro(1, 4, "vivo"),
                                 registro(0, 1, "x")}));
  }
  std::optional<corrida::Resumen> cargar(bool mas_nuevo) {
    return comandos::ultimo_analisis(e, mas_nuevo, [this] { return hoy; });
  }
  std::string raiz_sostenida() {
    auto r = e.resultado.lock();
    return r->has_value() && !(*r)->raices.empty() ? (*r)->arbol[(*r)->raices[0]].nombre : "";
  }
};

std::vector<std::string> ids(const corrida::Resumen& r) {
  std::vector<std::string> v;
  for (const auto& h : r.hallazgos) v.push_back(h.id);
  return v;
}

corrida::Resumen resumen_de(std::uint64_t id, const std::string& raiz) {
  corrida::Resumen r;
  r.registro_id = id;
  r.fecha = id;
  r.raices.push_back(corrida::NodoVista{0, raiz, raiz, 0, 0, 0, 0});
  return r;
}

corrida::HeldAnalysis resultado_de(const std::string& raiz) {
  prueba::ArbolDePrueba a;
  a.raiz(raiz);
  a.archivo(raiz + "\\f", 1 << 20);
  return a.h;
}

}  // namespace

TEST(UltimoAnalisis, CargaYComprueba) {
  Ultimo u;
  u.guardar(100);
  plataforma::Disco t;
  t.letra = "T:";
  t.total = 1000;
  t.libre = 600;
  u.hoy = {t};
  auto r = u.cargar(false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->guardado);
  // Roots by name: T:\a found as node 1, D:\ as node 0, X:\ dropped.
  ASSERT_EQ(r->raices.size(), 2u);
  EXPECT_EQ(r->raices[0].id, 1u);
  EXPECT_EQ(r->raices[1].id, 0u);
  EXPECT_EQ(ids(*r), (std::vector<std::string>{"mover-pospuesto", "abrir-ido", "docker", "papelera"}));
  EXPECT_EQ(r->hallazgos[0].bytes, 0u);
  EXPECT_TRUE(r->hallazgos[0].items.empty());
  EXPECT_EQ(r->hallazgos[1].bytes, 3u);  // left exactly as saved
  EXPECT_EQ(r->hallazgos[2].bytes, 7u);
  EXPECT_EQ(r->hallazgos[3].items.size(), 1u);
  EXPECT_EQ(r->hallazgos[3].bytes, 4u);
  EXPECT_EQ(r->hallazgos[3].local, 1u);
  ASSERT_EQ(r->grandes.size(), 1u);
  EXPECT_EQ(r->discos[0].total, 1000u);
  EXPECT_EQ(r->discos[1].total, 50u);  // unplugged: as saved
  // Held: the tree, no file list; and the summary with the checked findings.
  {
    auto h = u.e.resultado.lock();
    ASSERT_TRUE(h->has_value());
    EXPECT_EQ((*h)->arbol.size(), 4u);
    EXPECT_TRUE((*h)->archivos_1mib.empty());
  }
  EXPECT_EQ(u.e.resumen_actual.copy()->fecha, 100u);
  EXPECT_EQ(u.e.resumen_actual.copy()->hallazgos, r->hallazgos);
  EXPECT_FALSE(u.e.analisis_anterior.lock()->has_value());
}

TEST(UltimoAnalisis, SoloSiEsMasNuevo) {
  Ultimo u;
  u.e.resultado.set(resultado_de("H:"));
  EXPECT_FALSE(u.cargar(false));  // held and not asked for newer: nothing read
  u.guardar(100);
  EXPECT_FALSE(u.cargar(false));
  EXPECT_TRUE(u.cargar(true)) << "held tree without a summary: any fecha above 0 is newer";
  EXPECT_FALSE(u.cargar(true)) << "equal fecha is not newer";
  u.guardar(101);
  {
    auto g = lib::begin_exclusive_operation("Aplicar una sugerencia");
    ASSERT_TRUE(g);
    EXPECT_FALSE(u.cargar(true));
  }
  EXPECT_EQ(u.cargar(true)->fecha, 101u);
}

TEST(UltimoAnalisis, ArchivosMalosNoCambianNada) {
  Ultimo u;
  u.guardar(100);
  const auto bueno = u.t.leer("datos/ultimo/resumen.json");
  const auto arbol_bueno = u.t.leer("datos/ultimo/arbol.bin");
  const std::vector<std::pair<std::string, std::string>> malos = {
      {"{\"fecha\": 1, \"fecha\": 2}", arbol_bueno},
      {bueno, "abc"},
      {bueno, arbol(2, {registro(RAIZ, 1, "C:\\"), registro(1, 1, "a")})},
      {"", arbol_bueno},
  };
  for (const auto& [resumen, bytes] : malos) {
    u.escribir(resumen, bytes);
    EXPECT_FALSE(u.cargar(false));
    EXPECT_FALSE(u.e.resultado.lock()->has_value());
    EXPECT_FALSE(u.e.resumen_actual.lock()->has_value());
  }
  win::DeleteFileW(u.t.w("datos\\ultimo\\arbol.bin"));
  u.t.escribir("datos/ultimo/resumen.json", bueno);
  EXPECT_FALSE(u.cargar(false));
  // A zero-node tree loads and every root entry goes.
  u.escribir(bueno, arbol(0, {}));
  auto r = u.cargar(false);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->raices.empty());
}

TEST(AnalisisAnterior, FinDeAnalisisCargaYVueltaDoble) {
  Ultimo u;
  EXPECT_FALSE(comandos::lugares_anterior(u.e));
  EXPECT_FALSE(comandos::volver_al_anterior(u.e));
  comandos::hold_new_result(u.e, resultado_de("A:"), resumen_de(1, "A:\\"));
  EXPECT_FALSE(comandos::lugares_anterior(u.e)) << "no older pair to keep";
  comandos::hold_new_result(u.e, resultado_de("B:"), resumen_de(2, "B:\\"));
  EXPECT_EQ(comandos::lugares_anterior(u.e), std::vector<std::string>{"A:\\"});

  // Loading the saved analysis replaces the held pair but keeps the previous one.
  u.guardar(100);
  ASSERT_TRUE(u.cargar(true));
  EXPECT_EQ(comandos::lugares_anterior(u.e), std::vector<std::string>{"A:\\"});

  auto r = comandos::volver_al_anterior(u.e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->registro_id, 1u);
  EXPECT_EQ(u.raiz_sostenida(), "A:");
  EXPECT_EQ(u.e.resultado.lock()->value().archivos_1mib.size(), 1u);  // the file list travels with it
  r = comandos::volver_al_anterior(u.e);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->registro_id, 100u);
  EXPECT_TRUE(r->guardado);
  EXPECT_EQ(u.raiz_sostenida(), "D:\\");  // the loaded tree's first root
  EXPECT_EQ(comandos::lugares_anterior(u.e), std::vector<std::string>{"A:\\"});
}

TEST(AnalisisAnterior, ElParSostenidoSiempreEsDelMismoAnalisis) {
  // Ends of analyses, loads and switches at once: afterwards the held tree,
  // summary and previous pair each belong together.
  Ultimo u;
  u.guardar(100);
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h)
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 3000; ++i) {
        const auto id = static_cast<std::uint64_t>(100000 * (h + 1) + i);
        const auto raiz = "R" + std::to_string(id);
        if (i % 500 == 499) u.cargar(true);
        else if ((i + h) % 2) comandos::hold_new_result(u.e, resultado_de(raiz), resumen_de(id, raiz));
        else comandos::volver_al_anterior(u.e);
      }
    });
  for (auto& t : hilos) t.join();
  auto resumen = u.e.resumen_actual.copy();
  ASSERT_TRUE(resumen);
  const std::string raiz = u.raiz_sostenida();
  if (resumen->guardado) {
    EXPECT_EQ(u.e.resultado.lock()->value().arbol.size(), 4u);
  } else {
    EXPECT_EQ(raiz, resumen->raices.at(0).nombre);
  }
  if (auto previo = u.e.analisis_anterior.copy(); previo && !previo->second.guardado) {
    EXPECT_EQ(previo->first.arbol.at(0).nombre, previo->second.raices.at(0).nombre);
  }
}

TEST(AnalisisAnteriores, ListaEnteraEnSuOrden) {
  Ultimo u;
  EXPECT_EQ(comandos::analisis_anteriores(u.e).dump(), "[]");
  corrida::Registro r;
  r.id = 2;
  r.fecha = 10;
  r.segundos = 1.5;
  r.cancelado = true;
  r.excluidas = 1;
  r.raices = {{"C:\\", 5, 6}};
  r.categorias = {{"temp", "Temporales", "seguro", 7, 8}};
  r.discos = {{"C:", "Sistema", 100, 40}};
  std::vector<corrida::Registro> lista(500, r);
  lista[0].id = 3;
  u.e.analisis_guardados.set(lista);
  const auto a = comandos::analisis_anteriores(u.e);
  ASSERT_EQ(a.size(), 500u);
  EXPECT_EQ(a[0]["id"], 3);
  EXPECT_EQ(
      a[1].dump(),
      R"({"id":2,"fecha":10,"segundos":1.5,"raices":[{"ruta":"C:\\","bytes":5,"archivos":6}],"excluidas":1,"archivos":0,"bytes":0,"carpetas":0,"errores":0,"cancelado":true,"seguro":0,"revisar":0,"categorias":[{"regla":"temp","titulo":"Temporales","riesgo":"seguro","local":7,"cantidad":8}],"discos":[{"letra":"C:","etiqueta":"Sistema","total":100,"libre":40}]})");
}
