// The first eight conditions: test result, errors, stalls, competing I/O,
// programs, processor. Expected states and texts are the documented boundaries.
#include <gtest/gtest.h>

#include "diagnostico/entradas.h"

namespace {

using namespace prueba_diag;
using salud::StorageEvent;
using K = salud::StorageEventKind;

// The worse of the two percentages decides: ok needs at least 70 sequential and 50 in 4K, and
// falla starts below 35 or below 25. So 35/25 is still atencion, while 35/24 fails on 4K alone.
TEST(Resultado, LimitesDeSecuencialY4K) {
  struct Caso {
    std::uint32_t s, k;
    const char* estado;
  } casos[] = {{70, 50, "ok"},    {69, 80, "atencion"}, {34, 80, "falla"},
               {35, 24, "falla"}, {35, 25, "atencion"}, {100, 49, "atencion"}};
  for (const auto& c : casos) {
    auto in = base();
    in.speed_test = prueba(c.s, c.k);
    EXPECT_EQ(estado(diagnose_speed_test(in), "resultado"), c.estado) << c.s << "/" << c.k;
  }
  // Without a speed test the condition is left out altogether, which estado() reports as
  // "(ninguna)" rather than as ok.
  EXPECT_EQ(estado(diagnose_speed_test(base()), "resultado"), "(ninguna)");
}

TEST(Resultado, EscrituraSsdBajisimaSoloPorDebajoDelDiezPorCiento) {
  // The leading space belongs to the expected text, because the sentence is appended to an
  // explanation that already ends in a full stop.
  const std::string frase = " La escritura es bajísima incluso para un disco económico.";
  // The typical figure here is 5,000 MB/s, so a tenth is 500: exactly 500 adds nothing and 499
  // adds the sentence. A hard disk does not get it even at 10 MB/s.
  struct Caso {
    const char* medio;
    double escritura;
    bool frase;
  } casos[] = {{"SSD", 500, false}, {"SSD", 499, true}, {"HDD", 10, false}};
  for (const auto& c : casos) {
    auto in = base();
    in.link_before.medium = c.medio;
    in.speed_test = prueba(100, 100);
    // Only the absolute write figure changes; the percentages stay at 100, so the sentence has to
    // come from the MB/s value.
    in.speed_test->escritura_secuencial = c.escritura;
    const auto d = diagnose_speed_test(in);
    const auto r = condicion(d, "resultado");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->explicacion.ends_with(frase), c.frase) << c.medio << " " << c.escritura;
    // A very low write speed is mentioned in the explanation only and must not become the probable
    // cause.
    EXPECT_EQ(d.causa_probable.find("escribe a") != std::string::npos, false);
  }
  // Whole texts in both languages: Spanish groups thousands with a dot and puts a space before the
  // percent sign, English uses a comma and no space.
  auto in = base();
  in.speed_test = prueba(100, 100);
  in.speed_test->escritura_secuencial = 499;
  in.speed_test->lectura_secuencial = 5000;
  const auto r = condicion(diagnose_speed_test(in), "resultado");
  EXPECT_EQ(r->valor, "Lectura 5.000 MB/s (100 % de lo típico), escritura 499 MB/s, 4K 60 MB/s (100 %)");
  EXPECT_EQ(r->valor_en, "Read 5,000 MB/s (100% of typical), write 499 MB/s, 4K 60 MB/s (100%)");
  EXPECT_EQ(r->explicacion,
            "Un SSD NVMe PCIe 4.0 sano lee unos 5.000 MB/s seguidos y 60 MB/s en bloques pequeños de a uno. La "
            "escritura es bajísima incluso para un disco económico.");
}

// The defaults describe a reset of disk 1, the disk under diagnosis; another disk number makes an
// event that must be ignored.
StorageEvent evento(std::int64_t segundos, std::string origen = "stornvme", std::uint32_t id = 129,
                    std::optional<std::uint32_t> disco = 1) {
  StorageEvent e;
  e.segundos = segundos;
  e.origen = std::move(origen);
  e.id = id;
  e.disco = disco;
  return e;
}

// The two lists run in parallel: entry i of event_kinds classifies entry i of storage_events, so
// both must grow together. storage_events is dereferenced unchecked and must hold a list, so do
// not call this after resetting it.
void agregar(DiagnosisInputs& in, StorageEvent e, K k) {
  in.storage_events->push_back(std::move(e));
  in.event_kinds.push_back(k);
}

