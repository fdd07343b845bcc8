// The verdict chain (rules A to J and their precedence) and the closing
// advice with its order.
#include <gtest/gtest.h>

#include "diagnostico/entradas.h"

namespace {

using namespace prueba_diag;
using K = salud::StorageEventKind;

// Adds n reset events for the disk under test, the newest `hace` seconds before now and the others
// one second further back each. The inputs must already hold an event list, as those from base()
// do.
void reinicios(DiagnosisInputs& in, int n, std::int64_t hace) {
  for (int i = 0; i < n; ++i) {
    salud::StorageEvent e;
    // With n = 1 and hace = 50 the event falls at 1,799,999,950, inside a test window that runs
    // from 100 to 10 seconds before now.
    e.segundos = std::int64_t(in.now) - hace - i;
    e.origen = "stornvme";
    e.id = 129;
    e.disco = in.disk_number;
    in.storage_events->push_back(e);
    // Kinds are matched to events by position, so both lists have to grow together.
    in.event_kinds.push_back(K::reset);
  }
}

// Each row changes a fresh base() just enough to reach one rule. Several rows also set up what a
// later rule would accept, so they pin the precedence as well as the rule itself. Moving a rule in
// the chain should break one of them.
TEST(Veredicto, UnaReglaPorCaso) {
  struct Caso {
    const char* nombre;
    std::function<void(DiagnosisInputs&)> preparar;
    const char* causa;
  };
  const std::vector<Caso> casos = {
      {"A sin prueba", [](DiagnosisInputs&) {}, "sin_prueba"},
      {"B lleno",
       [](DiagnosisInputs& in) {
         // A full-speed result except for the writes, which drop from 4500 to 100 MB/s. The slow
         // write alone is not enough: the next row repeats it with half the drive free and expects
         // "bien".
         in.speed_test = prueba(100, 100);
         in.speed_test->escritura_secuencial = 100;
         // 150 GB of 1 TB leaves 15 % free, against 50 % in base().
         in.volume_free_bytes = 150'000'000'000;
       },
       "lleno"},
      {"B sin poco espacio es bien",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(100, 100);
         in.speed_test->escritura_secuencial = 100;
       },
       "bien"},
      {"C bien", [](DiagnosisInputs& in) { in.speed_test = prueba(80, 60); }, "bien"},
      {"D reinicio durante la prueba",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(60, 60);
         in.test_window = std::make_pair(std::int64_t(in.now) - 100, std::int64_t(in.now) - 10);
         reinicios(in, 1, 50);
         in.volume_security.bl = "3";  // level 2 as well: D is tried first
       },
       "disco_falla"},
      {"E nivel 2",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(60, 60);
         // The 95 degrees set below would give "temperatura" on its own, as the next row shows, so
         // this row proves that E is tried before F.
         in.volume_security.bl = "3";
         in.link_now.current_temp_c = 95;
       },
       "condiciones"},
      {"F temperatura",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(60, 60);
         in.link_now.current_temp_c = 95;
         // Link data that row G turns into "conexion"; here the temperature has to win over it.
         in.link_before.pcie_link = salud::PcieLink{4, 2, 4, 4};
       },
       "temperatura"},
      {"G enlace",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(20, 60);
         // prueba(20, 60) gives 1000 MB/s. Raising only the speed keeps the 20 %, which without
         // link data ends in "disco" (row H), so G must be tried before H.
         in.speed_test->lectura_secuencial = 3000;
         in.link_before.pcie_link = salud::PcieLink{4, 2, 4, 4};
       },
       "conexion"},
      {"G no limita si la lectura no llega al 60 %",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(60, 60);
         // Down from the 3000 MB/s that 60 % gives. The link is the same as in the row above, but
         // a read this slow is not put down to it, and the verdict falls through to "varias".
         in.speed_test->lectura_secuencial = 2000;
         in.link_before.pcie_link = salud::PcieLink{4, 2, 4, 4};
       },
       "varias"},
      {"H muy lento", [](DiagnosisInputs& in) { in.speed_test = prueba(20, 60); }, "disco"},
      {"I varias",
       [](DiagnosisInputs& in) {
         in.speed_test = prueba(60, 60);
         // The figures agree with each other: 400 MB out of 8 GB is 5 %, the rest of the 95.
         in.memory = MemoryStatus{95, 8'000'000'000, 400'000'000};
       },
       "varias"},
      {"J desconocido: solo el resultado en atencion", [](DiagnosisInputs& in) { in.speed_test = prueba(60, 60); },
       "desconocido"},
  };
  for (const auto& c : casos) {
    // A new copy for every row, so nothing set by one case reaches the next.
    auto in = base();
    c.preparar(in);
    EXPECT_EQ(diagnose_speed_test(in).causa, c.causa) << c.nombre;
  }
}

