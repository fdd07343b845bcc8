/*
 * Checks the decoding of raw health pages and what is made of the decoded values. Most tests build
 * a page with known numbers at known offsets, parse it and compare, then cut it short or push
 * values just past a limit. For ATA drives the path has two steps: smart_attribute_rows turns the
 * pages into display rows, and fields_from_smart_rows then picks the report fields out of those
 * rows, using the medium and model already set in the report. The attribute table and the texts it
 * carries are checked by themselves at the beginning and the end.
 */
#include "salud/smart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "salud/constructor.h"
#include "salud/paginas_salud.h"

namespace {

using salud::AttributeClass;

TEST(SmartAttributeTable, FiftyOneIdsAscendingWithTheirClassesAndTexts) {
  const auto t = salud::smart_attribute_table();
  // The size, the strictly rising ids and the membership check in the loop together prove that the
  // table holds exactly the 51 ids listed below; none of the three would be enough alone.
  ASSERT_EQ(t.size(), 51u);
  // The classes as the attribute knowledge assigns them; every other id is 0.
  const std::map<int, int> clases = {{5, 1},   {10, 1},  {171, 1}, {172, 1}, {181, 1}, {182, 1}, {184, 1}, {187, 1},
                                     {196, 1}, {197, 1}, {198, 1}, {199, 2}, {190, 3}, {194, 3}, {9, 4},   {4, 5},
                                     {12, 5},  {169, 6}, {177, 6}, {231, 6}, {241, 7}, {242, 8}, {174, 9}, {192, 9}};
  const std::set<int> ids = {1,   2,   3,   4,   5,   7,   8,   9,   10,  11,  12,  13,  169, 170, 171, 172, 173,
                             174, 177, 179, 180, 181, 182, 183, 184, 187, 188, 189, 190, 191, 192, 193, 194, 195,
                             196, 197, 198, 199, 200, 202, 220, 225, 230, 231, 232, 233, 240, 241, 242, 249, 254};
  // Starts below any id, so the first row passes the strict comparison. Equal neighbours fail it,
  // which rules out duplicates.
  int anterior = -1;
  for (const auto& f : t) {
    EXPECT_GT(int(f.id), anterior);
    anterior = f.id;
    EXPECT_TRUE(ids.count(f.id)) << int(f.id);
    const auto c = clases.find(f.id);
    EXPECT_EQ(int(f.clase), c == clases.end() ? 0 : c->second) << int(f.id);
    EXPECT_NE(std::string(f.nombre), "");
    EXPECT_NE(std::string(f.nombre_en), "");
    EXPECT_GT(std::string(f.explicacion).size(), 20u) << int(f.id);
    EXPECT_GT(std::string(f.explicacion_en).size(), 20u) << int(f.id);
    // Compares addresses and not contents: the lookup has to return the table's own row, not a
    // copy.
    EXPECT_EQ(salud::find_smart_attribute(f.id), &f);
  }
  EXPECT_EQ(salud::find_smart_attribute(6), nullptr);
  EXPECT_EQ(salud::find_smart_attribute(0), nullptr);
  EXPECT_STREQ(salud::find_smart_attribute(197)->nombre, "Sectores pendientes");
  EXPECT_STREQ(salud::find_smart_attribute(199)->nombre_en, "UltraDMA CRC errors");
}

TEST(SmartTotalUnit, BrandRowsAgainstModelTexts) {
  struct Caso {
    const char* modelo;
    std::uint64_t unidad;
  };
  // Model strings as drives report them in their identify page.
  const Caso casos[] = {
      {"Samsung SSD 870 EVO 500GB", 512},
      {"KINGSTON SA400S37240G", 1073741824},
      {"INTEL SSDSC2KW256G8", 33554432},
      {"intel ssdsc2bb480g4", 33554432},
      {"SanDisk SDSSDA240G", 1073741824},
      {"Crucial_CT500MX500SSD1", 512},
      {"WDC WD10EZEX-08WN4A0", 512},
      {"T-FORCE STEAMROLLER", 1073741824},  // TEAM inside a longer word
      {"XPNYZ 1TB", 1073741824},
      {"Silicon Power SPCC", 1073741824},
      {"SILICONPOWER", 512},
      {"QEMU HARDDISK", 512},
      {"", 512},
  };
  // The unit is the number of bytes one raw count of a total stands for: 512 is a sector, 33554432
  // is 32 MiB and 1073741824 is 1 GiB. Brand texts match anywhere in the model and in either case,
  // so "XPNYZ" is taken as PNY. "SILICONPOWER" in one word matches no brand and falls back to 512.
  for (const auto& c : casos) EXPECT_EQ(salud::smart_total_unit(c.modelo), c.unidad) << c.modelo;
}

TEST(NvmeWarningTexts, OneEntryPerLowSixBitsInOrder) {
  EXPECT_TRUE(salud::nvme_warning_texts(0).empty());
  // 0xC0 sets only bits 6 and 7, which have no text and must be ignored without error.
  EXPECT_TRUE(salud::nvme_warning_texts(0xC0).empty());
  const auto dos = salud::nvme_warning_texts(0x02);
  ASSERT_EQ(dos.size(), 1u);
  EXPECT_EQ(dos[0].texto, "La temperatura está fuera de lo seguro");
  EXPECT_FALSE(dos[0].grave);
  const auto todos = salud::nvme_warning_texts(0xFF);
  ASSERT_EQ(todos.size(), 6u);
  // Of the six warnings only the temperature one, bit 1, is not serious. The texts follow bit
  // order from the lowest up, so entry 5 belongs to 0x20.
  const bool graves[] = {true, false, true, true, true, true};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(todos[i].grave, graves[i]) << i;
  EXPECT_EQ(todos[0].texto_en, "Spare capacity fell below the threshold");
  EXPECT_EQ(todos[5].texto, "La memoria persistente se puso en sólo lectura");
}

TEST(ParseNvmeHealthLog, FieldsAtTheirOffsets) {
  prueba::CamposNvme c;
  c.aviso = 0x05;
  c.kelvin = 310;
  c.reserva = 97;
  c.umbral = 5;
  c.usado = 3;
  // The ten counters get consecutive values from 11, so that a counter read from its neighbour's
  // offset gives a wrong number. The array `cs` below must list them in this same order.
  c.leidas = 11;
  c.escritas = 12;
  c.lecturas = 13;
  c.escrituras = 14;
  c.ocupado = 15;
  c.ciclos = 16;
  c.horas = 17;
  c.inseguros = 18;
  c.errores_medio = 19;
  c.entradas = 20;
  c.min_aviso = 21;
  c.min_critica = 22;
  c.sensores_kelvin = {300, 0, 200, 201, 499, 500, 320};
  const auto l = salud::parse_nvme_health_log(prueba::nvme_log(c));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->aviso_critico, 0x05);
  EXPECT_TRUE(l->compuesta_valida);
  // Whole degrees are kelvin less 273, so 310 becomes 37.
  EXPECT_EQ(l->compuesta, 37);
  EXPECT_EQ(l->reserva, 97);
  EXPECT_EQ(l->reserva_umbral, 5);
  EXPECT_EQ(l->usado, 3);
  const salud::Contador128* cs[] = {&l->unidades_leidas, &l->unidades_escritas,  &l->lecturas,
                                    &l->escrituras,      &l->tiempo_ocupado,     &l->ciclos,
                                    &l->horas,           &l->apagados_inseguros, &l->errores_medio,
                                    &l->entradas_errores};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cs[i]->saturado(), std::uint64_t(11 + i)) << i;
  EXPECT_EQ(l->minutos_aviso, 21u);
  EXPECT_EQ(l->minutos_critica, 22u);
  // Of the seven sensors, 0, 200 and 500 are dropped, while 201 and 499 stay: both limits are
  // exclusive. The ones left close up, so a position in this list is not the sensor's number.
  EXPECT_EQ(l->sensores, (std::vector<std::int32_t>{27, -72, 226, 47}));
}