// The margin is inclusive on both sides. With the test running from 1000 to 1100, events at 995
// and 1105 count, while those at 994 and 1106 do not.
TEST(ErroresDurante, VentanaDeCincoSegundosAlrededorDeLaPrueba) {
  struct Caso {
    std::int64_t desplazamiento;  // from the start (negative) or the end
    bool al_final;
    const char* estado;
  } casos[] = {{-5, false, "falla"}, {-6, false, "ok"}, {5, true, "falla"}, {6, true, "ok"}};
  for (const auto& c : casos) {
    auto in = base();
    in.speed_test = prueba(100, 100);
    in.test_window = std::make_pair(std::int64_t(1000), std::int64_t(1100));
    agregar(in, evento((c.al_final ? 1100 : 1000) + c.desplazamiento), K::reset);
    EXPECT_EQ(estado(diagnose_speed_test(in), "errores_durante"), c.estado) << c.desplazamiento;
  }
}

TEST(ErroresDurante, TextosDeReiniciosYReintentos) {
  auto in = base();
  in.speed_test = prueba(100, 100);
  in.test_window = std::make_pair(std::int64_t(1000), std::int64_t(1100));
  // Two resets and one retry of this disk fall inside the window. The resets take over the text,
  // so the value says 2 and the retry is not added to it.
  agregar(in, evento(1010), K::reset);
  agregar(in, evento(1020), K::reset);
  agregar(in, evento(1030, "disk", 153), K::retry);
  agregar(in, evento(1030, "disk", 7, 2), K::bad_sector);  // another disk: not counted
  const auto c = condicion(diagnose_speed_test(in), "errores_durante");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->valor, "2 reinicios del disco (stornvme 129)");
  EXPECT_EQ(c->valor_en, "2 drive resets (stornvme 129)");

  // With no resets, the lone retry gives only atencion and a generic count of warnings. There is
  // no speed_test here, so the window alone is enough for the condition to be judged.
  auto solo = base();
  solo.test_window = std::make_pair(std::int64_t(1000), std::int64_t(1100));
  agregar(solo, evento(1030, "disk", 153), K::retry);
  const auto d = diagnose_speed_test(solo);
  EXPECT_EQ(estado(d, "errores_durante"), "atencion");
  EXPECT_EQ(condicion(d, "errores_durante")->valor, "1 avisos");
  // Events unreadable: not judged.
  solo.storage_events.reset();
  EXPECT_EQ(estado(diagnose_speed_test(solo), "errores_durante"), "(ninguna)");
}

