// Temperature, space, SSD type, health, stability, link, power, memory,
// BitLocker, antivirus, system drive and TRIM, each at its documented limits.
#include <gtest/gtest.h>

#include "diagnostico/entradas.h"

namespace {

using namespace prueba_diag;

// A drive's own warning temperature, when known, replaces the limits by medium: with 70 it fails
// at 70 and asks for attention from 5 °C below, 65. Without it a hard disk uses 60 and 50, and an
// SSD 85 and 70. Each limit belongs to the worse state, so 49 and 64 are still ok.
TEST(Temperatura, LimitesPorMedioYAviso) {
  struct Caso {
    const char* medio;
    std::optional<std::int32_t> aviso;
    std::int32_t pico;
    const char* estado;
  } casos[] = {
      {"SSD", 70, 65, "atencion"}, {"SSD", 70, 64, "ok"},       {"SSD", 70, 70, "falla"},
      {"HDD", {}, 60, "falla"},    {"HDD", {}, 50, "atencion"}, {"HDD", {}, 49, "ok"},
      {"SSD", {}, 85, "falla"},    {"SSD", {}, 70, "atencion"}, {"", {}, 69, "ok"},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.link_before.medium = c.medio;
    in.link_before.bus = "SATA";
    in.link_before.warning_temp_c = c.aviso;
    in.link_before.current_temp_c = c.pico;
    EXPECT_EQ(estado(diagnose_speed_test(in), "temperatura"), c.estado) << c.medio << " " << c.pico;
  }
}

TEST(Temperatura, MinutosSobreElAvisoYValoresDesconocidos) {
  auto in = base();
  in.link_before.current_temp_c = 40;
  in.link_before.nvme_health_log = salud::NvmeHealthLog{};
  in.link_before.nvme_health_log->minutos_aviso = 100;
  in.link_now = in.link_before;
  // The log keeps a running total for the drive's whole life, so the test's share is the
  // difference: 103 - 100 = 3. That alone makes the state falla, although the temperature read is
  // just 40 °C.
  in.link_now.nvme_health_log->minutos_aviso = 103;
  auto d = diagnose_speed_test(in);
  const auto t = condicion(d, "temperatura");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->estado, "falla");
  EXPECT_EQ(t->explicacion,
            "Llegó a su temperatura de aviso y pasó 3 min por encima durante la prueba: el disco se frena solo para no "
            "recalentarse (\"thermal throttling\") y la velocidad cae. En toda su vida pasó 103 min por encima de esa "
            "temperatura.");
  ASSERT_EQ(d.recomendaciones.size(), 1u);
  EXPECT_EQ(d.recomendaciones[0].codigo, "temperatura");
  EXPECT_EQ(d.recomendaciones[0].prioridad, 1);
  EXPECT_TRUE(d.recomendaciones[0].texto.starts_with("Mejora la ventilación del disco: ponele un disipador M.2"));
  // The counter went down: no minutes.
  in.link_now.nvme_health_log->minutos_aviso = 90;
  EXPECT_EQ(estado(diagnose_speed_test(in), "temperatura"), "ok");

  auto solo_despues = base();
  solo_despues.link_now.current_temp_c = 50;
  const auto s = condicion(diagnose_speed_test(solo_despues), "temperatura");
  // With no reading before the test, the peak comes from the one after it and a dash fills the
  // gap.
  EXPECT_EQ(s->valor, "Antes —, máxima 50 °C, después 50 °C");
  EXPECT_EQ(s->valor_en, "Before —, peak 50 °C, after 50 °C");

  const auto n = condicion(diagnose_speed_test(base()), "temperatura");
  // Without a reading the condition is still listed, as info, so the reader learns that the
  // temperature was not judged.
  EXPECT_EQ(n->estado, "info");
  EXPECT_EQ(n->valor, "No se pudo leer");
}