TEST(ParseNvmeHealthLog, ShortZeroAndOutOfRangePages) {
  prueba::CamposNvme c;
  c.kelvin = 0;  // composite not valid, sensors still listed
  c.sensores_kelvin = {318};
  c.escritas = 5;
  c.alto_escritas = 1;  // above 2^64
  const std::string p = prueba::nvme_log(c);
  // The eight 2-byte sensors start at 200, so the part of the log that is read ends at byte 216.
  // One byte less is refused outright, not read in part.
  EXPECT_FALSE(salud::parse_nvme_health_log(p.substr(0, 215)));
  const auto l = salud::parse_nvme_health_log(p.substr(0, 216));
  ASSERT_TRUE(l);
  EXPECT_FALSE(l->compuesta_valida);
  EXPECT_EQ(l->sensores, std::vector<std::int32_t>{45});
  // The counter holds 2^64 + 5. Reduced to 64 bits it must stay at the maximum; dropping the upper
  // half would show a harmless-looking 5.
  EXPECT_EQ(l->unidades_escritas.saturado(), std::numeric_limits<std::uint64_t>::max());
  // A page the driver left at zero is no reading.
  EXPECT_FALSE(salud::parse_nvme_health_log(std::string(512, '\0')));
  // 200 and 500 are the edges just outside the valid range. The default spare values keep these
  // pages from being all zero, so the page is still read and only its composite temperature is
  // rejected.
  for (std::uint16_t k : {200, 500, 65535}) {
    prueba::CamposNvme f;
    f.kelvin = k;
    EXPECT_FALSE(salud::parse_nvme_health_log(prueba::nvme_log(f))->compuesta_valida) << k;
  }
}