// Compares whole sentences, in Spanish and for some also in English, because the percentages and
// the names of the conditions are put into them at run time. Changing a wording means changing it
// here too.
TEST(Veredicto, TextosExactos) {
  auto a = base();
  auto d = diagnose_speed_test(a);
  EXPECT_EQ(d.veredicto, "Las condiciones son buenas para medir la velocidad ahora.");
  EXPECT_EQ(d.causa_probable, "Sin una prueba de velocidad no se puede saber cuánto rinde.");
  EXPECT_FALSE(d.con_prueba);

  auto h = base();
  h.speed_test = prueba(20, 60);
  d = diagnose_speed_test(h);
  EXPECT_EQ(d.veredicto,
            "Nada de lo que se ve alrededor del disco explica que rinda apenas el 20 % de lo normal: el "
            "problema es el propio disco.");
  EXPECT_EQ(d.causa_probable,
            "El disco mismo. Nada de lo que se midió alrededor (otros programas, procesador, "
            "temperatura, energía, conexión) explica una caída así.");
  EXPECT_EQ(d.causa_probable_en,
            "The drive itself. Nothing measured around it (other programs, CPU, temperature, "
            "power, link) explains a drop like this.");

  auto c = base();
  c.speed_test = prueba(80, 60);
  // Memory pressure beside a good result does not change the cause; it only adds the closing words
  // about other load.
  c.memory = MemoryStatus{95, 8'000'000'000, 400'000'000};
  c.is_system_drive = true;
  d = diagnose_speed_test(c);
  EXPECT_EQ(d.veredicto, "Tu disco rinde bien: lee al 80 % de lo típico para su clase, y eso que había otra carga.");
  EXPECT_EQ(d.veredicto_en,
            "Your drive performs well: it reads at 80% of typical for its class, even with other load.");

  auto i = base();
  i.speed_test = prueba(60, 60);
  i.memory = MemoryStatus{95, 8'000'000'000, 400'000'000};
  // Set after the memory, yet the sentence names free space first: the order comes from the
  // diagnosis, not from the order in which a test fills the inputs.
  i.volume_free_bytes = 150'000'000'000;
  d = diagnose_speed_test(i);
  EXPECT_EQ(d.veredicto,
            "Rinde menos de lo típico (60 %) y hay cosas que pueden estar sumando: Espacio libre y "
            "Memoria RAM.");
  EXPECT_EQ(d.causa_probable_en, "Several things at once: Free space and RAM.");

  auto e = base();
  e.speed_test = prueba(60, 60);
  e.volume_security.bl = "4";
  d = diagnose_speed_test(e);
  EXPECT_EQ(d.veredicto, "La prueba no fue justa: BitLocker estaba cifrando el disco. Repítela con eso resuelto.");
  // The disturbance asks for a repeat, as nothing else was advised to wait or close.
  EXPECT_TRUE(tiene_consejo(d, "repetir"));
  // Without a test there is no repeat advice, whatever the disturbances.
  e.speed_test.reset();
  // Only the speed test was removed. The BitLocker state is still set, so the missing test is what
  // takes the advice away.
  EXPECT_FALSE(tiene_consejo(diagnose_speed_test(e), "repetir"));
}

// One reset inside the test window is enough to blame the disk, while the BitLocker condition
// still brings its own advice. The whole list is compared, so an extra entry, a missing one or a
// change of order fails.
TEST(Consejos, DiscoFallaAgregaCopiaYConector) {
  auto in = base();
  in.speed_test = prueba(60, 60);
  in.test_window = std::make_pair(std::int64_t(in.now) - 100, std::int64_t(in.now) - 10);
  reinicios(in, 1, 50);
  in.volume_security.bl = "3";
  const auto d = diagnose_speed_test(in);
  ASSERT_EQ(d.causa, "disco_falla");
  EXPECT_EQ(d.veredicto,
            "El disco se trabó durante la prueba y Windows tuvo que reiniciarlo: la lentitud es del disco, "
            "no de la PC.");
  std::vector<std::pair<std::string, int>> r;
  for (const auto& x : d.recomendaciones) r.emplace_back(x.codigo, x.prioridad);
  // Priority 1 comes first. The four entries that share priority 2 have a fixed order among
  // themselves as well.
  const std::vector<std::pair<std::string, int>> esperado = {
      {"copia", 1}, {"bitlocker", 2}, {"repetir", 2}, {"firmware", 2}, {"conector", 2}};
  EXPECT_EQ(r, esperado);
  EXPECT_EQ(
      d.recomendaciones[0].texto,
      "Haz una copia de seguridad de lo importante ya: Windows reinició este disco 1 veces en 30 días. Un disco que "
      "se traba así puede dejar de responder del todo.");
}

// The number of resets does the work here, with no speed test at all: twelve raise the firmware
// advice from priority 2 to 1 and ask for a backup. With no test there is no "repetir" in the
// list.
TEST(Consejos, DoceReiniciosEnUnNvme) {
  auto in = base();
  in.volume_free_bytes = 150'000'000'000;  // "espacio" first, at priority 2
  // The newest is two days old and the oldest eleven seconds older, so all twelve fall within the
  // 30 days that the backup text speaks of.
  reinicios(in, 12, 2 * 86'400);
  in.link_before.firmware = "2B2QEXM7";
  // The model name decides which tool the firmware text recommends, and the version set above is
  // quoted in it.
  in.link_before.model = "Samsung SSD 970 EVO Plus 1TB";
  const auto d = diagnose_speed_test(in);
  std::vector<std::pair<std::string, int>> r;
  for (const auto& x : d.recomendaciones) r.emplace_back(x.codigo, x.prioridad);
  const std::vector<std::pair<std::string, int>> esperado = {
      {"copia", 1}, {"firmware", 1}, {"espacio", 2}, {"energia_pcie", 2}, {"conector", 2}};
  EXPECT_EQ(r, esperado);
  EXPECT_EQ(
      d.recomendaciones[1].texto,
      "Actualiza el firmware del disco (ahora tiene 2B2QEXM7) con Samsung Magician. Muchos reinicios y bajones de "
      "velocidad de los SSD se corrigen con una versión nueva.");
  // Compares the first 33 bytes only, all of them ASCII, so the cut cannot fall inside an accented
  // letter. The rest of the sentence may change freely.
  EXPECT_EQ(d.recomendaciones[4].texto.substr(0, 33), "Apaga la PC, desenchufala, saca e");
}

// The tool is chosen from the model text, which may carry a brand or only a part number:
// "SA400S37480G" has to be recognised without the word KINGSTON. An unknown brand falls back to a
// general phrase.
TEST(Consejos, HerramientaDeFirmwarePorModelo) {
  struct Caso {
    const char* modelo;
    const char* bus;
    const char* con;
  } casos[] = {
      {"CT500MX500SSD1", "SATA", "con Crucial Storage Executive"},
      {"WDC WDS100T2B0A", "SATA", "con WD Dashboard"},
      {"KINGSTON SA400S37480G", "SATA", "con Kingston SSD Manager"},
      {"SA400S37480G", "SATA", "con Kingston SSD Manager"},
      {"XPG GAMMIX S11", "NVMe", "con ADATA SSD ToolBox"},
      {"Marca Rara 1TB", "SATA", "con la herramienta del fabricante"},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.link_before.model = c.modelo;
    in.link_before.bus = c.bus;
    reinicios(in, 3, 2 * 86'400);
    const auto d = diagnose_speed_test(in);
    // Without this flag a report with no firmware advice would pass, since the checks inside the
    // loop would never run.
    bool visto = false;
    for (const auto& r : d.recomendaciones)
      if (r.codigo == "firmware") {
        visto = true;
        EXPECT_EQ(r.prioridad, 2);
        // Including the full stop and the next word pins the end of the tool's name, so a longer
        // name would not match.
        EXPECT_NE(r.texto.find(std::string(c.con) + ". Muchos"), std::string::npos) << r.texto;
      }
    EXPECT_TRUE(visto) << c.modelo;
    // PCIe power saving only on NVMe.
    EXPECT_EQ(tiene_consejo(d, "energia_pcie"), std::string(c.bus) == "NVMe") << c.modelo;
    EXPECT_FALSE(tiene_consejo(d, "copia")) << c.modelo;  // 3 resets are not 10
  }
}

TEST(Consejos, CerrarOEsperar) {
  // Candidates that each moved under 5 MB/s on a clean test: nothing.
  auto limpio = con_programas({{"chrome.exe", 2, 0}, {"steam.exe", 3, 0}});
  // Together the two programs read 5 MB/s, but the limit applies to each one, so 2 and 3 bring no
  // advice.
  auto d = diagnose_speed_test(limpio);
  EXPECT_FALSE(tiene_consejo(d, "cerrar"));
  EXPECT_FALSE(tiene_consejo(d, "esperar"));
  // One of 5 MB/s or more: optional.
  auto uno = con_programas({{"chrome.exe", 6, 0}});
  d = diagnose_speed_test(uno);
  // Has to stop the test on failure: back() below needs a list that is not empty.
  ASSERT_TRUE(tiene_consejo(d, "cerrar"));
  EXPECT_EQ(d.recomendaciones.back().prioridad, 3);
  // The amount is written with a decimal comma in Spanish and a point in English. It comes from
  // the 6,000,000 bytes that con_programas puts into a window of one second.
  EXPECT_EQ(d.recomendaciones.back().texto, "Cierra Chrome, que estaba leyendo 6,0 MB/s antes de medir.");
  EXPECT_EQ(d.recomendaciones.back().texto_en, "Close Chrome, which was reading 6.0 MB/s before measuring.");
}

}  // namespace
