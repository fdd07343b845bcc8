/*
 * Pins down how a filled-in disk health report becomes a score, a state, a list of reasons, a
 * verdict in Spanish and English and an estimate of remaining life. A small helper starts from an
 * empty report, lets a lambda set a few fields and runs salud::health_verdict_texts on it in
 * place. Expected results are literal numbers and whole sentences, so a change of rounding, limit
 * or wording shows up here. Further tests call the text helpers directly and fix the JSON form,
 * where key order and nulls matter to readers. No state is shared between tests.
 */
#include "salud/veredicto.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "plataforma/texto_windows.h"

namespace {

using salud::HealthReport;

// The callback sets only what a case is about; the other fields keep the defaults of a new report,
// which the verdict code reads as not reported. The returned report holds both the inputs and the
// results.
HealthReport juzgado(const std::function<void(HealthReport&)>& poner) {
  HealthReport r;
  poner(r);
  salud::health_verdict_texts(r);
  return r;
}

// Score, state and reasons are checked together because none follows from the others alone. A
// score under 25 means falla and one under 70 atencion, but a reason can worsen the state by
// itself: one reallocated sector leaves 95 points and still gives atencion, while wear of 30 has a
// reason, 70 points and stays bien.
TEST(HealthVerdict, ScoreAndStateTable) {
  struct Caso {
    const char* nombre;
    std::function<void(HealthReport&)> poner;
    // Empty means that no score can be given, which is not the same as 0: a report with only the
    // word from Windows, or only uncorrectable sectors, has a state but no score.
    std::optional<std::uint8_t> pct;
    const char* estado;
    std::size_t motivos;
  };
  // Deductions are bounded: 1 reallocated sector takes 5.5 points but 100 take only 40, and 30
  // pending ones take 50. The rows 25/24 and 70/69 sit on both sides of a limit, so moving it by
  // one point breaks a row. Wear of 255 checks that 100 - 255 ends at 0.
  const Caso casos[] = {
      {"sin datos", [](HealthReport&) {}, std::nullopt, "desconocido", 0},
      {"Healthy sin datos", [](HealthReport& r) { r.salud_windows = "Healthy"; }, std::nullopt, "bien", 0},
      {"Warning sin datos", [](HealthReport& r) { r.salud_windows = "Warning"; }, std::nullopt, "atencion", 1},
      {"sólo horas", [](HealthReport& r) { r.horas_encendido = 10; }, 100, "bien", 0},
      {"incorregibles solos no son datos", [](HealthReport& r) { r.sectores_incorregibles = 1; }, std::nullopt,
       "atencion", 1},
      {"desgaste 35", [](HealthReport& r) { r.desgaste_pct = 35; }, 65, "atencion", 1},
      {"1 reasignado", [](HealthReport& r) { r.sectores_reasignados = 1; }, 95, "atencion", 1},
      {"100 reasignados topan en 40", [](HealthReport& r) { r.sectores_reasignados = 100; }, 60, "atencion", 1},
      {"30 pendientes", [](HealthReport& r) { r.sectores_pendientes = 30; }, 50, "atencion", 1},
      {"25 no es falla", [](HealthReport& r) { r.desgaste_pct = 75; }, 25, "atencion", 1},
      {"24 es falla", [](HealthReport& r) { r.desgaste_pct = 76; }, 24, "falla", 1},
      {"70 no es atencion", [](HealthReport& r) { r.desgaste_pct = 30; }, 70, "bien", 1},
      {"69 es atencion", [](HealthReport& r) { r.desgaste_pct = 31; }, 69, "atencion", 1},
      {"desgaste 255", [](HealthReport& r) { r.desgaste_pct = 255; }, 0, "falla", 1},
      {"Unhealthy topa en 20",
       [](HealthReport& r) {
         // The hours supply a fact to score, worth 100 by itself; a word from Windows alone gives
         // no number, as the Healthy row shows, and the cap of 20 would have nothing to act on.
         r.horas_encendido = 5;
         r.salud_windows = "Unhealthy";
       },
       20, "falla", 1},
      {"aviso 0x01 con reserva baja: un motivo, tope 10",
       [](HealthReport& r) {
         // Bit 0 and the spare figures (5 against a threshold of 10) describe the same problem, so
         // they must merge into one reason. Wear of 0 deducts nothing, which leaves the cap as the
         // source of the 10.
         r.aviso_critico_nvme = 0x01;
         r.reserva_pct = 5;
         r.reserva_umbral_pct = 10;
         r.desgaste_pct = 0;
       },
       10, "falla", 1},
      {"reserva baja sin el bit",
       [](HealthReport& r) {
         r.aviso_critico_nvme = 0;
         r.reserva_pct = 5;
         r.reserva_umbral_pct = 10;
         r.desgaste_pct = 0;
       },
       10, "falla", 1},
      {"aviso 0x02 sin tope",
       [](HealthReport& r) {
         // Bit 1 adds a reason and lowers the state without touching the score, unlike bit 0
         // above, which caps it at 10.
         r.aviso_critico_nvme = 0x02;
         r.desgaste_pct = 0;
       },
       100, "atencion", 1},
      {"bits 6 y 7 no cuentan",
       [](HealthReport& r) {
         // 0xC0 is 0x80 + 0x40, bits 7 and 6 only: a nonzero byte is not enough for a reason, the
         // known bits have to be told apart.
         r.aviso_critico_nvme = 0xC0;
         r.desgaste_pct = 0;
       },
       100, "bien", 0},
      {"sectores dañados restan 5",
       [](HealthReport& r) {
         r.horas_encendido = 1;
         r.registro = salud::EventSummary{};
         r.registro->sectores_danados = 2;
       },
       95, "atencion", 1},
      {"desconexiones no cuentan",
       [](HealthReport& r) {
         r.horas_encendido = 1;
         r.registro = salud::EventSummary{};
         r.registro->desconexiones = 9;
       },
       100, "bien", 0},
      {"todo junto sin bajar de 0",
       [](HealthReport& r) {
         // Wear takes 50 points and pending sectors reach 50 already at 30, so nothing is left for
         // the media errors to take. The score must stop at 0 while all three reasons are still
         // listed.
         r.desgaste_pct = 50;
         r.sectores_pendientes = 100;
         r.errores_medio = 100;
       },
       0, "falla", 3},
  };
  for (const auto& c : casos) {
    const auto r = juzgado(c.poner);
    EXPECT_EQ(r.salud_pct, c.pct) << c.nombre;
    EXPECT_EQ(r.estado, c.estado) << c.nombre;
    EXPECT_EQ(r.motivos.size(), c.motivos) << c.nombre;
  }
}

// Shows how a verdict is put together: an opening chosen by the state, the reason with its first
// letter lowered after a colon, and closing advice. Apart from one prefix check, sentences are
// compared whole, so punctuation counts too.
TEST(HealthVerdict, ReasonsTextsAndVerdicts) {
  const auto uno = juzgado([](HealthReport& r) { r.sectores_reasignados = 1; });
  ASSERT_EQ(uno.motivos.size(), 1u);
  // The table above expects 95 for this same report: 100 - 5.5 is 94.5 and rounds to 95, while 100
  // - 6 would be 94. The score is therefore computed from the exact deduction, not from this
  // rounded one.
  EXPECT_EQ(uno.motivos[0].resta, 6);  // 5.5 rounded away from zero
  EXPECT_EQ(uno.motivos[0].texto, "El disco reemplazó 1 sectores dañados por reservas.");
  EXPECT_EQ(
      uno.veredicto,
      "Conviene vigilarlo: el disco reemplazó 1 sectores dañados por reservas. Ten una copia de seguridad al día.");
  EXPECT_EQ(uno.veredicto_en,
            "Keep an eye on it: the drive replaced 1 damaged sectors with spares. Keep your backup up to date.");

  const auto pendientes = juzgado([](HealthReport& r) { r.sectores_pendientes = 30; });
  EXPECT_EQ(pendientes.motivos[0].resta, 50);
  // This reason already tells the user to copy the data, so the closing sentence about a backup,
  // present in the reallocated-sector verdict, is left out.
  EXPECT_EQ(pendientes.veredicto,
            "Conviene vigilarlo: hay 30 sectores que no se pueden leer y esperan reemplazo: copia lo importante.");
  EXPECT_EQ(pendientes.veredicto_en,
            "Keep an eye on it: 30 sectors cannot be read and await replacement: back up your data.");

  const auto miles = juzgado([](HealthReport& r) { r.sectores_pendientes = 1234; });
  EXPECT_EQ(miles.motivos[0].texto,
            "Hay 1.234 sectores que no se pueden leer y esperan reemplazo: copia lo importante.");
  EXPECT_EQ(miles.motivos[0].texto_en, "1,234 sectors cannot be read and await replacement: back up your data.");

  // Wear of 35 brings the score to 65 and so the state to atencion, but its reason is only info.
  // It is not quoted in the verdict, which falls back to a general sentence.
  const auto gasto = juzgado([](HealthReport& r) { r.desgaste_pct = 35; });
  EXPECT_EQ(gasto.motivos[0].gravedad, "info");
  EXPECT_EQ(gasto.motivos[0].resta, 35);
  EXPECT_EQ(gasto.motivos[0].texto, "Desgaste normal por uso: 35 % de la vida útil.");
  EXPECT_EQ(gasto.motivos[0].texto_en, "Normal wear: 35% of rated life used.");
  EXPECT_EQ(gasto.veredicto, "Conviene vigilarlo y tener una copia de seguridad al día.");
  EXPECT_EQ(gasto.veredicto_en, "Keep an eye on it and keep your backup up to date.");

  const auto critico = juzgado([](HealthReport& r) {
    r.aviso_critico_nvme = 0x01;
    r.reserva_pct = 5;
    r.reserva_umbral_pct = 10;
    r.desgaste_pct = 0;
  });
  ASSERT_EQ(critico.motivos.size(), 1u);
  EXPECT_EQ(critico.motivos[0].texto, "La reserva de bloques quedó por debajo del mínimo.");
  EXPECT_EQ(critico.veredicto,
            "El disco puede fallar pronto: la reserva de bloques quedó por debajo del mínimo. Copia ya lo importante y "
            "planea reemplazarlo.");
  EXPECT_EQ(critico.veredicto_en,
            "The drive may fail soon: spare capacity fell below the threshold. Back up now and plan to replace it.");

  // Without the warning byte the text gives both percentages; with bit 0 set, as in the case
  // before, the same shortage is told without numbers.
  const auto reserva = juzgado([](HealthReport& r) {
    r.reserva_pct = 5;
    r.reserva_umbral_pct = 10;
  });
  EXPECT_EQ(reserva.motivos[0].texto, "La reserva descargó al 5 %, por debajo del mínimo (10 %).");
  EXPECT_EQ(reserva.motivos[0].texto_en, "Spare dropped to 5%, below the 10% threshold.");

  const auto sano = juzgado([](HealthReport& r) { r.horas_encendido = 1; });
  EXPECT_EQ(sano.veredicto, "El disco está sano. No hace falta hacer nada.");
  EXPECT_EQ(sano.veredicto_en, "The drive is healthy. Nothing to do.");
  const auto fallado = juzgado([](HealthReport& r) {
    r.desgaste_pct = 90;
    r.sectores_pendientes = 100;
    r.errores_medio = 100;
  });
  EXPECT_EQ(fallado.estado, "falla");
  // rfind with position 0 can match only at the start, so this is a prefix test: the wear reason
  // comes first, in a stronger wording than the one for 35, and the text after it is left open.
  EXPECT_EQ(fallado.veredicto.rfind("El disco puede fallar pronto: ya gastó el 90 % de su vida útil.", 0), 0u)
      << fallado.veredicto;

  // Unknown health: the USB adapter, then the missing rights, then nothing.
  const auto usb = juzgado([](HealthReport& r) {
    // With both flags set, the explanation about the adapter has to win over the advice to run as
    // administrator, which is given when its flag stands alone.
    r.smart_bloqueado_usb = true;
    r.requiere_admin = true;
  });
  EXPECT_EQ(usb.veredicto,
            "No se puede saber la salud: el adaptador USB no deja leer los datos internos del disco (SMART). Conectado "
            "por SATA o a otro adaptador se podría ver.");
  const auto admin = juzgado([](HealthReport& r) { r.requiere_admin = true; });
  EXPECT_EQ(admin.veredicto, "Para saber la salud de este disco hay que abrir Quorvane como administrador.");
  EXPECT_EQ(admin.veredicto_en, "Run Quorvane as administrator to read this drive's health.");
  const auto nada = juzgado([](HealthReport&) {});
  EXPECT_EQ(nada.veredicto, "Este disco no informa su salud.");
  EXPECT_EQ(nada.veredicto_en, "This drive does not report its health.");
}

// A limit given by the drive replaces the default for its medium, and the critical limit has
// priority over the warning one. Reaching the limit is enough: an HDD at 55, or an SSD at 70 with
// a warning limit of 70, already gets a reason.
TEST(HealthVerdict, TemperatureLimits) {
  struct Caso {
    std::string medio;
    std::int32_t t;
    std::optional<std::int32_t> aviso, critica;
    bool motivo;
  };
  // The row with 80, 70 and 85 has no reason: it is past the warning limit but under the critical
  // one, which counts. In the last row -5 is above -10, so a negative limit must be taken as a
  // real value.
  const Caso casos[] = {{"SSD", 76, {}, {}, true},  {"SSD", 74, {}, {}, false}, {"HDD", 55, {}, {}, true},
                        {"HDD", 54, {}, {}, false}, {"", 75, {}, {}, true},     {"SSD", 80, 70, 85, false},
                        {"SSD", 70, 70, {}, true},  {"HDD", -5, {}, -10, true}};
  for (const auto& c : casos) {
    const auto r = juzgado([&](HealthReport& x) {
      x.medio = c.medio;
      x.temperatura = c.t;
      x.temperatura_aviso = c.aviso;
      x.temperatura_critica = c.critica;
    });
    EXPECT_EQ(r.motivos.size(), c.motivo ? 1u : 0u) << c.medio << " " << c.t;
  }
  const auto caliente = juzgado([](HealthReport& r) {
    r.temperatura = 76;
    r.horas_encendido = 1;
  });
  EXPECT_EQ(caliente.motivos[0].texto, "Está a 76 °C, demasiado caliente: mejora la ventilación.");
  // The first letter lowered by its Unicode mapping, accent kept.
  EXPECT_EQ(
      caliente.veredicto,
      "Conviene vigilarlo: está a 76 °C, demasiado caliente: mejora la ventilación. Ten una copia de seguridad al "
      "día.");
  EXPECT_EQ(caliente.veredicto_en,
            "Keep an eye on it: it is at 76 °C, too hot: improve airflow. Keep your backup up to date.");
}

// Seven reasons come out of six fields because 0x06 sets two bits. They go falla, atencion, info,
// and inside each group by falling deduction; a falla reason that costs 0 points still precedes an
// atencion reason that costs 12.
TEST(HealthVerdict, ReasonsSortedBySeverityThenDeduction) {
  const auto r = juzgado([](HealthReport& x) {
    x.desgaste_pct = 10;          // info 10
    x.sectores_reasignados = 10;  // atencion 10
    x.sectores_pendientes = 1;    // atencion 12
    x.errores_crc = 1;            // info 0
    x.salud_windows = "Warning";  // atencion 0
    x.aviso_critico_nvme = 0x06;  // atencion 0 (bit 1), falla 0 (bit 2)
  });
  std::vector<std::pair<std::string, int>> orden;
  for (const auto& m : r.motivos) orden.emplace_back(m.gravedad, m.resta);
  EXPECT_EQ(orden, (std::vector<std::pair<std::string, int>>{{"falla", 0},
                                                             {"atencion", 12},
                                                             {"atencion", 10},
                                                             {"atencion", 0},
                                                             {"atencion", 0},
                                                             {"info", 10},
                                                             {"info", 0}}));
  // Positions 3 and 4 tie on both sort keys, so they must keep the order in which they were
  // created; a sort that is not stable could swap them.
  EXPECT_EQ(r.motivos[3].texto, "La temperatura está fuera de lo seguro.");  // made before Windows' warning
  EXPECT_EQ(r.motivos[6].texto,
            "Hubo 1 error de transmisión en toda su vida: es normal (por ejemplo al conectarlo o "
            "por un cable movido).");
  // 100 - 10 (wear) - 10 (reallocated) - 12 (pending), capped at 10 by bit 2.
  EXPECT_EQ(r.salud_pct, 10);
}

TEST(HealthVerdict, EventReasonsAndTransmissionErrors) {
  const auto r = juzgado([](HealthReport& x) {
    x.horas_encendido = 1;
    // By position: 30 days, 2 restarts, 1234 retries, 3 damaged sectors, 4 file-system warnings, 5
    // disconnections, 6 controller errors and an empty `ultimo`. The counts differ, so a swapped
    // member shows in the texts; the 5 appears in none of them.
    x.registro = salud::EventSummary{30, 2, 1234, 3, 4, 5, 6, std::nullopt};
    x.errores_crc = 1500;
  });
  std::vector<std::string> es, en;
  for (const auto& m : r.motivos) {
    es.push_back(m.texto);
    en.push_back(m.texto_en);
  }
  EXPECT_EQ(r.motivos[0].resta, 5);
  EXPECT_EQ(es, (std::vector<std::string>{
                    "Windows encontró 3 lecturas fallidas por sectores dañados en 30 días.",
                    "Hubo 1.500 errores de transmisión: revisa o cambia el cable SATA.",
                    "En los últimos 30 días dejó de responder 2 veces y Windows tuvo que reiniciarlo. Suele ser el "
                    "firmware, la alimentación, el conector o el propio disco: actualiza el firmware y ten una copia "
                    "al día.",
                    "Windows registró 6 errores de comunicación con el disco en 30 días.",
                    "Windows tuvo que repetir 1.234 lecturas o escrituras en 30 días.",
                    "Hay 4 avisos de daño en el sistema de archivos: conviene revisarlo (chkdsk).",
                }));
  EXPECT_EQ(en[1], "1,500 transmission errors: check or replace the SATA cable.");
  EXPECT_EQ(en[4], "Windows had to retry 1,234 reads or writes in 30 days.");
  EXPECT_EQ(en[5], "4 file-system corruption warnings: run a check (chkdsk).");
  EXPECT_EQ(r.salud_pct, 95);
  const auto pocos = juzgado([](HealthReport& x) { x.errores_crc = 10; });
  EXPECT_EQ(pocos.motivos[0].texto_en,
            "A few transmission errors in its lifetime: this is normal (for example when "
            "plugging it in or a loose cable).");
}

// The estimate scales the hours already used by life left over life spent: with wear u, hours *
// (100 - u) / u. A year counts 365 days. An SSD needs at least 100 hours of use, as the 99 and 100
// cases show, and an HDD gets no estimate even with wear and hours.
TEST(HealthVerdict, RemainingLife) {
  const auto corta = juzgado([](HealthReport& r) {
    r.medio = "SSD";
    r.desgaste_pct = 0;
    r.horas_encendido = 99;
  });
  EXPECT_FALSE(corta.vida_restante);
  const auto nueva = juzgado([](HealthReport& r) {
    r.medio = "SSD";
    r.desgaste_pct = 0;
    r.horas_encendido = 100;
  });
  ASSERT_TRUE(nueva.vida_restante);
  // Wear of 0 would divide by zero, so it counts as 1: 100 * 99 / 1 = 9,900 hours. The real wear
  // is below that, which makes the figure a lower bound, and the note says so.
  EXPECT_TRUE(nueva.vida_restante->al_menos);
  EXPECT_EQ(nueva.vida_restante->horas_uso, 9900u);
  EXPECT_EQ(nueva.vida_restante->tb_por_escribir, std::nullopt);
  // 9,900 h: 3.39 years at 8 h a day, 1.13 always on.
  EXPECT_EQ(nueva.vida_restante->nota,
            "Al ritmo de uso actual le quedan más de 9.900 horas de uso: 3,4 años si la PC está encendida 8 horas por "
            "día (1,1 si está siempre encendida).");
  EXPECT_EQ(nueva.vida_restante->nota_en,
            "At the current pace it has more than 9,900 hours of use left: 3.4 years at 8 hours a day (1.1 if always "
            "on).");
  // u = 50: the hours left equal the hours used; 146,000 h are 50 years at 8 h.
  const auto cincuenta = juzgado([](HealthReport& r) {
    r.medio = "SSD";
    r.desgaste_pct = 50;
    r.horas_encendido = 146000;
    r.bytes_escritos = 250000000000000ull;  // 250 TB: as much again
  });
  ASSERT_TRUE(cincuenta.vida_restante);
  EXPECT_FALSE(cincuenta.vida_restante->al_menos);
  EXPECT_DOUBLE_EQ(cincuenta.vida_restante->anios_8h, 50.0);
  // At 50% wear the drive can take as much as it has already written; 250,000,000,000,000 bytes
  // are 250 decimal terabytes. Without a byte count, as in the case before, this stays empty.
  EXPECT_DOUBLE_EQ(*cincuenta.vida_restante->tb_por_escribir, 250.0);
  EXPECT_EQ(cincuenta.vida_restante->nota,
            "Al ritmo de uso actual le quedan unas 146.000 horas de uso: 50 años si la PC está encendida 8 horas por "
            "día (17 si está siempre encendida). Se pueden escribir unas 250 TB más.");
  EXPECT_EQ(cincuenta.vida_restante->nota_en,
            "At the current pace it has about 146,000 hours of use left: 50 years at 8 hours a day (17 if always on). "
            "It can take about 250 TB more of writes.");
  const auto mas = juzgado([](HealthReport& r) {
    r.medio = "SSD";
    r.desgaste_pct = 50;
    r.horas_encendido = 146030;  // 50.01 years
  });
  EXPECT_NE(mas.vida_restante->nota.find(": más de 50 años si"), std::string::npos) << mas.vida_restante->nota;
  EXPECT_NE(mas.vida_restante->nota_en.find(": over 50 years at"), std::string::npos);
  // Wear can be above 100. The factor 100 - 120 is negative, so the hours are held at 0 and the
  // note gives up the projection.
  const auto gastada = juzgado([](HealthReport& r) {
    r.medio = "SSD";
    r.desgaste_pct = 120;
    r.horas_encendido = 20000;
  });
  ASSERT_TRUE(gastada.vida_restante);
  EXPECT_EQ(gastada.vida_restante->horas_uso, 0u);
  EXPECT_EQ(gastada.vida_restante->nota,
            "Ya superó la vida útil declarada: no se puede estimar cuánto más va a durar.");
  const auto hdd = juzgado([](HealthReport& r) {
    r.medio = "HDD";
    r.desgaste_pct = 10;
    r.horas_encendido = 20000;
  });
  EXPECT_FALSE(hdd.vida_restante);
}

// Running the function on its own output must not list reasons twice, so it has to rebuild its
// results from the inputs. Comparing the JSON dumps covers all serialized fields at once.
TEST(HealthVerdict, ASecondRunGivesTheSameRecord) {
  HealthReport r;
  r.medio = "SSD";
  r.desgaste_pct = 12;
  r.horas_encendido = 5000;
  r.sectores_reasignados = 3;
  r.salud_windows = "Warning";
  r.bytes_escritos = 12345678901234ull;
  salud::health_verdict_texts(r);
  const std::string primera = salud::to_json(r).dump();
  r.vida_restante->ritmo_dias = 9;  // pace data is dropped by a new run
  salud::health_verdict_texts(r);
  EXPECT_EQ(salud::to_json(r).dump(), primera);
}

TEST(JoinWithConjunction, ListsOfEveryLength) {
  EXPECT_EQ(salud::join_with_conjunction({}, "y"), "");
  EXPECT_EQ(salud::join_with_conjunction({"a"}, "y"), "a");
  EXPECT_EQ(salud::join_with_conjunction({"a", "b"}, "and"), "a and b");
  EXPECT_EQ(salud::join_with_conjunction({"a", "b", "c"}, "y"), "a, b y c");
}

TEST(LowerFirstLetter, FullUnicodeMappingOfTheFirstCharacterOnly) {
  EXPECT_EQ(plataforma::lower_first_letter("Está A"), "está A");
  EXPECT_EQ(plataforma::lower_first_letter("Ünico"), "ünico");
  // The result is longer than the input: two bytes (C4 B0) become three (69 CC 87), so the lowered
  // letter does not fit in the place of the old one.
  EXPECT_EQ(plataforma::lower_first_letter("\xC4\xB0stanbul"), "i\xCC\x87stanbul");  // U+0130 -> i + U+0307
  EXPECT_EQ(plataforma::lower_first_letter("1 error"), "1 error");
  EXPECT_EQ(plataforma::lower_first_letter(""), "");
  // FF never occurs in UTF-8, so the text must come back unchanged, with the A after it untouched.
  // The literal is split because A is a hexadecimal digit and would otherwise join the escape.
  EXPECT_EQ(plataforma::lower_first_letter("\xFF"
                                           "A"),
            "\xFF"
            "A");
}

TEST(HealthReportJson, FortyThreeKeysInOrderWithNulls) {
  HealthReport r;
  auto j = salud::to_json(r);
  const std::vector<std::string> claves = {"numero",
                                           "modelo",
                                           "serie",
                                           "firmware",
                                           "bus",
                                           "medio",
                                           "es_admin",
                                           "requiere_admin",
                                           "que_falta",
                                           "que_falta_en",
                                           "smart_bloqueado_usb",
                                           "fuentes",
                                           "salud_windows",
                                           "temperatura",
                                           "temperatura_max",
                                           "temperatura_aviso",
                                           "temperatura_critica",
                                           "horas_encendido",
                                           "ciclos_encendido",
                                           "apagados_inseguros",
                                           "desgaste_pct",
                                           "reserva_pct",
                                           "reserva_umbral_pct",
                                           "bytes_leidos",
                                           "bytes_escritos",
                                           "errores_medio",
                                           "entradas_registro_errores",
                                           "errores_lectura",
                                           "errores_escritura",
                                           "sectores_reasignados",
                                           "sectores_pendientes",
                                           "sectores_incorregibles",
                                           "errores_crc",
                                           "arranques_motor",
                                           "aviso_critico_nvme",
                                           "atributos",
                                           "registro",
                                           "salud_pct",
                                           "estado",
                                           "veredicto",
                                           "veredicto_en",
                                           "motivos",
                                           "vida_restante"};
  std::vector<std::string> vistas;
  for (auto it = j.begin(); it != j.end(); ++it) vistas.push_back(it.key());
  EXPECT_EQ(vistas, claves);
  // nlohmann's non-const operator[] inserts null for a missing key, so these checks mean something
  // only after the key list above has matched.
  EXPECT_TRUE(j["temperatura"].is_null());
  EXPECT_TRUE(j["registro"].is_null());
  EXPECT_TRUE(j["salud_pct"].is_null());
  EXPECT_TRUE(j["atributos"].is_array());
  EXPECT_EQ(j["estado"], "desconocido");

  salud::RemainingLife v;
  // JSON has no infinity or NaN, so such numbers must be written as null; the finite 2.5 next to
  // them shows that ordinary values pass through.
  v.anios_8h = std::numeric_limits<double>::infinity();
  v.anios_24h = std::nan("");
  v.tb_por_escribir = -std::numeric_limits<double>::infinity();
  v.anios_ritmo = 2.5;
  r.vida_restante = v;
  r.registro = salud::EventSummary{};
  j = salud::to_json(r);
  EXPECT_EQ(j["vida_restante"].dump(),
            R"({"horas_uso":0,"anios_8h":null,"anios_24h":null,"tb_por_escribir":null,"al_menos":false,"nota":"",)"
            R"("nota_en":"","ritmo_por_dia":null,"ritmo_dias":null,"limite_escritura":null,"anios_ritmo":2.5,)"
            R"("fecha_limite":null})");
  EXPECT_EQ(j["registro"].dump(),
            R"({"dias":30,"reinicios":0,"reintentos":0,"sectores_danados":0,"sistema_archivos":0,"desconexiones":0,)"
            R"("controlador":0,"ultimo":null})");
}

}  // namespace