// A STORAGE_DEVICE_DESCRIPTOR: version and size, offsets of the texts at 12
// (vendor), 16, 20, 24, the bus type at 28, the texts after byte 40.
std::string descriptor(const std::string& producto, const std::string& revision, const std::string& serie,
                       std::uint32_t bus) {
  std::string b(40, '\0');
  // Each text goes at the current end and its offset is noted before it is added, so offsets
  // follow the order of the calls: the vendor starts at 40 and, with its 6 letters and terminator,
  // the product starts at 47.
  auto texto = [&](std::size_t campo, const std::string& t) {
    prueba::poner(b, campo, b.size(), 4);
    b += t;
    b.push_back('\0');
  };
  texto(12, "VENDOR");
  texto(16, producto);
  texto(20, revision);
  texto(24, serie);
  prueba::poner(b, 0, 40, 4);
  // Written after the texts, because only then is the final size known.
  prueba::poner(b, 4, b.size(), 4);
  prueba::poner(b, 28, bus, 4);
  return b;
}

TEST(ParseDeviceDescriptor, TextsAtTheirOffsetsAndBadOffsets) {
  const std::string b = descriptor("  ST2000DM008-2FR102 ", "0001", "ZFL1ABCD   ", 11);
  const auto d = salud::parse_device_descriptor(b);
  ASSERT_TRUE(d);
  // Texts are trimmed at both ends; the padding around the model and after the serial is part of
  // the input.
  EXPECT_EQ(d->modelo, "ST2000DM008-2FR102");
  EXPECT_EQ(d->firmware, "0001");
  EXPECT_EQ(d->serie, "ZFL1ABCD");
  EXPECT_EQ(d->bus, 11u);

  EXPECT_FALSE(salud::parse_device_descriptor(b.substr(0, 35)));
  EXPECT_FALSE(salud::parse_device_descriptor(std::string(64, '\0')));
  std::string sin_serie = b;
  // An offset of 0 means the device gave no such text. Taken literally it would point at the start
  // of the header.
  prueba::poner(sin_serie, 24, 0, 4);
  EXPECT_EQ(salud::parse_device_descriptor(sin_serie)->serie, "");
  // Offsets past the returned bytes, and a text cut by the end of the answer.
  std::string fuera = b.substr(0, 40);
  prueba::poner(fuera, 16, 40, 4);
  // The largest 32-bit offset would wrap round if anything were added to it in 32 bits, and so
  // could pass a bounds check. 40 is the nearest bad case, exactly the size of the answer.
  prueba::poner(fuera, 20, 0xFFFFFFFF, 4);
  prueba::poner(fuera, 24, 1000, 4);
  const auto f = salud::parse_device_descriptor(fuera);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->modelo, "");
  EXPECT_EQ(f->firmware, "");
  EXPECT_EQ(f->serie, "");
  std::string cortado = descriptor("MODEL", "", "", 7);
  // Reading one byte is enough because the product offset, 47, fits in the low byte of the
  // little-endian field.
  const std::size_t at = std::size_t(std::uint8_t(cortado[16]));
  cortado.resize(at + 3);  // "MOD" and no terminator
  EXPECT_EQ(salud::parse_device_descriptor(cortado)->modelo, "MOD");
}

