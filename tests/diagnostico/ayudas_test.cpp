// The helpers the engine is built from: activity figures, program names and
// groups, number and sentence texts, advice entries, and the JSON form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diagnostico/entradas.h"

namespace {

using namespace prueba_diag;

// Below 10 the rate keeps one decimal and from 10 on it is a whole number with thousands
// separators. The choice is made on the unrounded value, so 9.96 reads 10,0 while 10 reads 10.
// Halves round up: 1234.5 gives 1.235, where rounding to even would give 1.234. A negative rate
// and NaN read as 0, and 1e30 stops at the largest 64-bit unsigned value.
TEST(Textos, MbPorSegundo) {
  struct Caso {
    double v;
    const char* es;
    const char* en;
  } casos[] = {{0.049, "0 MB/s", "0 MB/s"},
               {0.05, "0,1 MB/s", "0.1 MB/s"},
               {3.44, "3,4 MB/s", "3.4 MB/s"},
               {9.96, "10,0 MB/s", "10.0 MB/s"},
               {10, "10 MB/s", "10 MB/s"},
               {1234.5, "1.235 MB/s", "1,235 MB/s"},
               {-3, "0 MB/s", "0 MB/s"},
               {std::nan(""), "0 MB/s", "0 MB/s"},
               {1e30, "18.446.744.073.709.551.615 MB/s", "18,446,744,073,709,551,615 MB/s"}};
  for (const auto& c : casos) {
    EXPECT_EQ(format_mb_per_s(c.v, true), c.es) << c.v;
    EXPECT_EQ(format_mb_per_s(c.v, false), c.en) << c.v;
  }
}

TEST(Textos, PiezasDeFrases) {
  // The first count includes the second: 3 with 0 resets shows both numbers, but when they are
  // equal, as with 1 and 1, the text names just the resets.
  EXPECT_EQ(storage_event_count_text(3, 0, true), "3 avisos (0 reinicios)");
  EXPECT_EQ(storage_event_count_text(3, 0, false), "3 warnings (0 resets)");
  EXPECT_EQ(storage_event_count_text(1, 1, true), "1 reinicios");
  EXPECT_EQ(storage_event_count_text(1234, 1234, false), "1,234 resets");
  EXPECT_EQ(storage_event_count_text(0, 0, false), "none");
  // A missing side drops out with its label. Figures round to whole percents, 12.4 to 12 and 97.6
  // to 98, and a negative one is raised to 0.
  EXPECT_EQ(before_during_percent_text(std::nullopt, 40, true), "durante 40 %");
  EXPECT_EQ(before_during_percent_text(12.4, 97.6, true), "antes 12 %, durante 98 %");
  EXPECT_EQ(before_during_percent_text(12.4, 97.6, false), "before 12%, during 98%");
  EXPECT_EQ(before_during_percent_text(-3, std::nullopt, false), "before 0%");
  EXPECT_EQ(before_during_percent_text(std::nullopt, std::nullopt, true), "");
  EXPECT_EQ(half_speed_change_text(std::make_pair(900.0, 300.0), std::make_pair(3.44, 3.0), true),
            "escritura: 900 MB/s → 300 MB/s; lectura: 3,4 MB/s → 3,0 MB/s");
  EXPECT_EQ(half_speed_change_text(std::nullopt, std::make_pair(10.0, 10.0), false), "read: 10 MB/s → 10 MB/s");
  EXPECT_EQ(half_speed_change_text(std::nullopt, std::nullopt, false), "");
  EXPECT_EQ(format_percent(85, true), "85 %");
  EXPECT_EQ(format_percent(85, false), "85%");
}

TEST(Textos, EstadoDeEnergia) {
  using P = std::pair<std::string, std::string>;
  // The third argument says whether the power status is known. While it is false, the plugged-in
  // flag that follows the percentage is ignored and nothing is written.
  EXPECT_EQ(power_state_text(std::nullopt, std::nullopt, false, 255, true, true), "");
  EXPECT_EQ(power_state_text(std::nullopt, std::nullopt, true, 255, true, false), "plugged in");
  EXPECT_EQ(power_state_text(P{"Equilibrado", "Balanced"}, P{"Mejor rendimiento", "Better performance"}, true, 85,
                             false, true),
            "Plan Equilibrado · modo Mejor rendimiento · con batería (85 %)");
  // A charge of 100 is still shown, whereas 101 below and 255 above are out of range and lose the
  // brackets.
  EXPECT_EQ(power_state_text(P{"Equilibrado", "Balanced"}, std::nullopt, true, 100, true, false),
            "Balanced plan · plugged in (100%)");
  EXPECT_EQ(power_state_text(std::nullopt, std::nullopt, true, 101, false, true), "con batería");
}

// The first letter is a whole Unicode character, not a byte: é takes two bytes in UTF-8, and ß
// becomes two letters, so the result can have more letters than the input. Text that begins with a
// digit or a space comes back unchanged; the search does not move on to the first letter.
TEST(Textos, PrimeraLetraConMapeoUnicodeCompleto) {
  struct Caso {
    const char* texto;
    const char* mayuscula;
    const char* minuscula;
  } casos[] = {{"ßeta", "SSeta", "ßeta"},
               {"está funcionando", "Está funcionando", "está funcionando"},
               {"Éxito", "Éxito", "éxito"},
               {"3 discos", "3 discos", "3 discos"},
               {" espacio", " espacio", " espacio"},
               {"", "", ""},
               {"Navegador", "Navegador", "navegador"},
               {"ǆungla", "Ǆungla", "ǆungla"}};
  for (const auto& c : casos) {
    EXPECT_EQ(capitalize_first(c.texto), c.mayuscula) << c.texto;
    EXPECT_EQ(lowercase_first(c.texto), c.minuscula) << c.texto;
  }
  EXPECT_EQ(unicode_lower("MyTool"), "mytool");
  EXPECT_EQ(unicode_lower("ÅBC"), "åbc");
}

TEST(Textos, ListasYUniones) {
  // Repeats are judged in the language being written, not on the entry as a whole. The third entry
  // repeats a in Spanish but brings C in English; the fourth brings c but repeats A.
  const std::vector<Disturbance> d = {{"a", 1, "A"}, {"b", 2, "B"}, {"a", 1, "C"}, {"c", 1, "A"}};
  EXPECT_EQ(join_unique_texts(d, true), "a, b y c");
  EXPECT_EQ(join_unique_texts(d, false), "A, B and C");
  EXPECT_EQ(join_unique_texts({}, true), "");
  EXPECT_EQ(join_text_pairs({{"uno", "one"}, {"uno", "one"}}, false), "one and one");
  EXPECT_EQ(join_texts({"solo"}, "y"), "solo");
  std::vector<DiagnosisCondition> c = {
      make_condition("sistema", "atencion", "S", "S", "", "", "", ""),
      make_condition("espacio", "atencion", "Espacio libre", "Free space", "", "", "", ""),
      make_condition("tipo_disco", "atencion", "T", "T", "", "", "", ""),
      make_condition("resultado", "atencion", "R", "R", "", "", "", ""),
      make_condition("cpu", "ok", "Procesador", "Processor", "", "", "", ""),
      make_condition("memoria", "atencion", "Memoria RAM", "RAM", "", "", "", ""),
  };
  // Two filters apply. The processor entry goes because its state is ok; sistema, tipo_disco and
  // resultado go by their code although they ask for attention here. The two left keep their input
  // order.
  const auto t = attention_condition_titles(c);
  EXPECT_EQ(first_texts(t), (std::vector<std::string>{"Espacio libre", "Memoria RAM"}));
  EXPECT_EQ(second_texts(t), (std::vector<std::string>{"Free space", "RAM"}));
}

TEST(Consejos, FusionYOrdenEstable) {
  std::vector<DiagnosisRecommendation> l;
  // Entries merge on their code. The first text for x stays, while its priority falls to the
  // lowest number given: 2, then 1, and the later 3 changes nothing.
  add_recommendation(l, "x", 2, "primero", "first");
  add_recommendation(l, "y", 2, "y", "y");
  add_recommendation(l, "x", 1, "segundo", "second");
  add_recommendation(l, "z", 1, "z", "z");
  add_recommendation(l, "x", 3, "tercero", "third");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[0], (DiagnosisRecommendation{"x", 1, "primero", "first"}));
  // Lower numbers come first. x and z both end at 1, so their order has to come from insertion,
  // which a stable sort keeps.
  sort_recommendations(l);
  EXPECT_EQ(l[0].codigo, "x");
  EXPECT_EQ(l[1].codigo, "z");
  EXPECT_EQ(l[2].codigo, "y");
}