// Resets are counted over two spans: three within 24 hours or twenty within 30 days fail, and
// fewer only warn. Among the other kinds, a single bad sector fails, a removal warns, and a lone
// retry or file system event leaves the state ok.
TEST(ErroresRecientes, UmbralesDe24HorasY30Dias) {
  const std::int64_t ahora = 1'800'000'000;
  struct Caso {
    const char* nombre;
    int reinicios_hoy, reinicios_mes;
    K otro;
    int otros;
    const char* estado;
  } casos[] = {
      {"dos hoy", 2, 0, K::other, 0, "atencion"},       {"tres hoy", 3, 0, K::other, 0, "falla"},
      {"19 en el mes", 0, 19, K::other, 0, "atencion"}, {"20 en el mes", 0, 20, K::other, 0, "falla"},
      {"un reintento", 0, 0, K::retry, 1, "ok"},        {"sistema de archivos", 0, 0, K::file_system, 1, "ok"},
      {"un sector", 0, 0, K::bad_sector, 1, "falla"},   {"una desconexion", 0, 0, K::removal, 1, "atencion"},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.now = std::uint64_t(ahora);
    for (int i = 0; i < c.reinicios_hoy; ++i) agregar(in, evento(ahora - 100 * i), K::reset);
    // These start two days back and go one hour further each time, so the twentieth is 241,200 s
    // old: outside the 24 hours and well inside the 30 days.
    for (int i = 0; i < c.reinicios_mes; ++i) agregar(in, evento(ahora - 2 * 86'400 - 3600 * i), K::reset);
    // The origin and id are the same for each kind, so the differing states come from the kind
    // stored beside the event.
    for (int i = 0; i < c.otros; ++i) agregar(in, evento(ahora - 10, "disk", 1), c.otro);
    EXPECT_EQ(estado(diagnose_speed_test(in), "errores_recientes"), c.estado) << c.nombre;
  }
}

TEST(ErroresRecientes, TextosYRegistroIlegible) {
  const std::int64_t ahora = 1'800'000'000;
  auto in = base();
  in.now = ahora;
  // Two resets and three controller events, all days old: the 24 hour part must say none, while
  // the 30 day part counts 5 warnings, 2 of them resets.
  agregar(in, evento(ahora - 3 * 86'400), K::reset);
  agregar(in, evento(ahora - 3 * 86'400), K::reset);
  for (int i = 0; i < 3; ++i) agregar(in, evento(ahora - 4 * 86'400, "disk", 11), K::controller);
  const auto c = condicion(diagnose_speed_test(in), "errores_recientes");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->valor, "Últimas 24 h: ninguno · 30 días: 5 avisos (2 reinicios)");
  EXPECT_EQ(c->valor_en, "Last 24 h: none · 30 days: 5 warnings (2 resets)");
  EXPECT_TRUE(
      c->explicacion.starts_with("Windows tuvo que reiniciar este disco 2 veces en 30 días porque dejó de "
                                 "responder (stornvme 129)."));

  // The copy is taken while the log is still present. Without a disk number none of its events are
  // attributed to this disk.
  auto sin_disco = in;
  sin_disco.disk_number.reset();
  const auto s = condicion(diagnose_speed_test(sin_disco), "errores_recientes");
  EXPECT_EQ(s->estado, "ok");
  EXPECT_EQ(s->explicacion, "Windows no anotó errores de este disco en los últimos 30 días.");

  // An unreadable log is not the same as an empty one: it yields info with its own text, never ok.
  in.storage_events.reset();
  const auto i = condicion(diagnose_speed_test(in), "errores_recientes");
  EXPECT_EQ(i->estado, "info");
  EXPECT_EQ(i->valor, "No se pudo leer");
  EXPECT_EQ(i->explicacion, "No se pudo consultar el registro \"Sistema\" de Windows.");
  EXPECT_EQ(i->explicacion_en, "The Windows \"System\" log could not be queried.");
}

// Write-phase samples every 0.1 s; `parado[i]` leaves the bytes of sample i
// equal to the previous one.
DiagnosisInputs con_pausas(const std::vector<double>& tiempos, const std::vector<bool>& movio,
                           std::uint8_t primera_fase = 2) {
  auto in = base();
  std::uint64_t bytes = 0;
  for (std::size_t i = 0; i < tiempos.size(); ++i) {
    // movio[i] describes the interval that ends at sample i: true adds 1 MB, false leaves the
    // counter flat. movio[0] has no earlier sample and is ignored. Both vectors need the same
    // length.
    if (i > 0 && movio[i]) bytes += 1'000'000;
    // Only the first sample can be in another phase; the later ones are all in phase 2.
    auto s = snap(tiempos[i], i == 0 ? primera_fase : 2);
    in.samples.push_back(con_disco(s, bytes, 0));
  }
  return in;
}

// A single run of 3.0 s fails, and so does a total of 5.0 s made of two runs of 2.5 s split by
// half a second of movement. A 0.04 s pause is dropped, as it would read 0,0 with one decimal.
TEST(Trabas, RachasYTotales) {
  struct Caso {
    const char* nombre;
    std::vector<double> t;
    std::vector<bool> movio;
    const char* estado;
    const char* valor;
  } casos[] = {
      {"2,9 s", {0, 2.9}, {true, false}, "atencion", "2,9 s sin mover datos (la más larga: 2,9 s)"},
      {"3,0 s", {0, 3.0}, {true, false}, "falla", "3,0 s sin mover datos (la más larga: 3,0 s)"},
      {"dos de 2,5",
       {0, 2.5, 3.0, 5.5},
       {true, false, true, false},
       "falla",
       "5,0 s sin mover datos (la más larga: 2,5 s)"},
      {"sin pausas", {0, 0.5, 1.0}, {true, true, true}, "ok", "Ninguna"},
      {"0,04 s", {0, 0.04, 0.5}, {true, false, true}, "ok", "Ninguna"},
  };
  for (const auto& c : casos) {
    const auto d = diagnose_speed_test(con_pausas(c.t, c.movio));
    const auto x = condicion(d, "trabas");
    ASSERT_TRUE(x) << c.nombre;
    EXPECT_EQ(x->estado, c.estado) << c.nombre;
    EXPECT_EQ(x->valor, c.valor) << c.nombre;
  }
}

TEST(Trabas, UnParQueCruzaDesdeAntesCortaLaRacha) {
  // antes(0) -> escritura(2.0) does not count; only 2.0 -> 3.0 does: 1 s.
  auto in = con_pausas({0, 2.0, 3.0}, {true, false, false}, 0);
  const auto x = condicion(diagnose_speed_test(in), "trabas");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->valor, "1,0 s sin mover datos (la más larga: 1,0 s)");
  // No test phase at all: not judged.
  auto quieto = base();
  quieto.samples = {snap(0, 0), snap(1, 0)};
  EXPECT_EQ(estado(diagnose_speed_test(quieto), "trabas"), "(ninguna)");
  // Test phases but no way to tell the bytes: not judged.
  auto sin_bytes = base();
  sin_bytes.process_id = 0;
  sin_bytes.samples = {snap(0, 2), snap(5, 2)};
  EXPECT_EQ(estado(diagnose_speed_test(sin_bytes), "trabas"), "(ninguna)");
}

// Before window over one second with the given figures.
DiagnosisInputs ocupado_antes(double B, double T, double Q, double L, const char* medio = "SSD") {
  auto in = base();
  in.link_before.medium = medio;
  auto s0 = snap(0, 0);
  con_disco(s0, 0, 0);
  auto s1 = snap(1, 0);
  // Times are in units of 100 ns, so one second is 1e7. An average queue of Q piles up Q seconds
  // of request time per second.
  const double tiempo = Q * 1e7;
  // For B = 90 the idle time is 1e6 units, a tenth of the second. For Q = 0.48 and L = 12, 4.8e6
  // units over 1.2e5 per request give 40 requests. L = 0 means no requests, hence no latency.
  // Adding 0.5 rounds to nearest, since the cast truncates.
  con_disco(s1, std::uint64_t(T * 1e6 + 0.5), 0, std::uint64_t((100 - B) * 1e5 + 0.5), std::uint64_t(tiempo + 0.5),
            L > 0 ? std::uint32_t(tiempo / (L * 1e4) + 0.5) : 0);
  in.samples = {s0, s1};
  return in;
}

// Falla needs both 90 % activity and 50 MB/s: 95 % with 49.9 only warns. A queue of 2.0 warns by
// itself. The slow answer depends on the medium: 12 ms is slow for an SSD but not for an HDD,
// which is slow at 50 ms.
TEST(DiscoOcupado, Limites) {
  struct Caso {
    double B, T, Q, L;
    const char* medio;
    const char* estado;
    bool lento;
  } casos[] = {
      {90, 50, 0.5, 0, "SSD", "falla", false},   {95, 49.9, 0.5, 0, "SSD", "atencion", false},
      {40, 1, 2.0, 0, "SSD", "atencion", false}, {40, 1, 1.9, 0, "SSD", "ok", false},
      {35, 5, 0.48, 12, "SSD", "ok", true},      {35, 5, 0.48, 12, "HDD", "ok", false},
      {35, 5, 0.5, 50, "HDD", "ok", true},
  };
  for (const auto& c : casos) {
    const auto d = diagnose_speed_test(ocupado_antes(c.B, c.T, c.Q, c.L, c.medio));
    const auto x = condicion(d, "disco_ocupado");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->estado, c.estado) << c.B << " " << c.T << " " << c.medio;
    EXPECT_EQ(x->explicacion.find("Pero movía muy poco") != std::string::npos, c.lento) << c.L << c.medio;
    // Slow answers are the drive's own: never a disturbance.
    EXPECT_EQ(d.condiciones_ok, std::string(c.estado) == "ok" || c.lento);
  }
  // The queue of 0.48 is shown rounded as 0,5. Although nothing was measured, the latency alone is
  // enough to name a probable cause.
  const auto d = diagnose_speed_test(ocupado_antes(35, 5, 0.48, 12));
  EXPECT_EQ(condicion(d, "disco_ocupado")->valor, "Activo 35 %, 5,0 MB/s, cola 0,5, 12,0 ms por pedido");
  EXPECT_EQ(condicion(d, "disco_ocupado")->valor_en, "Active 35%, 5.0 MB/s, queue 0.5, 12.0 ms per request");
  EXPECT_EQ(d.causa_probable,
            "Aun sin medir hay señales de problemas en el disco: responde lento aun casi sin carga "
            "(12,0 ms por pedido).");
}

// What counts is the others' rate relative to the test's own: 20 over 80 is 0.25 and fails, 20
// over 81 only warns; 5 over 100 is 0.05 and warns, 5 over 101 passes. The ratio is not enough by
// itself, since 4.9 MB/s beside an idle test is still ok.
TEST(OtrosEnDisco, ElPisoDe0Coma1ParaLaPruebaQuietaYLosLimites) {
  struct Caso {
    double otros, propio;
    const char* estado;
  } casos[] = {{20, 0, "falla"},     {20, 80, "falla"}, {20, 81, "atencion"},
               {5, 100, "atencion"}, {4.9, 0, "ok"},    {5, 101, "ok"}};
  for (const auto& c : casos) {
    auto in = base();
    auto s0 = snap(0, 0);
    con_disco(s0, 0, 0);
    con_proceso(s0, 4242, "quorvane.exe", 0);
    auto s1 = snap(1, 2);
    // The disk counter carries both rates and the process counter only the test's own, so the
    // others' share is the difference between them.
    con_disco(s1, std::uint64_t((c.otros + c.propio) * 1e6 + 0.5), 0);
    con_proceso(s1, 4242, "quorvane.exe", std::uint64_t(c.propio * 1e6 + 0.5));
    in.samples = {s0, s1};
    EXPECT_EQ(estado(diagnose_speed_test(in), "otros_en_disco"), c.estado) << c.otros << " " << c.propio;
  }
}

// Each tuple is a program, its MB/s and its processor percentage. A browser at 4.9 MB/s is merely
// info until the total reaches 20 (4.9 + 15.1) or it reaches 5 itself. An unrecognised program at
// 2 MB/s is not reported as heavy.
TEST(Programas, PesadosYSuma) {
  struct Caso {
    const char* nombre;
    std::vector<std::tuple<std::string, double, double>> p;
    const char* estado;
  } casos[] = {
      {"navegador 4,9 y total 19", {{"chrome.exe", 4.9, 0}, {"otro.exe", 14.1, 0}}, "info"},
      {"navegador 4,9 y total 20", {{"chrome.exe", 4.9, 0}, {"otro.exe", 15.1, 0}}, "atencion"},
      {"navegador a 5", {{"chrome.exe", 5, 0}}, "atencion"},
      {"otro programa a 30", {{"herramienta.exe", 30, 0}}, "atencion"},
      {"navegador con procesador", {{"firefox.exe", 0.1, 10}}, "info"},
      {"nada pesado", {{"herramienta.exe", 2, 0}}, "ok"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(estado(diagnose_speed_test(con_programas(c.p)), "programas"), c.estado) << c.nombre;

  const auto d = diagnose_speed_test(con_programas({{"chrome.exe", 4.9, 0}, {"steam.exe", 2, 0}}));
  const auto x = condicion(d, "programas");
  EXPECT_EQ(x->explicacion, "Trabajaban antes de medir: Chrome (navegador) y Steam (tienda de juegos).");
  EXPECT_EQ(x->explicacion_en, "Working before measuring: Chrome (Web browser) and Steam (Game launcher).");
  EXPECT_EQ(x->valor, "Chrome 4,9 MB/s, Steam 2,0 MB/s");
}

TEST(Procesador, AntesYDurante) {
  struct Caso {
    std::optional<double> antes, durante;
    const char* estado;
    const char* valor;
  } casos[] = {{85, std::nullopt, "atencion", "antes 85 %"}, {84, std::nullopt, "ok", "antes 84 %"},
               {std::nullopt, 89.9, "ok", "durante 90 %"},   {std::nullopt, 90, "atencion", "durante 90 %"},
               {40, std::nullopt, "ok", "antes 40 %"},       {12, 95, "atencion", "antes 12 %, durante 95 %"}};
  for (const auto& c : casos) {
    auto in = base();
    auto s0 = snap(0, 0);
    con_cpu(s0, 0, 0, 0);
    in.samples = {s0};
    double t = 0;
    if (c.antes) {
      // Kernel time includes idle time, so with 1e7 units of kernel time, 85 % load means 1.5e6
      // idle.
      auto s = snap(t += 1, 0);
      in.samples.push_back(con_cpu(s, std::uint64_t((100 - *c.antes) * 1e5 + 0.5), 10'000'000, 0));
    }
    if (c.durante) {
      // Counters are cumulative, so the next sample continues from the last one. u points into
      // samples and may dangle once push_back grows the vector; it is read only while the argument
      // is being built, before that happens.
      const auto& u = in.samples.back();
      auto s = snap(t += 1, 2);
      in.samples.push_back(
          con_cpu(s, u.cpu_ocioso + std::uint64_t((100 - *c.durante) * 1e5 + 0.5), u.cpu_nucleo + 10'000'000, 0));
    }
    const auto x = condicion(diagnose_speed_test(in), "cpu");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->estado, c.estado) << c.valor;
    EXPECT_EQ(x->valor, c.valor);
  }
}

}  // namespace