TEST(ParseTemperatureProperty, SensorsWarningAndCriticalInRange) {
  struct Caso {
    std::vector<std::int16_t> sensores;
    std::optional<std::int32_t> actual;
  };
  // A sensor counts from -40 to 149, and 0 is taken as no reading. Bad sensors are skipped, not
  // fatal: {0, -41, 150, 30} gives 30. From {38, 45} the answer is 45, so the first valid sensor
  // does not simply win.
  const Caso casos[] = {{{0}, std::nullopt}, {{-41}, std::nullopt}, {{150}, std::nullopt},  {{38, 45}, 45},
                        {{-40}, -40},        {{149}, 149},          {{0, -41, 150, 30}, 30}};
  for (const auto& c : casos) {
    const auto t = salud::parse_temperature_property(prueba::temperatura_prop(85, 70, c.sensores));
    EXPECT_EQ(t ? std::optional<std::int32_t>(t->actual) : std::nullopt, c.actual) << c.sensores[0];
    if (t) {
      EXPECT_EQ(t->aviso, 70);
      EXPECT_EQ(t->critica, 85);
    }
  }
  const auto sin_limites = salud::parse_temperature_property(prueba::temperatura_prop(0, 150, {40}));
  ASSERT_TRUE(sin_limites);
  // The limits go through a range check too: 0 and 150 become empty, while the sensor's own
  // reading is still returned.
  EXPECT_EQ(sin_limites->aviso, std::nullopt);
  EXPECT_EQ(sin_limites->critica, std::nullopt);
  // A count of 0 wins over the entry that is really in the bytes. The next line cuts one byte off
  // that entry, which ends at 24 + 16 = 40, and an incomplete entry is not read.
  EXPECT_FALSE(salud::parse_temperature_property(prueba::temperatura_prop(85, 70, {40}, 0)));
  EXPECT_FALSE(salud::parse_temperature_property(prueba::temperatura_prop(85, 70, {40}).substr(0, 39)));
  // A count above what came back: only the entries inside the answer.
  EXPECT_EQ(salud::parse_temperature_property(prueba::temperatura_prop(85, 70, {41, 44}, 9))->actual, 44);
  // Here the count says 2 but 40 bytes hold only the first entry, so 41 is the answer.
  EXPECT_EQ(salud::parse_temperature_property(prueba::temperatura_prop(85, 70, {41, 44}).substr(0, 40))->actual, 41);
}