// The free share is ok from 20 %, atencion from 10 % and falla below that; 1,999 of 10,000 is not
// rounded up to 20 first. The advice asks for the space missing up to 25 %: on 4 TB that is 1,000
// GB, less the 100 GB free, so 900 GB. A small gap still reads as 1 GB: on 2 GB the quarter is 500
// MB and 120 MB are missing.
TEST(Espacio, PorcentajesYGigasALiberar) {
  struct Caso {
    std::uint64_t total, libre;
    const char* estado;
    std::optional<std::string> consejo;
  } casos[] = {
      {10'000, 2'000, "ok", std::nullopt},
      {10'000, 1'999, "atencion", "Libera al menos 1 GB en D:"},
      {10'000, 1'000, "atencion", "Libera al menos 1 GB en D:"},
      {10'000, 999, "falla", "Libera al menos 1 GB en D:"},
      {1'000'000'000'000, 150'000'000'000, "atencion", "Libera al menos 100 GB en D:"},
      {2'000'000'000, 380'000'000, "atencion", "Libera al menos 1 GB en D:"},
      {4'000'000'000'000, 100'000'000'000, "falla", "Libera al menos 900 GB en D:"},
      {8'000'000'000'000, 10'000'000'000, "falla", "Libera al menos 1.990 GB en D:"},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.volume_total_bytes = c.total;
    in.volume_free_bytes = c.libre;
    const auto d = diagnose_speed_test(in);
    EXPECT_EQ(estado(d, "espacio"), c.estado) << c.libre;
    EXPECT_EQ(tiene_consejo(d, "espacio"), c.consejo.has_value());
    if (c.consejo) {
      EXPECT_TRUE(d.recomendaciones[0].texto.starts_with(*c.consejo)) << d.recomendaciones[0].texto;
    }
  }
  auto in = base();
  in.volume_total_bytes = 0;
  // A share of a zero-sized volume cannot be worked out, so the condition is left out rather than
  // reported as full.
  EXPECT_EQ(estado(diagnose_speed_test(in), "espacio"), "(ninguna)");
  in = base();
  in.volume_free_bytes = 150'000'000'000;
  EXPECT_EQ(condicion(diagnose_speed_test(in), "espacio")->valor, "15 % libre (150 GB de 1,00 TB)");
}

// The table covers retail names and part numbers such as SNV2S1000G. A longer name must not be
// caught by a shorter one inside it: the 980 PRO gets no entry, while the plain 980 is listed as
// having no DRAM. The 870 QVO marked as HDD gets none either, so the medium counts too.
TEST(TipoDisco, TablaDeModelos) {
  struct Caso {
    const char* modelo;
    const char* medio;
    std::optional<std::string> valor;
    bool economico;
  } casos[] = {
      {"Samsung SSD 980 PRO 1TB", "SSD", std::nullopt, false},
      {"Samsung SSD 980 1TB", "SSD", "Sin DRAM · memoria TLC (aproximado)", true},
      {"Samsung SSD 870 QVO 2TB", "SSD", "Con DRAM · memoria QLC (aproximado)", true},
      {"KINGSTON SNV2S1000G", "SSD", "Sin DRAM · memoria TLC o QLC según la tanda (aproximado)", true},
      {"Intel SSDPEKNW010T8", "SSD", "Con DRAM · memoria QLC (aproximado)", true},
      {"Samsung 870 QVO", "HDD", std::nullopt, false},
      {"WD Blue SN570", "SSD", "Sin DRAM · memoria TLC (aproximado)", true},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.link_before.model = c.modelo;
    in.link_before.medium = c.medio;
    in.volume_free_bytes = 100'000'000'000;  // 10 %: the budget sentence shows
    const auto d = diagnose_speed_test(in);
    const auto t = condicion(d, "tipo_disco");
    EXPECT_EQ(t.has_value(), c.valor.has_value()) << c.modelo;
    if (t && c.valor) {
      EXPECT_EQ(t->valor, *c.valor);
    }
    // The space explanation depends on the same model knowledge: the extra sentence appears for
    // exactly the models that get a tipo_disco entry here.
    EXPECT_EQ(condicion(d, "espacio")->explicacion.ends_with(" Este modelo lo sufre más que otros."), c.economico)
        << c.modelo;
  }
}

// The state follows the report's own word, with bien turned into ok and desconocido into info. A
// missing percentage shows as a dash instead of a 0, which would read as a worn-out disk.
TEST(SaludDisco, EstadosDelInforme) {
  struct Caso {
    const char* estado_informe;
    std::optional<std::uint8_t> pct;
    const char* estado;
    const char* valor;
  } casos[] = {{"bien", 98, "ok", "Salud 98 %"},
               {"atencion", 70, "atencion", "Salud 70 %"},
               {"falla", 20, "falla", "Salud 20 %"},
               {"desconocido", std::nullopt, "info", "Salud —"}};
  for (const auto& c : casos) {
    auto in = base();
    in.health = salud::HealthReport{};
    in.health->estado = c.estado_informe;
    in.health->salud_pct = c.pct;
    in.health->veredicto = "Veredicto";
    in.health->veredicto_en = "Verdict";
    const auto x = condicion(diagnose_speed_test(in), "salud_disco");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->estado, c.estado);
    EXPECT_EQ(x->valor, c.valor);
    EXPECT_EQ(x->explicacion_en, "Verdict");
  }
  // No report and a report of unknown health are different: the first adds no condition, the
  // second an info one.
  EXPECT_EQ(estado(diagnose_speed_test(base()), "salud_disco"), "(ninguna)");
}

// Samples of one phase with the given rates (MB/s over 1 s each); the first
// rate of a phase never counts in its halves.
void fase(DiagnosisInputs& in, std::uint8_t f, const std::vector<double>& mb, bool lectura) {
  // Rates are differences between two snapshots, so the first call lays down a starting one with
  // counters at zero. A later call on the same inputs goes on from the last snapshot.
  if (in.samples.empty()) {
    auto s = snap(0, f);
    con_disco(s, 0, 0);
    in.samples.push_back(con_proceso(s, 4242, "quorvane.exe", 0));
  }
  for (double x : mb) {
    // The reference points into the vector and is lost if push_back moves its storage, so it must
    // be read in full before the push that ends the loop.
    const auto& u = in.samples.back();
    auto s = snap(u.t + 1, f);
    const auto b = std::uint64_t(x * 1e6 + 0.5);
    // Counters accumulate, and the one not being tested keeps its value, so its rate comes out as
    // 0.
    const std::uint64_t r = u.bytes_leidos + (lectura ? b : 0), w = u.bytes_escritos + (lectura ? 0 : b);
    con_disco(s, r, w);
    in.samples.push_back(con_proceso(s, 4242, "quorvane.exe", r, w));  // the test itself
  }
}

// Each list loses its first rate, which leaves five values from six and three from four; three are
// too few to judge. Of five, two form the first half: a write falling from 100 to 40 asks for
// attention, while exactly 50 is ok. A first half of 1 MB/s is too slow for its fall to count.
// Reads are held to a stricter limit, since 55 is already a warning.
TEST(Estabilidad, MitadesDeCadaFase) {
  struct Caso {
    const char* nombre;
    std::vector<double> escritura, lectura;
    const char* estado;
  } casos[] = {
      {"tres valores", {100, 100, 100, 10}, {}, "(ninguna)"},
      {"escritura se desploma", {100, 100, 100, 40, 40, 40}, {}, "atencion"},
      {"a la mitad justa", {100, 100, 100, 50, 50, 50}, {}, "ok"},
      {"primera mitad de 1 MB/s", {1, 1, 1, 0.1, 0.1, 0.1}, {}, "ok"},
      {"lectura cae", {}, {100, 100, 100, 55, 55, 55}, "atencion"},
      {"pareja", {}, {100, 100, 100, 100, 100, 100}, "ok"},
  };
  for (const auto& c : casos) {
    auto in = base();
    // Phase 2 is the write test and 3 the read test; the flag has to agree, because it picks the
    // counter that grows.
    if (!c.escritura.empty()) fase(in, 2, c.escritura, false);
    if (!c.lectura.empty()) fase(in, 3, c.lectura, true);
    EXPECT_EQ(estado(diagnose_speed_test(in), "estabilidad"), c.estado) << c.nombre;
  }
  // Five values: two in the first half, three in the second.
  auto in = base();
  fase(in, 2, {100, 100, 100, 60, 60, 60}, false);
  const auto x = condicion(diagnose_speed_test(in), "estabilidad");
  EXPECT_EQ(x->valor, "escritura: 100 MB/s → 60 MB/s");
  EXPECT_EQ(x->valor_en, "write: 100 MB/s → 60 MB/s");
}

TEST(Estabilidad, LecturaQueCaeConCalorNoEsSenal) {
  auto in = base();
  in.speed_test = prueba(60, 100);
  fase(in, 3, {100, 100, 100, 55, 55, 55}, true);
  // 90 °C is over the limit, so the same fall in reading is put down to heat and the cause named
  // is the temperature.
  in.link_now.current_temp_c = 90;
  const auto d = diagnose_speed_test(in);
  EXPECT_EQ(condicion(d, "estabilidad")->explicacion,
            "La lectura fue cayendo mientras subía la temperatura: el disco se frenó por calor.");
  EXPECT_EQ(d.causa, "temperatura");
  in.link_now.current_temp_c = 30;
  const auto e = diagnose_speed_test(in);
  EXPECT_EQ(condicion(e, "estabilidad")->explicacion,
            "La lectura fue cayendo durante la prueba, algo que un disco sano no hace.");
}

// The link in use is compared with what the drive supports, and the speed is an estimate for the
// link in use: 4.0 x2 gives 3,544 MB/s. A width of 0 is not printed and counts as four lanes, so
// it gives twice that, 7,088. Generation 0 is printed as read but gets the same figure as
// generation 6.
TEST(Enlace, PcieSataYUsb) {
  struct Caso {
    const char* nombre;
    std::optional<salud::PcieLink> pcie;
    std::optional<salud::SataLink> sata;
    const char* bus;
    const char* estado;
    const char* valor;
    const char* trozo_es;  // part of the Spanish explanation
    const char* trozo_en;
    const char* consejo;
  } casos[] = {
      {"4.0 x2 de x4", salud::PcieLink{4, 2, 4, 4}, std::nullopt, "NVMe", "atencion", "PCIe 4.0 x2 (admite 4.0 x4)",
       "unos 3.544 MB/s", "about 3,544 MB/s", "ranura"},
      {"3.0 x2 de 4.0 x4", salud::PcieLink{3, 2, 4, 4}, std::nullopt, "NVMe", "atencion", "PCIe 3.0 x2 (admite 4.0 x4)",
       "unos 1.773 MB/s", "about 1,773 MB/s", "ranura"},
      {"ancho 0", salud::PcieLink{4, 0, 4, 0}, std::nullopt, "NVMe", "ok", "PCIe 4.0 (admite 4.0)", "unos 7.088 MB/s",
       "about 7,088 MB/s", nullptr},
      {"generacion 6", salud::PcieLink{6, 4, 6, 4}, std::nullopt, "NVMe", "ok", "PCIe 6.0 x4 (admite 6.0 x4)",
       "unos 28.357 MB/s", "about 28,357 MB/s", nullptr},
      {"generacion 0", salud::PcieLink{0, 4, 0, 4}, std::nullopt, "NVMe", "ok", "PCIe 0.0 x4 (admite 0.0 x4)",
       "unos 28.357 MB/s", "about 28,357 MB/s", nullptr},
      {"sata 3 de 6", std::nullopt, salud::SataLink{3.0, 6.0}, "SATA", "atencion", "SATA 3 Gb/s (admite 6 Gb/s)",
       "suele ser el cable", "usually the cable", "cable"},
      {"sata 1,5", std::nullopt, salud::SataLink{1.5, 6.0}, "SATA", "atencion", "SATA 1,5 Gb/s (admite 6 Gb/s)",
       "suele ser el cable", "usually the cable", "cable"},
      {"sata sin maximo", std::nullopt, salud::SataLink{6.0, std::nullopt}, "SATA", "ok", "SATA 6 Gb/s",
       "Conectado a la velocidad máxima que admite.", "Linked at the highest speed it supports.", nullptr},
      {"usb", std::nullopt, std::nullopt, "USB", "info", "USB", "usa un puerto USB 3", "use a USB 3 port", nullptr},
      {"nada", std::nullopt, std::nullopt, "SATA", "(ninguna)", "", "", "", nullptr},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.link_before.pcie_link = c.pcie;
    in.link_before.sata = c.sata;
    in.link_before.bus = c.bus;
    const auto d = diagnose_speed_test(in);
    // USB is listed as info even without link data, for the hint about the port, while a SATA disk
    // without link data gets no condition.
    EXPECT_EQ(estado(d, "enlace"), c.estado) << c.nombre;
    if (const auto x = condicion(d, "enlace")) {
      EXPECT_EQ(x->valor, c.valor) << c.nombre;
      EXPECT_NE(x->explicacion.find(c.trozo_es), std::string::npos) << c.nombre << ": " << x->explicacion;
      EXPECT_NE(x->explicacion_en.find(c.trozo_en), std::string::npos) << c.nombre << ": " << x->explicacion_en;
    }
    // The null check has to come first, because building a std::string from a null pointer is
    // undefined.
    EXPECT_EQ(tiene_consejo(d, "ranura"), c.consejo && std::string(c.consejo) == "ranura") << c.nombre;
    EXPECT_EQ(tiene_consejo(d, "cable"), c.consejo && std::string(c.consejo) == "cable") << c.nombre;
  }
}

// The plan is known by its GUID, compared without regard to case, and an unrecognised one such as
// the short 381b4222 shows its own name. The efficiency mode asks for attention under the Balanced
// plan, but with High performance it is neither shown nor held against it.
TEST(Energia, PlanesModosYBateria) {
  struct Caso {
    const char* nombre;
    std::optional<PowerScheme> plan;
    std::optional<std::string> modo;
    // The five fields are: status known, mains power, battery flags, charge and battery saver.
    // With flags 128 the supply is not mentioned, with 8 it reads plugged in; a charge of 255 is
    // unknown and left out.
    PowerStatus estado_energia;
    const char* estado;
    const char* valor;
    const char* valor_en;
    bool enchufar, plan_energia;
  } casos[] = {
      {"escritorio equilibrado",
       PowerScheme{"381b4222-f694-41f0-9685-ff5bb260df2e", "Balanced"},
       "ded574b5-45a0-4f42-8737-46345c09c238",
       {true, 1, 128, 255, 0},
       "ok",
       "Plan Equilibrado · modo Máximo rendimiento",
       "Balanced plan · Best performance mode",
       false,
       false},
      {"notebook con batería",
       PowerScheme{"a1841308-3541-4fab-bc81-f71556f20b4a", ""},
       std::nullopt,
       {true, 0, 0, 80, 1},
       "atencion",
       "Plan Economizador · con batería (80 %)",
       "Power saver plan · on battery (80%)",
       true,
       true},
      {"alto rendimiento ignora el modo",
       PowerScheme{"8C5E7FDA-E8BF-4A96-9A85-A6E23A8C635C", ""},
       "961cc777-2547-4f9d-8174-7d86181b8a7a",
       {false, 0, 0, 0, 0},
       "ok",
       "Plan Alto rendimiento",
       "High performance plan",
       false,
       false},
      {"equilibrado con eficiencia",
       PowerScheme{"381b4222-f694-41f0-9685-ff5bb260df2e", ""},
       "961cc777-2547-4f9d-8174-7d86181b8a7a",
       {false, 0, 0, 0, 0},
       "atencion",
       "Plan Equilibrado · modo Mejor eficiencia energética",
       "Balanced plan · Best power efficiency mode",
       false,
       true},
      {"personalizado",
       PowerScheme{"12345678-1234-1234-1234-123456789abc", ""},
       std::nullopt,
       {false, 0, 0, 0, 0},
       "ok",
       "Plan Personalizado",
       "Custom plan",
       false,
       false},
      {"guid corto",
       PowerScheme{"381b4222", "Mío"},
       std::nullopt,
       {false, 0, 0, 0, 0},
       "ok",
       "Plan Mío",
       "Mío plan",
       false,
       false},
      {"porcentaje desconocido",
       std::nullopt,
       std::nullopt,
       {true, 1, 8, 255, 0},
       "ok",
       "enchufada",
       "plugged in",
       false,
       false},
      {"estado desconocido", std::nullopt, std::nullopt, {true, 255, 255, 255, 0}, "ok", "", "", false, false},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.power_scheme = c.plan;
    in.overlay_scheme = c.modo;
    in.power_status = c.estado_energia;
    const auto d = diagnose_speed_test(in);
    const auto x = condicion(d, "energia");
    ASSERT_TRUE(x) << c.nombre;
    EXPECT_EQ(x->estado, c.estado) << c.nombre;
    EXPECT_EQ(x->valor, c.valor) << c.nombre;
    EXPECT_EQ(x->valor_en, c.valor_en) << c.nombre;
    // Being on battery brings the advice to plug in, and a saving plan or mode brings the plan
    // advice; the notebook case has both.
    EXPECT_EQ(tiene_consejo(d, "enchufar"), c.enchufar) << c.nombre;
    EXPECT_EQ(tiene_consejo(d, "plan_energia"), c.plan_energia) << c.nombre;
  }
  auto in = base();
  in.power_scheme = PowerScheme{"a1841308-3541-4fab-bc81-f71556f20b4a", ""};
  in.power_status = {true, 0, 0, 80, 1};
  const auto d = diagnose_speed_test(in);
  // Battery, battery saver and plan each add a clause, and the sentence joins them in that order.
  EXPECT_EQ(condicion(d, "energia")->explicacion,
            "Está funcionando con batería, el ahorro de batería está activado y el plan de energía es Economizador. En "
            "esos modos Windows baja el procesador y deja que el disco entre en reposo más seguido, y la prueba da "
            "menos.");
  EXPECT_FALSE(d.condiciones_ok);
  EXPECT_EQ(d.veredicto, "Ahora no es buen momento para medir: la PC estaba en modo de ahorro de energía.");
  EXPECT_EQ(estado(diagnose_speed_test(base()), "energia"), "(ninguna)");
}

// Attention starts at 90 % load or below 1 GiB free, and either is enough: 89 % with exactly 1 GiB
// is ok, and one byte less is not.
TEST(Memoria, CargaYGibiLibre) {
  constexpr std::uint64_t GiB = 1'073'741'824;
  struct Caso {
    std::uint32_t carga;
    std::uint64_t libre;
    bool sistema;
    const char* estado;
    bool consejo;
  } casos[] = {{90, 8 * GiB, true, "atencion", true},
               {89, GiB, true, "ok", false},
               {89, GiB - 1, true, "atencion", true},
               {95, GiB / 2, false, "atencion", false}};
  for (const auto& c : casos) {
    auto in = base();
    in.is_system_drive = c.sistema;
    in.memory = MemoryStatus{c.carga, 16 * GiB, c.libre};
    const auto d = diagnose_speed_test(in);
    const auto x = condicion(d, "memoria");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->estado, c.estado) << c.carga << " " << c.libre;
    EXPECT_EQ(tiene_consejo(d, "memoria"), c.consejo);
    // Low memory spoils the conditions just when the system drive is the one tested. In the last
    // case, 95 % with another drive, the state still asks for attention, but there is no advice
    // and the conditions stay good.
    EXPECT_EQ(d.condiciones_ok, !c.consejo);
    EXPECT_EQ(x->explicacion.find(", que está en este disco") != std::string::npos, c.sistema && c.consejo);
  }
  auto in = base();
  in.memory = MemoryStatus{42, 16'000'000'000, 9'280'000'000};
  EXPECT_EQ(condicion(diagnose_speed_test(in), "memoria")->valor, "42 % en uso (9,28 GB libres de 16,0 GB)");
}

// The status number comes as text and is trimmed, so 3 with spaces still reads as encrypting. 3
// and 4, encrypting and decrypting, ask for attention, spoil the conditions and bring advice. 1,
// 5, 6 and the unknown 7 and 13 stay as info, and with no text at all nothing is listed.
TEST(BitLocker, TextosDeProteccion) {
  struct Caso {
    std::optional<std::string> texto;
    const char* estado;
    const char* valor;
    bool perturba;
  } casos[] = {{" 3 ", "atencion", "Cifrando", true},
               {"4", "atencion", "Descifrando", true},
               {"7", "info", "Desconocido", false},
               {"", "ok", "No", false},
               {"2", "ok", "No", false},
               {"1", "info", "Activado", false},
               {"6", "info", "Activado", false},
               {"5", "info", "Suspendido", false},
               {"13", "info", "Desconocido", false},
               {std::nullopt, "(ninguna)", "", false}};
  for (const auto& c : casos) {
    auto in = base();
    in.volume_security.bl = c.texto;
    const auto d = diagnose_speed_test(in);
    EXPECT_EQ(estado(d, "bitlocker"), c.estado) << c.texto.value_or("(nada)");
    if (const auto x = condicion(d, "bitlocker")) {
      EXPECT_EQ(x->valor, c.valor);
    }
    EXPECT_EQ(d.condiciones_ok, !c.perturba);
    EXPECT_EQ(tiene_consejo(d, "bitlocker"), c.perturba);
  }
}

// Either limit is enough: 5 MB/s of disk or 25 % of processor. 4.9 with 30 passes on the processor
// alone, 5.0 with 0 on the disk alone, and 4.9 with 24 misses both and stays as info.
TEST(Antivirus, OcupadoPorDiscoOProcesador) {
  struct Caso {
    double mb, cpu;
    const char* estado;
  } casos[] = {{4.9, 30, "atencion"}, {4.9, 24, "info"}, {5.0, 0, "atencion"}, {0.5, 25, "atencion"}};
  for (const auto& c : casos) {
    auto in = con_programas({{"MsMpEng.exe", c.mb, c.cpu}});
    in.volume_security.rt = true;
    const auto d = diagnose_speed_test(in);
    EXPECT_EQ(estado(d, "antivirus"), c.estado) << c.mb << " " << c.cpu;
  }
  auto in = con_programas({{"MsMpEng.exe", 4.9, 30}});
  in.volume_security.rt = true;
  // Defender is named once, through the real-time flag, so its own entry in the list is not
  // repeated; the entry marked 0 is left out too.
  in.volume_security.av = {{"Windows Defender", 1}, {"Avast Antivirus", 1}, {"Viejo AV", 0}};
  const auto x = condicion(diagnose_speed_test(in), "antivirus");
  EXPECT_EQ(x->valor, "Microsoft Defender en tiempo real · Avast Antivirus");
  EXPECT_TRUE(
      x->explicacion.ends_with(" Esta vez Microsoft Defender movió 4,9 MB/s y usó 30 % del procesador, así que "
                               "pudo restarle algo."));
  auto nada = base();
  EXPECT_EQ(estado(diagnose_speed_test(nada), "antivirus"), "(ninguna)");
  // Defender's entry is enough for the condition to exist, but it does not say whether real-time
  // protection is on, so the value stays empty until the flag is set below.
  nada.volume_security.av = {{"Microsoft Defender Antivirus", 1}};
  const auto solo = condicion(diagnose_speed_test(nada), "antivirus");
  ASSERT_TRUE(solo);
  EXPECT_EQ(solo->valor, "");
  nada.volume_security.rt = false;
  EXPECT_EQ(condicion(diagnose_speed_test(nada), "antivirus")->valor, "Defender en tiempo real apagado");
}

// Two sources are combined: the volume's setting, which may be missing, and what the drive
// reports. On an SSD a no from either asks for attention. With no setting, a drive that reports
// TRIM on is not enough to say ok, so nothing is listed. A hard disk is not judged, even with both
// at no.
TEST(Trim, Matriz) {
  using T = salud::TrimState;
  struct Caso {
    const char* medio;
    std::optional<bool> ajuste;
    T soporte;
    const char* estado;
  } casos[] = {
      {"SSD", true, T::desconocido, "ok"},
      {"SSD", true, T::desactivado, "atencion"},
      {"SSD", std::nullopt, T::desactivado, "atencion"},
      {"SSD", std::nullopt, T::activado, "(ninguna)"},
      {"SSD", false, T::activado, "atencion"},
      {"SSD", true, T::activado, "ok"},
      {"HDD", false, T::desactivado, "(ninguna)"},
  };
  for (const auto& c : casos) {
    auto in = base();
    in.link_before.medium = c.medio;
    in.volume_security.trim = c.ajuste;
    in.link_before.trim_enabled = c.soporte;
    const auto d = diagnose_speed_test(in);
    EXPECT_EQ(estado(d, "trim"), c.estado) << c.medio << " " << int(c.soporte);
    EXPECT_EQ(tiene_consejo(d, "trim"), std::string(c.estado) == "atencion");
  }
}

TEST(Sistema, SiempreJuzgado) {
  auto in = base();
  EXPECT_EQ(condicion(diagnose_speed_test(in), "sistema")->valor, "No");
  in.is_system_drive = true;
  const auto x = condicion(diagnose_speed_test(in), "sistema");
  // Being the system drive is a fact and not a fault, so the state is info and not atencion.
  EXPECT_EQ(x->estado, "info");
  EXPECT_EQ(x->valor_en, "Yes, Windows is installed here");
}

}  // namespace