// ---- Activity figures -------------------------------------------------------

TEST(Actividad, ComparacionDeMuestras) {
  // The snapshots are 2 s apart, which is 2e7 in the 100 ns units of the disk's time counters.
  auto a = snap(10, 2);
  // The read count sits 16 below the 32-bit limit, so the second snapshot's 0x10 is 32 reads
  // later. The difference has to be taken in 32 bits to come out right.
  con_disco(a, 5'000'000, 1'000'000, 9'000'000, 1'000'000, 0xFFFF'FFF0u);
  a.tiempo_escritura = 1'000'000;
  a.escrituras = 10;
  // The figures are idle, kernel and user time, and kernel time already contains the idle part. Up
  // to the next snapshot idle grows by 1,000 and the others by 2,000 each, so 3,000 of 4,000 is
  // busy, or 75 %.
  con_cpu(a, 100, 1000, 1000);
  con_proceso(a, 0, "Idle", 0, 0, 500);
  con_proceso(a, 7, "app.exe", 1'000'000, 0, 0);
  con_proceso(a, 8, "viejo.exe", 0);
  con_proceso(a, 4242, "quorvane.exe", 0);
  auto b = snap(12, 2);
  con_disco(b, 25'000'000, 1'000'000, 14'000'000, 3'000'000, 0x0000'0010u);
  b.tiempo_escritura = 3'000'000;
  b.escrituras = 20;
  con_cpu(b, 100 + 1000, 1000 + 2000, 1000 + 2000);
  con_proceso(b, 0, "Idle", 0, 0, 9000);
  con_proceso(b, 7, "app.exe", 3'000'000, 0, 400);
  con_proceso(b, 8, "nuevo.exe", 9'000'000);  // the id was reused
  con_proceso(b, 4242, "quorvane.exe", 4'000'000);
  const auto d = compare_activity_samples(a, b, {4242});
  ASSERT_TRUE(d.disk_counters);
  EXPECT_DOUBLE_EQ(d.read_mb_s, 10.0);
  EXPECT_DOUBLE_EQ(d.write_mb_s, 0.0);
  EXPECT_DOUBLE_EQ(d.active_pct, 75.0);    // 5e6 idle of a 2e7 window
  EXPECT_DOUBLE_EQ(d.average_queue, 0.2);  // 4e6 busy / 2e7
  ASSERT_TRUE(d.latency_ms);               // 32 reads across the wrap + 10 writes
  EXPECT_DOUBLE_EQ(*d.latency_ms, 4e6 / 42 / 1e4);
  ASSERT_TRUE(d.cpu_busy_pct);
  EXPECT_DOUBLE_EQ(*d.cpu_busy_pct, 75.0);
  EXPECT_DOUBLE_EQ(d.own_mb_s, 2.0);
  // One of four processes is listed. Id 0 is the idle process, id 4242 is the test's own, and id 8
  // has another name now, so its earlier counters belong to a different program.
  ASSERT_EQ(d.processes.size(), 1u);
  EXPECT_EQ(d.processes[0].name, "app.exe");
  EXPECT_DOUBLE_EQ(d.processes[0].read_mb_s, 1.0);
  EXPECT_DOUBLE_EQ(d.processes[0].cpu_busy_pct, 10.0);
}

TEST(Actividad, EntradasMalas) {
  // Counters going backwards and equal timestamps.
  auto a = snap(5, 0);
  con_disco(a, 9'000'000, 9'000'000, 9'000'000, 9'000'000, 10);
  con_cpu(a, 900, 900, 900);
  con_proceso(a, 7, "app.exe", 9'000'000, 9'000'000, 9'000);
  auto b = snap(5, 0);
  con_disco(b, 1, 1, 1, 1, 10);
  con_cpu(b, 1, 1, 1);
  con_proceso(b, 7, "app.exe", 1, 1, 1);
  // Both snapshots have time 5 and the second has lower counters. A negative difference has to
  // count as zero; taken as unsigned it would become an enormous rate.
  const auto d = compare_activity_samples(a, b, {});
  EXPECT_EQ(d.read_mb_s, 0.0);
  EXPECT_EQ(d.write_mb_s, 0.0);
  EXPECT_EQ(d.active_pct, 100.0);
  // The operation count stays at 10, and a latency over zero operations has no value, so it is
  // absent rather than 0.
  EXPECT_FALSE(d.latency_ms);
  EXPECT_FALSE(d.cpu_busy_pct);
  EXPECT_TRUE(d.processes.empty());
  EXPECT_EQ(d.own_mb_s, 0.0);
  // Same instant with movement: 0.001 s, no division by zero.
  auto c = snap(5, 0);
  con_disco(c, 9'001'000, 9'000'000, 9'000'000, 9'000'000, 10);
  EXPECT_DOUBLE_EQ(compare_activity_samples(a, c, {}).read_mb_s, 1.0);
  // Zero and one snapshot: no samples; no processes before: none listed.
  EXPECT_TRUE(build_activity_samples({}, {}).empty());
  EXPECT_TRUE(build_activity_samples({a}, {}).empty());
  EXPECT_TRUE(compare_activity_samples(snap(0, 0), b, {}).processes.empty());
  auto in = base();
  // A rate needs two snapshots, so one gives no sample and the busy-disk condition is not judged;
  // the diagnosis must still finish.
  in.samples = {a};
  const auto r = diagnose_speed_test(in);
  EXPECT_TRUE(r.muestras.empty());
  EXPECT_EQ(estado(r, "disco_ocupado"), "(ninguna)");
}

TEST(Actividad, ProcesosPropios) {
  auto a = snap(0, 0);
  con_proceso(a, 100, "quorvane.exe", 0, 0, 0, 4);
  con_proceso(a, 200, "hijo.exe", 0, 0, 0, 100);
  con_proceso(a, 300, "nieto.exe", 0, 0, 0, 200);
  con_proceso(a, 3, "raro.exe", 0, 0, 0, 100);  // pid below 5: never own
  con_proceso(a, 400, "yo.exe", 0, 0, 0, 400);  // its own parent
  auto b = snap(1, 0);
  con_proceso(b, 100, "quorvane.exe", 0, 0, 0, 4);
  con_proceso(b, 300, "nieto.exe", 0, 0, 0, 200);  // the child is gone now
  con_proceso(b, 500, "bisnieto.exe", 0, 0, 0, 300);
  con_proceso(b, 600, "otro.exe", 0, 0, 0, 1);
  // Ownership is followed from parent to child over both snapshots together. 200 is in the first
  // alone and 500 in the second alone, yet 500 is reached through 300, and 300 through 200.
  EXPECT_EQ(collect_own_process_ids(100, {a, b}), (OwnPids{100, 200, 300, 500}));
  // A process that names itself as parent must not make the walk go round for ever.
  EXPECT_EQ(collect_own_process_ids(400, {a}), (OwnPids{400}));
  EXPECT_EQ(collect_own_process_ids(100, {}), (OwnPids{100}));
}

// Without the disk's counters the timeline draws the test's own reads and
// writes (3,000 MB read in one second), not a flat 0; others stay at 0.
TEST(Actividad, SinContadoresDelDiscoLaPruebaEsLoQueHizoElDisco) {
  auto a = snap(0, 3);
  con_proceso(a, 9, "quorvane.exe", 0, 0);
  con_proceso(a, 20, "otro.exe", 0, 0);
  auto b = snap(1, 3);
  con_proceso(b, 9, "quorvane.exe", 3'000'000'000, 1'000'000);
  con_proceso(b, 20, "otro.exe", 5'000'000, 0);
  const auto m = build_activity_samples({a, b}, {9});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].disco_lectura_mb_s, 3000.0);
  EXPECT_EQ(m[0].disco_escritura_mb_s, 1.0);
  EXPECT_EQ(m[0].otros_mb_s, 0.0);
  // With the counters, they are what is drawn.
  con_disco(a, 0, 0);
  // The process counters still say 3,000 MB, so a result of 2.0 shows that they are no longer
  // used.
  con_disco(b, 2'000'000, 0);
  EXPECT_EQ(build_activity_samples({a, b}, {9})[0].disco_lectura_mb_s, 2.0);
}

TEST(Actividad, BytesMovidosYMitades) {
  auto s = snap(0, 2);
  EXPECT_FALSE(bytes_moved_so_far({}, s));
  con_proceso(s, 9, "quorvane.exe", 0);
  EXPECT_FALSE(bytes_moved_so_far({9}, s));  // 0 from the own processes: unknown
  con_proceso(s, 9, "quorvane.exe", 5, 6);
  EXPECT_EQ(bytes_moved_so_far({9}, s), 11u);
  con_disco(s, 0, 0);
  EXPECT_EQ(bytes_moved_so_far({9}, s), 0u);  // drive counters: present even at 0

  auto muestra = [](const char* f, double w) {
    ActivitySample a;
    a.fase = f;
    a.disco_escritura_mb_s = w;
    return a;
  };
  // A phase's first sample is left out because it has no earlier sample of the same phase, so the
  // 99 never reaches a mean. Three values remain, one short of the four needed.
  std::vector<ActivitySample> m = {muestra("escritura", 99), muestra("escritura", 1), muestra("escritura", 2),
                                   muestra("escritura", 3)};
  EXPECT_FALSE(phase_half_means(m, "escritura", sample_write_rate));
  m.push_back(muestra("escritura", 4));
  EXPECT_EQ(phase_half_means(m, "escritura", sample_write_rate), std::make_pair(1.5, 3.5));
  m.push_back(muestra("escritura", 5));
  // With an odd count the middle value goes to the second half: 1 and 2 give 1.5, and 3, 4 and 5
  // give 4.0.
  EXPECT_EQ(phase_half_means(m, "escritura", sample_write_rate), std::make_pair(1.5, 4.0));
  m.insert(m.begin() + 2, muestra("lectura", 0));  // breaks the run: its neighbours' pairs drop
  EXPECT_EQ(pair_values_in_phase(m, "escritura", sample_write_rate), (std::vector<double>{1, 3, 4, 5}));
}

// ---- Program names and the process list -------------------------------------

TEST(Programas, NombresVisibles) {
  // Known products are matched without regard to case and with or without the extension. For other
  // names the spellings .exe and .EXE are cut, but Tool.Exe keeps its ending. The kind does not
  // depend on having a product name: svchost keeps its own name and is still sistema.
  struct Caso {
    const char* imagen;
    const char* visible;
    const char* tipo;
  } casos[] = {{"CHROME.EXE", "Chrome", "navegador"},
               {"Chrome", "Chrome", "navegador"},
               {"notepad.EXE", "notepad", "otro"},
               {"Tool.Exe", "Tool.Exe", "otro"},
               {"a.exe", "a", "otro"},
               {"steamwebhelper.exe", "Steam", "juegos"},
               {"MsMpEng.exe", "Microsoft Defender", "antivirus"},
               {"utorrent.exe", "µTorrent", "torrent"},
               {".exe", "", "otro"},
               {"svchost.exe", "svchost", "sistema"},
               {"Memory Compression", "Memory Compression", "sistema"},
               {"", "", "otro"},
               {"TiWorker.exe", "Windows Update", "actualizacion"},
               {"explorer.exe", "explorer", "explorador"}};
  for (const auto& c : casos) {
    EXPECT_EQ(classify_process_name(c.imagen), c.visible) << c.imagen;
    EXPECT_EQ(process_kind_of(c.imagen).tipo, c.tipo) << c.imagen;
  }
}

ProcessRate tasa(const char* n, std::uint32_t pid, double r, double w = 0, double cpu = 0) {
  return ProcessRate{n, r, w, pid, cpu};
}

TEST(Programas, GruposPorProductoYMayusculas) {
  std::vector<ProcessRate> antes = {tasa("chrome.exe", 10, 1), tasa("chrome.exe", 11, 0.5)};
  std::vector<ProcessRate> durante;
  // Ids 10 to 15 run at 0.5 MB/s, except 13 at 7: 5 x 0.5 + 7 = 9.5 for the group, and 13 becomes
  // the id shown.
  for (std::uint32_t i = 0; i < 6; ++i) durante.push_back(tasa("chrome.exe", 10 + i, i == 3 ? 7 : 0.5));
  durante.push_back(tasa("MyTool.exe", 50, 0.3));
  durante.push_back(tasa("mytool.exe", 51, 0.3));
  durante.push_back(tasa("Foo.Exe", 60, 0.2));
  durante.push_back(tasa("", 61, 99));
  const auto filas = rank_processes(group_programs(&antes, &durante));
  ASSERT_EQ(filas.size(), 3u);
  EXPECT_EQ(filas[0].nombre_visible, "Chrome");
  EXPECT_EQ(filas[0].procesos, 6u);  // ids 10..15, 10 and 11 seen in both windows
  EXPECT_EQ(filas[0].pid, 13u);
  EXPECT_DOUBLE_EQ(filas[0].lectura_antes_mb_s, 1.5);
  EXPECT_DOUBLE_EQ(filas[0].lectura_mb_s, 9.5);
  EXPECT_EQ(filas[1].nombre, "MyTool.exe");
  EXPECT_EQ(filas[1].nombre_visible, "MyTool");
  EXPECT_EQ(filas[1].procesos, 2u);
  EXPECT_EQ(filas[1].tipo, "otro");
  EXPECT_EQ(filas[2].nombre_visible, "Foo.Exe");
  EXPECT_EQ(filas[2].tipo_texto, "Otro programa");
  EXPECT_EQ(filas[2].lectura_antes_mb_s, 0.0);
}

TEST(Programas, PuntajeYLosCincoPrimeros) {
  // 0.04 MB/s + 0.5 % CPU = 0.09: dropped; 0.05 + 0.5 % = 0.1: kept.
  std::vector<ProcessRate> d = {tasa("bajo.exe", 1, 0.04, 0, 0.5), tasa("justo.exe", 2, 0.05, 0, 0.5)};
  // A null first list means there is no earlier window. The score adds a tenth of the processor
  // percentage to the MB/s, and a row needs 0.1 to stay.
  auto f = rank_processes(group_programs(nullptr, &d));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].nombre, "justo.exe");
  // The score is taken on the rounded figures: 0.096 reads as 0.1, 0.094 as 0.09.
  d = {tasa("redondeo.exe", 3, 0.096)};
  EXPECT_EQ(rank_processes(group_programs(nullptr, &d)).size(), 1u);
  d = {tasa("redondeo.exe", 3, 0.094)};
  EXPECT_EQ(rank_processes(group_programs(nullptr, &d)).size(), 0u);

  d = {tasa("g.exe", 1, 1),   tasa("b.exe", 2, 3), tasa("f.exe", 3, 1),       tasa("a.exe", 4, 3),
       tasa("e.exe", 5, 0.5), tasa("c.exe", 6, 2), tasa("d.exe", 7, 0, 0, 40)};
  // d.exe moves nothing, but its 40 % of processor scores 4 and leads. Equal scores are ordered by
  // name, so a comes before b and f before g, though the input has them the other way round. g and
  // e fall past the fifth place.
  f = rank_processes(group_programs(nullptr, &d));
  std::vector<std::string> nombres;
  for (const auto& p : f) nombres.push_back(p.nombre);
  EXPECT_EQ(nombres, (std::vector<std::string>{"d.exe", "a.exe", "b.exe", "c.exe", "f.exe"}));
}