// Rows of the attribute page against the values written into it.
TEST(SmartAttributeRows, EntriesThresholdsAndClasses) {
  const std::string v = prueba::smart_valores({
      {5, 0x0033, 100, 100, 0},
      {9, 0x0032, 92, 92, 7345},
      {0, 0, 0, 0, 0},                           // empty slot
      {194, 0x0022, 36, 48, 0x00300014002Bull},  // 43 °C now, min/max in the upper bytes
      {197, 0x0012, 100, 100, 30},
      {199, 0x003E, 200, 200, 12},
      {1, 0x000F, 40, 40, 0},       // at its threshold, pre-failure
      {3, 0x0026, 20, 20, 0},       // at its threshold, advisory
      {10, 0x0013, 100, 100, 0},    // threshold 0: never at it
      {250, 0x0000, 100, 100, 77},  // unknown id
      {241, 0x0032, 100, 100, 1000},
      {5, 0x0033, 100, 100, 99},  // duplicate id
  });
  // The order differs from that of the attribute page, which shows that thresholds are matched by
  // id and not by position.
  const std::string u = prueba::smart_umbrales({{5, 10}, {9, 0}, {1, 44}, {3, 21}, {10, 0}, {197, 0}, {199, 0}});
  const auto filas = salud::smart_attribute_rows(v, &u, "HDD", "WDC WD10EZEX");
  // Twelve entries give eleven rows: the empty slot is skipped without ending the list, and the
  // second entry for id 5 is kept as a row of its own.
  ASSERT_EQ(filas.size(), 11u);
  EXPECT_EQ(filas[0].id, 5);
  EXPECT_EQ(filas[0].id_hex, "05");
  EXPECT_EQ(filas[0].umbral, 10);
  EXPECT_EQ(filas[0].estado, "ok");
  EXPECT_EQ(filas[1].valor, "7.345 h");
  EXPECT_EQ(filas[1].valor_en, "7,345 h");
  EXPECT_EQ(filas[2].id_hex, "C2");
  EXPECT_EQ(filas[2].crudo, 0x00300014002Bull);
  EXPECT_EQ(filas[2].crudo_hex, "00300014002B");
  // The low byte of the raw value, 0x2B, is 43. Taking the whole 48-bit number as the temperature
  // would give a huge value.
  EXPECT_EQ(filas[2].valor, "43 °C");
  EXPECT_EQ(filas[2].umbral, std::nullopt);  // not in the threshold page
  EXPECT_EQ(filas[3].estado, "atencion");    // pending sectors
  EXPECT_EQ(filas[4].estado, "atencion");    // 12 CRC errors
  // Both this row and the next are below their thresholds, 40 against 44 and 20 against 21. The
  // lowest flag bit decides how serious that is: it is set in 0x000F, giving "falla", and clear in
  // 0x0026, giving "atencion".
  EXPECT_EQ(filas[5].estado, "falla");
  EXPECT_EQ(filas[6].estado, "atencion");
  EXPECT_EQ(filas[7].estado, "ok");
  // An id that is not in the table still gets a row, with a general name and its plain raw number.
  EXPECT_EQ(filas[8].nombre, "Atributo del fabricante");
  EXPECT_EQ(filas[8].nombre_en, "Vendor-specific attribute");
  EXPECT_EQ(filas[8].valor, "77");
  // Sizes use decimal units: 1000 x 512 is 512,000 bytes, shown as 512 KB.
  EXPECT_EQ(filas[9].valor, "512 KB");  // 1000 sectors of 512 bytes
  EXPECT_EQ(filas[10].crudo, 99u);

  salud::HealthReport r;
  r.medio = "HDD";
  r.modelo = "WDC WD10EZEX";
  r.atributos = filas;
  // The medium and the rows have to be in the report before this call, because the fields are
  // worked out from them.
  salud::fields_from_smart_rows(r);
  EXPECT_EQ(r.sectores_reasignados, 0u);  // the first row of the id
  EXPECT_EQ(r.horas_encendido, 7345u);
  EXPECT_EQ(r.temperatura, 43);
  EXPECT_EQ(r.sectores_pendientes, 30u);
  EXPECT_EQ(r.errores_crc, 12u);
  EXPECT_EQ(r.bytes_escritos, 512000u);
  EXPECT_EQ(r.desgaste_pct, std::nullopt);
}

TEST(SmartAttributeRows, MediumDecidesLifeRowsAndTheLimits) {
  const std::string v = prueba::smart_valores({
      {231, 0x0013, 40, 40, 0x3C},
      {169, 0x0013, 90, 90, 0},
      {177, 0x0013, 5, 5, 1234},
      {190, 0x0022, 60, 60, 60},
      {4, 0x0032, 100, 100, 321},
  });
  // The same page is read as both media. Only the medium differs, so every difference between the
  // two sets of rows comes from it.
  const auto hdd = salud::smart_attribute_rows(v, nullptr, "HDD", "");
  ASSERT_EQ(hdd.size(), 5u);
  EXPECT_EQ(hdd[0].valor, "60 °C");  // 231 is a temperature on a hard disk
  EXPECT_EQ(hdd[0].estado, "atencion");
  EXPECT_EQ(hdd[1].valor, "0");
  // On a hard disk id 177 has no life meaning, so the raw 1234 is shown as a number and the low
  // current value of 5 raises no alarm.
  EXPECT_EQ(hdd[2].valor, "1.234");
  EXPECT_EQ(hdd[3].estado, "atencion");  // 60 °C above the 55 °C of a hard disk
  const auto ssd = salud::smart_attribute_rows(v, nullptr, "SSD", "");
  // The current value, 40, is the life left. The raw 0x3C, which is 60, was the temperature on the
  // hard disk.
  EXPECT_EQ(ssd[0].valor, "40 % de vida restante");
  EXPECT_EQ(ssd[0].valor_en, "40% life left");
  EXPECT_EQ(ssd[2].estado, "atencion");  // 5 % left
  EXPECT_EQ(ssd[3].estado, "ok");        // 60 °C is under the 70 °C of an SSD
  for (const auto& f : ssd) EXPECT_EQ(f.umbral, std::nullopt);

  salud::HealthReport r;
  r.medio = "SSD";
  r.atributos = ssd;
  salud::fields_from_smart_rows(r);
  // Wear is what the life left lacks to 100, here 100 - 40. Id 177 would give 95 and id 169 would
  // give 10, so the choice between the ids is visible.
  EXPECT_EQ(r.desgaste_pct, 60u);  // from 231 first
  EXPECT_EQ(r.arranques_motor, std::nullopt);
  r.medio = "HDD";
  r.atributos = hdd;
  // The report still holds the SSD's fields. A second call must clear what no longer applies, so
  // the wear of 60 has to go, not just stay unwritten.
  salud::fields_from_smart_rows(r);
  EXPECT_EQ(r.desgaste_pct, std::nullopt);
  EXPECT_EQ(r.arranques_motor, 321u);
}

