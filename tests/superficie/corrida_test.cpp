#include "comun/temporal.h"
#include "superficie/corrida.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <thread>

#include "comun.h"
#include "lib/operaciones.h"
#include "superficie/comandos.h"
#include "win/unidad_de_prueba.h"

namespace {

using namespace superficie;
using namespace std::chrono_literals;
using prueba::B;
using prueba::MiB;

SurfaceFrame bloque(std::uint64_t b, std::uint64_t us, std::uint8_t e, std::uint64_t k = 0) {
  return {kKindBlock, encode_block_result({b, us, e, k})};
}
SurfaceFrame geometria(std::uint64_t tam, std::uint64_t sector = 512) {
  return {kKindGeometry, encode_geometry({tam, sector})};
}

Prueba registro(std::uint64_t tam) {
  salud::PhysicalDisk d;
  d.numero = 1;
  d.modelo = "M";
  d.serie = "S";
  d.tamano = tam;
  d.sector_logico = 512;
  auto p = new_surface_record(d, std::nullopt);
  p.inicio = 0;
  return p;
}

// Applies the frames in order; the end of the first frame that ends the run.
Fin aplicar(Prueba& p, const std::vector<SurfaceFrame>& fs, std::string* codigo = nullptr) {
  FrameApplier a(p);
  std::string c;
  for (const auto& f : fs) {
    Fin fin = a.apply(f, win::monotono(), c);
    if (fin != Fin::sigue) {
      if (codigo) *codigo = c;
      return fin;
    }
  }
  return Fin::sigue;
}

TEST(Aplicar, ZonesOfSlowAndUnreadableBlocks) {
  auto p = registro(8 * B + 100);  // 9 blocks, the last 100 bytes long
  EXPECT_EQ(aplicar(p, {geometria(p.tamano), bloque(0, 1'500'999, 2), bloque(1, 1'200'500, 2), bloque(2, 20'000, 1),
                        bloque(3, 1'100'000, 2), bloque(4, 30'000, 3, 0), bloque(5, 30'000, 3, 9 * MiB),
                        bloque(6, 30'000, 1), bloque(7, 5000, 3, 512), bloque(8, 7000, 3, 4096)}),
            Fin::sigue);
  // Two adjacent slow blocks: one zone of 8 MiB, ms summed per block rounded down.
  EXPECT_EQ(p.lentos, (std::vector<Zona>{{0, 2 * B, 1500 + 1200}, {3 * B, B, 1100}}));
  EXPECT_EQ(p.zonas_lentas, 2u);
  EXPECT_EQ(p.bytes_lentos, 3 * B);
  EXPECT_EQ(p.fin_lento, 4 * B);
  // The unreadable block right after a slow one starts its own zone; 0 bad
  // bytes count 1, more than the block count the block, the 100-byte tail at most 100.
  EXPECT_EQ(p.ilegibles, (std::vector<Zona>{{4 * B, 2 * B, 60}, {7 * B, B + 100, 12}}));
  EXPECT_EQ(p.zonas_ilegibles, 2u);
  EXPECT_EQ(p.bytes_ilegibles, 1 + B + 512 + 100);
  EXPECT_EQ(p.fin_ilegible, 8 * B + 100);
  EXPECT_EQ(p.siguiente, 9u);
  // Unreadable cells keep b and us at 0.
  EXPECT_EQ(p.celdas[4], (Celda{3, 0, 0}));
  EXPECT_EQ(p.celdas[2], (Celda{1, B, 20'000}));
  auto v = build_surface_view(p, false, 0, std::nullopt);
  EXPECT_EQ(v.mapa, "aavarrvrr");
  EXPECT_EQ(v.velocidad[2], 200u);  // 4 MiB in 20 ms
  EXPECT_EQ(v.velocidad[4], 0u);
  EXPECT_EQ(v.velocidad[0], 3u);  // 4 MiB in 1.500999 s = 2.66 MiB/s
  EXPECT_EQ(v.estado, "falla");
  EXPECT_EQ(v.leidos, p.tamano);
}

TEST(Aplicar, ZoneListsStopAt2000AndOnlyTheEndMoves) {
  auto p = registro(4003 * B);
  FrameApplier a(p);
  std::string c;
  a.apply(geometria(p.tamano), win::monotono(), c);
  // Slow, normal, slow, ... gives one zone per slow block: 2,001 zones.
  for (std::uint64_t b = 0; b <= 4000; ++b)
    ASSERT_EQ(a.apply(bloque(b, 1000, b % 2 ? 1 : 2), win::monotono(), c), Fin::sigue);
  EXPECT_EQ(p.zonas_lentas, 2001u);
  ASSERT_EQ(p.lentos.size(), 2000u);
  EXPECT_EQ(p.lentos.back(), (Zona{3998 * B, B, 1}));
  // Block 4000 was the 2,001st zone (not kept); 4001 continues it: only the end moves.
  a.apply(bloque(4001, 1000, 2), win::monotono(), c);
  EXPECT_EQ(p.zonas_lentas, 2001u);
  EXPECT_EQ(p.lentos.back(), (Zona{3998 * B, B, 1}));
  EXPECT_EQ(p.fin_lento, 4002 * B);
  EXPECT_EQ(build_surface_view(p, true, 0, std::nullopt).lentos.size(), 200u);
}

TEST(Aplicar, FramesThatEndTheRun) {
  struct Caso {
    const char* que;
    std::uint64_t tam;
    std::vector<SurfaceFrame> marcos;
    Fin fin;
    std::string codigo;
    std::uint64_t siguiente;
  } casos[] = {
      {"all blocks then end",
       2 * B,
       {geometria(2 * B), bloque(0, 1, 1), bloque(1, 1, 1), {kKindEnd, ""}},
       Fin::terminada,
       "",
       2},
      {"end before the last block", 2 * B, {geometria(2 * B), bloque(0, 1, 1), {kKindEnd, ""}}, Fin::corte, "", 1},
      {"a tail under one sector",
       B + 100,
       {geometria(B + 100), bloque(0, 1, 1), {kKindEnd, ""}},
       Fin::terminada,
       "",
       2},
      {"a tail of one sector unread",
       B + 1000,
       {geometria(B + 1000), bloque(0, 1, 1), {kKindEnd, ""}},
       Fin::corte,
       "",
       1},
      {"a tail under 4 KiB with 4 KiB sectors",
       B + 4000,
       {geometria(B + 4000, 4096), bloque(0, 1, 1), {kKindEnd, ""}},
       Fin::terminada,
       "",
       2},
      {"a block skipped", 3 * B, {geometria(3 * B), bloque(0, 1, 1), bloque(2, 1, 1)}, Fin::corte, "", 1},
      {"a block before the geometry", 3 * B, {bloque(0, 1, 1)}, Fin::corte, "", 0},
      {"an end before the geometry", 3 * B, {{kKindEnd, ""}}, Fin::corte, "", 0},
      {"status 4", 3 * B, {geometria(3 * B), bloque(0, 1, 4)}, Fin::corte, "", 0},
      {"status 0", 3 * B, {geometria(3 * B), bloque(0, 1, 0)}, Fin::corte, "", 0},
      {"a short block payload", 3 * B, {geometria(3 * B), {kKindBlock, std::string(24, '\0')}}, Fin::corte, "", 0},
      {"a short geometry", 3 * B, {{kKindGeometry, std::string(15, '\0')}}, Fin::corte, "", 0},
      {"another size", 3 * B, {geometria(3 * B + 1)}, Fin::otro_disco, "", 0},
      {"kind 5", 3 * B, {geometria(3 * B), {5, ""}}, Fin::corte, "", 0},
      {"error otro", 3 * B, {{kKindError, "otro"}}, Fin::otro_disco, "otro", 0},
      {"error abrir-5", 3 * B, {{kKindError, "abrir-5"}}, Fin::no_abre, "abrir-5", 0},
      {"error numero", 3 * B, {{kKindError, "numero"}}, Fin::no_abre, "numero", 0},
      {"error text reduced",
       3 * B,
       {{kKindError, "ab rir\xff-5 ({x})" + std::string(60, 'z')}},
       Fin::no_abre,
       "abrir-5x" + std::string(32, 'z'),
       0},
  };
  for (const auto& c : casos) {
    auto p = registro(c.tam);
    std::string codigo;
    EXPECT_EQ(aplicar(p, c.marcos, &codigo), c.fin) << c.que;
    EXPECT_EQ(codigo, c.codigo) << c.que;
    EXPECT_EQ(p.siguiente, c.siguiente) << c.que;
    EXPECT_EQ(p.terminada != 0, c.fin == Fin::terminada) << c.que;
  }
}

TEST(Aplicar, SpeedOverTheLastTenSeconds) {
  prueba::RelojQuieto reloj;
  auto p = registro(100 * B);
  FrameApplier a(p);
  std::string c;
  a.apply(geometria(p.tamano), win::monotono(), c);
  EXPECT_EQ(a.speed(win::monotono()), (std::pair<double, std::optional<std::uint64_t>>{0, std::nullopt}));
  a.apply(bloque(0, 1, 1), win::monotono(), c);
  reloj.avanzar(400ms);
  a.apply(bloque(1, 1, 1), win::monotono(), c);
  EXPECT_EQ(a.speed(win::monotono()).first, 0);  // the oldest is under half a second old
  reloj.avanzar(100ms);
  // 4 MiB (all but the oldest) in 0.5 s: 8 MiB/s; 98 blocks left.
  auto [v, falta] = a.speed(win::monotono());
  EXPECT_DOUBLE_EQ(v, 8.0);
  EXPECT_EQ(falta, 98u * 4 / 8);
  // Ten seconds later the first entry is exactly 10 s old and stays.
  reloj.avanzar(9500ms);
  a.apply(bloque(2, 1, 1), win::monotono(), c);
  EXPECT_DOUBLE_EQ(a.speed(win::monotono()).first, 8.0 / 10.0);
  reloj.avanzar(10s);
  a.apply(bloque(3, 1, 1), win::monotono(), c);
  // 0.4 MiB/s: no estimate.
  auto lento = a.speed(win::monotono());
  EXPECT_DOUBLE_EQ(lento.first, 0.4);
  EXPECT_FALSE(lento.second);
  EXPECT_EQ(build_surface_view(p, true, lento.first, lento.second).mb_s, 0.4);
}

TEST(Vista, CompactTextAndSectorCounts) {
  auto p = registro(4 * B);
  p.celdas = {{0, 0, 0}, {1, B, 1'000'000}, {2, B, 3'000'000}, {3, 0, 0}};
  p.siguiente = 3;
  p.sector = 4096;
  p.bytes_ilegibles = 1;
  p.bytes_lentos = 4095;
  p.zonas_lentas = 1;
  p.lentos = {{2 * B, B, 3000}};
  p.inicio = 5;
  p.segundos = 7;
  p.anterior = Anterior{9, 1, 2};
  auto v = build_surface_view(p, true, 12.345, 60);
  // Written by hand from the key table.
  EXPECT_EQ(serialize_surface_view(v),
            R"({"numero":1,"modelo":"M","serie":"S","tamano":16777216,"leidos":12582912,"mapa":".var",)"
            R"("velocidad":[0,4,1,0],"mb_s":12.3,"falta":60,"segundos":7,"zonas_lentas":1,"zonas_ilegibles":0,)"
            R"("sectores_lentos":0,"sectores_ilegibles":1,"lentos":[{"desde":8388608,"bytes":4194304,"ms":3000}],)"
            R"("ilegibles":[],"inicio":5,"terminada":0,"en_curso":true,"estado":"incompleta",)"
            R"("anterior":{"terminada":9,"zonas_lentas":1,"zonas_ilegibles":2}})");
  p.terminada = 10;
  EXPECT_EQ(build_surface_view(p, false, 0, std::nullopt).estado, "atencion");
  p.zonas_lentas = 0;
  EXPECT_EQ(build_surface_view(p, false, 0, std::nullopt).estado, "bien");
  EXPECT_EQ(to_json(build_surface_view(p, false, 0, std::nullopt))["falta"], nullptr);
}

// ---- Whole runs through the commands ----

void esperar_lector() {
  // The reader clears the flag when it ends; bounded so a fault fails instead of hanging.
  for (int i = 0; i < 3000 && surface_test_running().load(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_FALSE(surface_test_running().load());
}

// Holds the reader inside the read of one block until let go.
struct Compuerta {
  std::mutex m;
  std::condition_variable cv;
  bool abierta = false, esperando = false;
  void esperar() {
    std::unique_lock<std::mutex> g(m);
    esperando = true;
    cv.notify_all();
    cv.wait(g, [&] { return abierta; });
  }
  // The reader gets there on its own: the bound only turns a fault into a
  // failure instead of a hang.
  bool hasta_que_espere() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, 300s, [&] { return esperando; });
  }
  void abrir() {
    std::lock_guard<std::mutex> g(m);
    abierta = true;
    cv.notify_all();
  }
};

class Comandos : public ::testing::Test {
 protected:
  static constexpr std::uint64_t TAM = 12 * B + 100;  // 13 blocks, the last under one sector
  prueba::UnidadDePrueba u;
  std::unique_ptr<prueba::UnDisco> d = std::make_unique<prueba::UnDisco>(TAM);
  std::vector<salud::PhysicalDisk> lista;
  std::vector<SurfaceView> vistas;
  std::function<void(const SurfaceView&)> al_emitir;
  SurfaceCommandInputs in;

  void SetUp() override {
    salud::PhysicalDisk h;
    h.numero = 1;
    h.modelo = "Disco de prueba";
    h.serie = "WD-ABC 123";
    h.medio = "HDD";
    h.tamano = TAM;
    h.sector_logico = 512;
    lista = {h};
    in.carpeta_datos = u.w("datos");
    in.inventario = [this] { return lista; };
    in.emitir = [this](const SurfaceView& v) {
      vistas.push_back(v);
      if (al_emitir) al_emitir(v);
      if (v.en_curso) mostrado.store(v.leidos);
    };
    ::prueba::poner_variable("QUORVANE_ELEVADO", "1");
  }
  void TearDown() override {
    esperar_lector();
    // "0", not unset: an unset value leaves the answer to the real token,
    // which under Wine is elevated.
    ::prueba::poner_variable("QUORVANE_ELEVADO", "0");
    for (const char* v : {"QUORVANE_CONSENTIMIENTO", "QUORVANE_PRUEBA_AYUDANTE"}) ::prueba::quitar_variable(v);
    surface_test_pause().store(false);
    latest_surface_view().set(std::nullopt);
  }
  // Holds the reader until the run has shown `pos` bytes read (its live
  // views go out once a second) or the pause was asked.
  std::atomic<std::uint64_t> mostrado{0};
  void al_paso_del_lector(std::uint64_t pos) {
    while (mostrado.load() < pos && !surface_test_pause().load()) std::this_thread::sleep_for(1ms);
  }
  std::optional<Prueba> guardada() {
    salud::PhysicalDisk h = lista[0];
    h.tamano = TAM;
    return load_surface_state(in.carpeta_datos, h);
  }
  static Prueba sin_tiempos(Prueba p) {
    p.inicio = p.segundos = 0;
    p.terminada = p.terminada ? 1 : 0;
    if (p.anterior) p.anterior->terminada = p.anterior->terminada ? 1 : 0;
    for (auto& c : p.celdas) c.us = 0;
    for (auto& z : p.lentos) z.ms = 0;
    for (auto& z : p.ilegibles) z.ms = 0;
    return p;
  }
};

TEST_F(Comandos, RefusalsComeInOrderAndChangeNothing) {
  auto ssd = lista[0];
  ssd.numero = 2;
  ssd.medio = "SSD";
  auto sin_medio = ssd;
  sin_medio.numero = 3;
  sin_medio.medio = "";
  auto hdd_minusculas = ssd;
  hdd_minusculas.numero = 4;
  hdd_minusculas.medio = "hdd";
  auto sin_tam = lista[0];
  sin_tam.numero = 5;  // no drive answers its geometry
  sin_tam.tamano = 0;
  lista.insert(lista.end(), {ssd, sin_medio, hdd_minusculas, sin_tam});
  const std::string hdd = "La prueba de superficie es sólo para discos mecánicos (HDD). En un SSD no hace falta.";
  struct Caso {
    std::uint32_t numero;
    std::string error;
  } casos[] = {{9, "Ese disco ya no está."},
               {2, hdd},
               {3, hdd},
               {4, hdd},
               {5, "No se sabe el tamaño de este disco: no se puede probar."}};
  for (const auto& c : casos) {
    auto r = superficie_iniciar(in, c.numero, false);
    EXPECT_EQ(r.error, c.error) << c.numero;
    EXPECT_FALSE(r.vista);
    EXPECT_TRUE(lib::running_operations().empty());
    EXPECT_FALSE(surface_test_running().load());
  }
  {
    ::prueba::poner_variable("QUORVANE_ELEVADO", "0");
    auto otra = lib::begin_exclusive_operation("Borrado seguro de un disco");
    ASSERT_TRUE(otra);
    ::prueba::poner_variable("QUORVANE_ELEVADO", "1");
    EXPECT_EQ(superficie_iniciar(in, 1, false).error,
              "Espera a que termine lo que se está haciendo (\"Borrado seguro de un disco\").");
    EXPECT_EQ(lib::running_operations(), std::vector<std::string>{"Borrado seguro de un disco"});
  }
  EXPECT_FALSE(std::filesystem::exists(u.h("datos/superficie")));
  EXPECT_FALSE(superficie_estado(in, 1));
  EXPECT_FALSE(superficie_estado(in, 9));
}

TEST_F(Comandos, AFullRunFinishesWithTheUnreadableZonesAndTheTailAndDoesNotLoopOnResume) {
  prueba::Fallos f;
  f.rangos = {{5 * B + 4096, 5 * B + 8192, win::kErrorCrc}};
  f.instalar();
  // The inventory's size 0 gives way to the geometry's.
  lista[0].tamano = 0;
  auto r = superficie_iniciar(in, 1, false);
  ASSERT_EQ(r.error, "");
  ASSERT_TRUE(r.vista);
  EXPECT_NE(r.vista->terminada, 0u);
  // The 100-byte tail is no whole sector: never read, the test still ends.
  EXPECT_EQ(r.vista->mapa, "vvvvvrvvvvvv.");
  EXPECT_EQ(r.vista->leidos, TAM);
  EXPECT_EQ(r.vista->ilegibles, (std::vector<Zona>{{5 * B, B, r.vista->ilegibles[0].ms}}));
  EXPECT_EQ(r.vista->sectores_ilegibles, 524'288u / 512);
  EXPECT_EQ(r.vista->estado, "falla");
  EXPECT_FALSE(r.vista->en_curso);
  // The first live view goes out at once, without a speed; the last one is the final view.
  ASSERT_GE(vistas.size(), 2u);
  EXPECT_TRUE(vistas.front().en_curso);
  EXPECT_EQ(vistas.front().mb_s, 0);
  EXPECT_EQ(vistas.back(), *r.vista);
  EXPECT_TRUE(lib::running_operations().empty());
  auto g = guardada();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->siguiente, 13u);
  auto e = superficie_estado(in, 1);  // from the file now
  ASSERT_TRUE(e);
  EXPECT_EQ(serialize_surface_view(*e), serialize_surface_view(*r.vista));
  esperar_lector();
  // A start again (continue asked) makes a new test whose outcome remembers this one.
  auto otra = superficie_iniciar(in, 1, false);
  ASSERT_EQ(otra.error, "");
  EXPECT_EQ(otra.vista->anterior, (Anterior{r.vista->terminada, 0, 1}));
  EXPECT_EQ(otra.vista->mapa, "vvvvvrvvvvvv.");
}

TEST_F(Comandos, PauseKillAndContinueEqualsAnUninterruptedRun) {
  prueba::Fallos f;
  f.rangos = {{2 * B, 2 * B + 1, win::kErrorCrc}, {9 * B, 9 * B + 1, win::kErrorCrc}};
  Compuerta compuerta;
  std::atomic<bool> retener{true};
  f.demora = [&](std::uint64_t pos, std::size_t tam, int) -> std::chrono::nanoseconds {
    // Pause once the run has shown six blocks read, and hold the reader inside
    // that read: once the run stops, a reader let go past it would stop before
    // the next block, sooner or later by the machine's load.
    if (tam == B && retener.load() && pos == 6 * B) {
      al_paso_del_lector(pos);
      superficie_pausar();
      compuerta.esperar();
    }
    return 0ms;
  };
  f.instalar();
  al_emitir = [&](const SurfaceView& v) {
    if (v.en_curso && v.leidos >= 6 * B) {
      // The live view of the running test.
      auto e = superficie_estado(in, 1);
      ASSERT_TRUE(e);
      EXPECT_TRUE(e->en_curso);
    }
  };
  auto r = superficie_iniciar(in, 1, false);
  al_emitir = nullptr;
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.vista->terminada, 0u);
  EXPECT_EQ(r.vista->estado, "falla");  // an unreadable zone already
  EXPECT_GE(r.vista->leidos, 6 * B);
  // The reader is held inside block 6: a start now is refused and lists nothing.
  const bool retenido = compuerta.hasta_que_espere();
  if (!retenido) compuerta.abrir();
  ASSERT_TRUE(retenido) << "the reader never came to block 6";
  EXPECT_EQ(superficie_iniciar(in, 1, false).error,
            "La prueba anterior todavía se está deteniendo: espera unos segundos y vuelve a probar.");
  EXPECT_TRUE(lib::running_operations().empty());
  retener = false;
  compuerta.abrir();
  esperar_lector();
  // "Kill the program": nothing survives but the file; continue from it.
  latest_surface_view().set(std::nullopt);
  auto medio = guardada();
  ASSERT_TRUE(medio);
  EXPECT_EQ(medio->siguiente * B, r.vista->leidos);
  auto fin = superficie_iniciar(in, 1, false);
  ASSERT_EQ(fin.error, "");
  ASSERT_NE(fin.vista->terminada, 0u);
  auto continuada = *guardada();
  esperar_lector();

  // The same disk read in one go.
  std::filesystem::remove_all(u.h("datos/superficie"));
  auto entera = superficie_iniciar(in, 1, true);
  ASSERT_EQ(entera.error, "");
  EXPECT_EQ(serialize_surface_state(sin_tiempos(continuada)), serialize_surface_state(sin_tiempos(*guardada())));
  EXPECT_EQ(continuada.ilegibles,
            (std::vector<Zona>{{2 * B, B, continuada.ilegibles[0].ms}, {9 * B, B, continuada.ilegibles[1].ms}}));
}

TEST_F(Comandos, StartingAgainKeepsTheLastFinishedOutcomeAcrossAbandonedRestarts) {
  prueba::Fallos f;
  f.instalar();
  SurfaceAnswer primera;
  {
    prueba::RelojQuieto reloj;  // block 3 takes 1.5 s on the test clock, the rest 10 ms
    f.reloj = &reloj;
    f.demora = [](std::uint64_t pos, std::size_t, int) -> std::chrono::nanoseconds {
      return pos == 3 * B ? 1500ms : 10ms;
    };
    primera = superficie_iniciar(in, 1, false);
    esperar_lector();
    f.demora = nullptr;
    f.reloj = nullptr;
  }
  ASSERT_EQ(primera.error, "");
  ASSERT_EQ(primera.vista->zonas_lentas, 1u);
  f.demora = [&](std::uint64_t pos, std::size_t tam, int) -> std::chrono::nanoseconds {
    if (tam == B && pos == 2 * B) {
      al_paso_del_lector(pos);
      superficie_pausar();
    }
    return 0ms;
  };
  f.instalar();
  for (int vez = 0; vez < 2; ++vez) {
    mostrado = 0;
    auto r = superficie_iniciar(in, 1, true);
    ASSERT_EQ(r.error, "") << vez;
    EXPECT_EQ(r.vista->terminada, 0u);
    EXPECT_GE(r.vista->leidos, 2 * B);
    EXPECT_EQ(r.vista->anterior, (Anterior{primera.vista->terminada, 1, 0})) << vez;
    esperar_lector();
  }
  EXPECT_EQ(guardada()->anterior, (Anterior{primera.vista->terminada, 1, 0}));
}

// ---- Through the elevated copy ----

TEST_F(Comandos, ThePipeCopyGivesTheSameRecordAsTheInProcessReader) {
  auto dentro = superficie_iniciar(in, 1, false);
  ASSERT_EQ(dentro.error, "");
  auto a = *guardada();
  esperar_lector();
  std::filesystem::remove_all(u.h("datos/superficie"));
  ::prueba::poner_variable("QUORVANE_ELEVADO", "0");
  auto fuera = superficie_iniciar(in, 1, false);
  ASSERT_EQ(fuera.error, "");
  EXPECT_EQ(serialize_surface_state(sin_tiempos(*guardada())), serialize_surface_state(sin_tiempos(a)));
  EXPECT_EQ(fuera.vista->mapa, std::string(12, 'v') + ".");
}

TEST_F(Comandos, RefusedConsentOrACopyThatStopsHalfwayEndsTheRun) {
  ::prueba::poner_variable("QUORVANE_ELEVADO", "0");
  // A half-done saved test that a refused start must leave as it was.
  auto p = new_surface_record(lista[0], std::nullopt);
  p.siguiente = 2;
  p.celdas[0] = p.celdas[1] = {1, B, 1000};
  ASSERT_EQ(save_surface_state(in.carpeta_datos, p), win::kErrorSuccess);
  const std::string antes = u.leer("datos/superficie/WD-ABC123.json");
  ::prueba::poner_variable("QUORVANE_CONSENTIMIENTO", "rechazar");
  for (bool de_nuevo : {false, true}) {
    auto r = superficie_iniciar(in, 1, de_nuevo);
    EXPECT_EQ(r.error, "No se dio el permiso de administrador: la prueba no empezó.");
    EXPECT_EQ(u.leer("datos/superficie/WD-ABC123.json"), antes);
    EXPECT_TRUE(lib::running_operations().empty());
    esperar_lector();
  }
  ::prueba::quitar_variable("QUORVANE_CONSENTIMIENTO");
  ::prueba::poner_variable("QUORVANE_PRUEBA_AYUDANTE", "medio");
  auto r = superficie_iniciar(in, 1, false);
  EXPECT_EQ(r.error, "La lectura se cortó antes de terminar. Lo leído quedó guardado: puedes seguir desde ahí.");
  EXPECT_EQ(u.leer("datos/superficie/WD-ABC123.json"), antes);  // nothing read in this run
}

}  // namespace