TEST(Programas, TrescientosProcesosConNombresQueChocan) {
  std::vector<ProcessRate> d;
  for (std::uint32_t i = 0; i < 300; ++i)
    d.push_back(tasa(i % 2 ? "HERRAMIENTA.exe" : "herramienta.EXE", 100 + i, 0.01));
  // The same list serves as both windows, so ids must be counted once: 300 processes, not 600.
  // Each alone, at 0.01 MB/s, is below the 0.1 limit; the limit applies to the group's sum of 3.0.
  const auto f = rank_processes(group_programs(&d, &d));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].procesos, 300u);
  EXPECT_EQ(f[0].nombre, "herramienta.EXE");
  EXPECT_EQ(f[0].nombre_visible, "herramienta");
  EXPECT_DOUBLE_EQ(f[0].lectura_mb_s, 3.0);
}

// ---- JSON ---------------------------------------------------------------------

TEST(Json, DieciseisClavesNulosYRedondeo) {
  SlownessDiagnosis d;
  d.letra = "D:";
  d.muestras.push_back(ActivitySample{0.125, "antes", std::numeric_limits<double>::infinity(), -0.125, 1e300, 3,
                                      std::nan(""), 99.994999, std::nullopt});
  d.procesos.push_back(DiagnosisProcess{});
  // 0.125 is exact in binary, so it shows that ties round away from zero: 0.13 and -0.13. JSON has
  // no infinity or NaN, and both are written as null. 1e300 has to survive the rounding to two
  // decimals.
  const auto j = write_diagnosis_json(d);
  std::vector<std::string> claves;
  for (const auto& [k, v] : j.items()) claves.push_back(k);
  // The order of the keys is compared too, so the writer must use a JSON object that keeps
  // insertion order; nlohmann's plain one sorts by key.
  EXPECT_EQ(claves,
            (std::vector<std::string>{"letra", "disco", "modelo", "con_prueba", "causa", "veredicto", "veredicto_en",
                                      "causa_probable", "causa_probable_en", "condiciones_ok", "condiciones",
                                      "procesos", "nota_procesos", "nota_procesos_en", "recomendaciones", "muestras"}));
  EXPECT_TRUE(j["disco"].is_null());
  EXPECT_EQ(j["condiciones"].dump(), "[]");
  const auto& m = j["muestras"][0];
  EXPECT_EQ(m.dump(),
            "{\"t\":0.13,\"fase\":\"antes\",\"disco_lectura_mb_s\":null,\"disco_escritura_mb_s\":-0.13,"
            "\"activo_pct\":1e+300,\"cola\":3,\"otros_mb_s\":null,\"cpu_pct\":99.99,\"temperatura\":null}");
  EXPECT_EQ(j["procesos"][0].size(), 17u);
}

}  // namespace