TEST(SmartAttributeRows, ReportFieldsPickedAcrossIds) {
  struct Caso {
    std::initializer_list<prueba::Atributo> atributos;
    std::string modelo;
    std::optional<std::uint64_t> incorregibles, apagados, escritos;
    std::optional<std::int32_t> temperatura;
  };
  // The largest value that fits the 6 raw bytes of an entry.
  const std::uint64_t todo = 0xFFFFFFFFFFFFull;
  // Some fields have several source ids. 192 is preferred to 174 although its number is lower, so
  // the larger one does not simply win. When 194 is present but reads 0, the temperature stays
  // empty and 190 is not used in its place; 190 counts only when 194 is missing. For totals the
  // limit is exclusive: 195,312,499,999,999 sectors of 512 bytes are 512 bytes short of 10^17 and
  // are kept.
  const Caso casos[] = {
      {{{187, 0x32, 100, 100, 3}, {198, 0x30, 100, 100, 5}}, "", 5, std::nullopt, std::nullopt, std::nullopt},
      {{{198, 0x30, 100, 100, 5}}, "", 5, std::nullopt, std::nullopt, std::nullopt},
      {{{192, 0x32, 100, 100, 7}, {174, 0x32, 100, 100, 9}}, "", std::nullopt, 7, std::nullopt, std::nullopt},
      {{{174, 0x32, 100, 100, 9}}, "", std::nullopt, 9, std::nullopt, std::nullopt},
      // 10^17 bytes or more is no total: 2,980,232,239 units of 32 MiB pass it.
      {{{241, 0x32, 100, 100, 2980232239ull}},
       "INTEL SSDSC2KW256G8",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {{{241, 0x32, 100, 100, 2980232238ull}},
       "INTEL SSDSC2KW256G8",
       std::nullopt,
       std::nullopt,
       2980232238ull * 33554432ull,
       std::nullopt},
      // Raw values of all ones: 255 °C is no temperature, and 2^48 sectors
      // (1.44 x 10^17 bytes) no total.
      {{{194, 0x22, 255, 255, todo}, {241, 0x32, 255, 255, todo}},
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {{{241, 0x32, 100, 100, 195312499999999ull}}, "", std::nullopt, std::nullopt, 99999999999999488ull, std::nullopt},
      {{{194, 0x22, 100, 100, 0}, {190, 0x22, 100, 100, 40}},
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       std::nullopt},
      {{{190, 0x22, 100, 100, 40}}, "", std::nullopt, std::nullopt, std::nullopt, 40},
  };
  // The cases have no names, so failures are told apart by this index.
  int i = 0;
  for (const auto& c : casos) {
    salud::HealthReport r;
    r.medio = "SSD";
    r.modelo = c.modelo;
    // The rows and the report are given the same medium and model. The unit of a total comes from
    // the model, so different ones would give different sizes.
    r.atributos = salud::smart_attribute_rows(prueba::smart_valores(c.atributos), nullptr, r.medio, r.modelo);
    salud::fields_from_smart_rows(r);
    EXPECT_EQ(r.sectores_incorregibles, c.incorregibles) << i;
    EXPECT_EQ(r.apagados_inseguros, c.apagados) << i;
    EXPECT_EQ(r.bytes_escritos, c.escritos) << i;
    EXPECT_EQ(r.temperatura, c.temperatura) << i;
    ++i;
  }
  // The row of a total past 10^17 still shows its size.
  const auto filas = salud::smart_attribute_rows(prueba::smart_valores({{241, 0x32, 100, 100, 2980232239ull}}), nullptr,
                                                 "SSD", "INTEL SSDSC2KW256G8");
  // 2,980,232,239 x 33,554,432 is just over 10^17, shown as 100 PB. Range checks apply to the
  // report fields and not to the rows, which show what the drive said.
  EXPECT_EQ(filas[0].valor_en, "100 PB");
  const auto unos =
      salud::smart_attribute_rows(prueba::smart_valores({{194, 0x22, 255, 255, todo}}), nullptr, "SSD", "");
  EXPECT_EQ(unos[0].valor, "255 °C");
  // An impossible 255 °C is far above the 70 °C limit and still raises no alarm, because the
  // reading itself is not believed.
  EXPECT_EQ(unos[0].estado, "ok");
  EXPECT_EQ(unos[0].crudo_hex, "FFFFFFFFFFFF");
}

TEST(SmartAttributeRows, ShortPagesAndThresholds) {
  const std::string v = prueba::smart_valores({{5, 0x33, 5, 5, 0}, {9, 0x32, 100, 100, 1}});
  EXPECT_TRUE(salud::smart_attribute_rows(v.substr(0, 361), nullptr, "", "").empty());
  // 2 + 30 x 12 = 362, so all entries are there. The checksum in byte 511 is cut off and the page
  // is still read.
  EXPECT_EQ(salud::smart_attribute_rows(v.substr(0, 362), nullptr, "", "").size(), 2u);
  EXPECT_TRUE(salud::smart_attribute_rows(std::string(512, '\0'), nullptr, "", "").empty());
  // A threshold page of 3 bytes counts as missing; one that stops inside the
  // second entry gives the first threshold only.
  const std::string u = prueba::smart_umbrales({{5, 10}, {9, 50}});
  const std::string tres = u.substr(0, 3);
  EXPECT_EQ(salud::smart_attribute_rows(v, &tres, "", "")[0].umbral, std::nullopt);
  // The second entry starts at byte 14 with its id and has its threshold at byte 15, so these 15
  // bytes end between the two. The first is complete: the current value 5 is under 10, hence
  // "falla".
  const std::string corta = u.substr(0, 15);
  const auto filas = salud::smart_attribute_rows(v, &corta, "", "");
  EXPECT_EQ(filas[0].umbral, 10);
  EXPECT_EQ(filas[0].estado, "falla");
  EXPECT_EQ(filas[1].umbral, std::nullopt);
}

}  // namespace

namespace {

// The explanations written for this table carry their translations: the
// Spanish text is the key of the health texts, English its twin.
TEST(SmartAttributeTable, WrittenExplanationsHaveTheirTranslations) {
  // Read from the source tree, through a path set when the test is built. Parsing runs without
  // exceptions, so a missing or broken file yields a value that is not an object and fails the
  // check below.
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/src/idioma/textos/salud.json");
  const auto textos = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(textos.is_object());
  // The ids whose explanations have to be in the text file; the loop passes over the rest. An id
  // added to the table is not checked until it is listed here.
  const std::set<int> escritas = {2,   3,   7,   8,   10,  11,  13,  170, 171, 172, 179, 180, 181, 182, 183,
                                  184, 188, 189, 191, 193, 195, 196, 200, 220, 225, 230, 232, 240, 249, 254};
  for (const auto& f : salud::smart_attribute_table()) {
    if (!escritas.count(f.id)) continue;
    // The whole Spanish sentence is the key, so changing one letter in the table means changing
    // the file too.
    const auto it = textos.find(f.explicacion);
    ASSERT_NE(it, textos.end()) << int(f.id);
    EXPECT_EQ((*it)["en"], f.explicacion_en) << int(f.id);
    // English has to match the table exactly, but for these languages only the presence of a
    // translation is checked.
    for (const char* idioma : {"pt", "fr", "de", "it", "ja", "zh"}) EXPECT_TRUE(it->contains(idioma)) << int(f.id);
  }
}

}  // namespace
