/*
 * Checks the disk health answer from its smallest part up: the write-pace estimate and the
 * counting of recent events first, then the whole answer for one disk and the report for several.
 * The two table tests hand made-up readings straight to the functions. The fixture tests mostly
 * pass in a record builder and an event query, which lets a test make either of them fail. Time is
 * held at T0, given as an argument or through a replaced wall clock, and that clock must be
 * removed afterwards or later tests would run on it. The one-disk answer reads and updates the
 * history in salud.json, while the report for several disks leaves it alone.
 */
#include "salud/salud_disco.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "idioma/idioma.h"
#include "win/pruebas.h"
#include "win/reloj.h"
#include "win/unidad_de_prueba.h"
#include "comun/orden.h"

namespace {

using nlohmann::json;
using salud::FotoSalud;
using salud::HealthReport;
using salud::StorageEvent;

// Ages in these tests are counted back from this instant, so the same value has to be the `now`
// argument and the reading of the replaced clock.
constexpr std::uint64_t T0 = 1765843200;  // 2025-12-16T00:00:00Z
constexpr std::uint64_t DIA = 86400;

// Makes one history snapshot. `segundos_menos` is added to the date and so makes the snapshot
// younger than `dias_atras` says: 7 days with 3600 gives 6 days 23 hours, and 121 days with 86399
// gives 120 days and one second.
FotoSalud foto(std::uint64_t dias_atras, std::optional<std::uint64_t> escritos, std::string serie = "S",
               std::uint64_t segundos_menos = 0) {
  FotoSalud f;
  f.fecha = T0 - dias_atras * DIA + segundos_menos;
  f.serie = std::move(serie);
  f.escritos = escritos;
  return f;
}

// The serial is fixed to "S", the default of foto() too, because the estimate uses only snapshots
// of the same serial. `medio` can be changed to show that the estimate is made for the exact text
// "SSD" and not for "ssd".
HealthReport ssd(std::optional<std::uint64_t> escritos, std::optional<std::uint32_t> desgaste,
                 std::string medio = "SSD") {
  HealthReport r;
  r.serie = "S";
  r.medio = std::move(medio);
  r.bytes_escritos = escritos;
  r.desgaste_pct = desgaste;
  return r;
}

// The five estimate fields side by side. Table rows and ritmo() fill them by position, so the
// order of the members must not change without changing both.
struct Ritmo {
  std::optional<std::uint64_t> por_dia;
  std::optional<std::uint32_t> dias;
  std::optional<std::uint64_t> limite;
  std::optional<double> anios;
  std::optional<std::uint64_t> fecha;
};

// A report that has no vida_restante reads as five empty values, which is why a row can write `{}`
// for "no estimate at all".
Ritmo ritmo(const HealthReport& r) {
  if (!r.vida_restante) return {};
  const auto& v = *r.vida_restante;
  return {v.ritmo_por_dia, v.ritmo_dias, v.limite_escritura, v.anios_ritmo, v.fecha_limite};
}

TEST(WritePace, EstimateTable) {
  // With wear at 50 the write limit is twice what has been written, so as much is left as was
  // written: 50 x 365 x 10^9 bytes at 10^9 a day last 18,250 days, exactly 50 years.
  constexpr std::uint64_t W50 = 50ull * 365 * 1000000000;  // 50 years at 1e9 a day with wear 50
  constexpr std::uint64_t W60 = 60ull * 365 * 1000000000;
  struct Caso {
    const char* nombre;
    HealthReport r;
    std::vector<FotoSalud> fotos;
    Ritmo esperado;
  };
  // First row traced: the snapshot of 130 days ago is outside the 120-day window, so the one of
  // 100 days ago is the base. 200 x 10^9 bytes in 100 days make 2 x 10^9 a day. Wear 10 puts the
  // limit at ten times the 1.2 x 10^12 written, leaving 10.8 x 10^12, or 5400 days, which are
  // 466,560,000 seconds. Wear 0, 100 or unknown keeps the pace but gives no limit. A pace under 1
  // MiB a day keeps the limit but gives no years, and 60 years gives years but no date.
  const Caso casos[] = {
      {"the 100-day example",
       ssd(1200000000000, 10),
       {foto(130, 900000000000), foto(100, 1000000000000), foto(10, 1190000000000)},
       {2000000000, 100, 12000000000000, 5400.0 / 365, T0 + 466560000}},
      {"wear 0", ssd(1200000000000, 0), {foto(100, 1000000000000)}, {2000000000, 100, {}, {}, {}}},
      {"wear 100", ssd(1200000000000, 100), {foto(100, 1000000000000)}, {2000000000, 100, {}, {}, {}}},
      {"wear unknown", ssd(1200000000000, std::nullopt), {foto(100, 1000000000000)}, {2000000000, 100, {}, {}, {}}},
      {"1,048,575 B a day",
       ssd(1000000 + 7 * 1048575ull, 50),
       {foto(7, 1000000)},
       {1048575, 7, 2 * (1000000 + 7 * 1048575ull), {}, {}}},
      {"1,048,576 B a day",
       ssd(7 * 1048576ull, 50),
       {foto(7, 0)},
       {1048576, 7, 14 * 1048576ull, 7.0 / 365, T0 + 7 * DIA}},
      {"exactly 50 years",
       ssd(W50, 50),
       {foto(10, W50 - 10000000000)},
       {1000000000, 10, 2 * W50, 50.0, T0 + 50ull * 365 * DIA}},
      {"60 years", ssd(W60, 50), {foto(10, W60 - 10000000000)}, {1000000000, 10, 2 * W60, 60.0, {}}},
      {"HDD", ssd(1200000000000, 10, "HDD"), {foto(100, 1000000000000)}, {}},
      {"ssd in lower case", ssd(1200000000000, 10, "ssd"), {foto(100, 1000000000000)}, {}},
      {"no medium", ssd(1200000000000, 10, ""), {foto(100, 1000000000000)}, {}},
      {"6 days 23 hours", ssd(1200000000000, 10), {foto(7, 1000000000000, "S", 3600)}, {}},
      {"exactly 120 days", ssd(1200000000000, 0), {foto(120, 1000000000000)}, {1666666666, 120, {}, {}, {}}},
      {"120 days and one second", ssd(1200000000000, 10), {foto(121, 1000000000000, "S", 86399)}, {}},
      {"exactly 7 days", ssd(1200000000000, 0), {foto(7, 1200000000000 - 7 * 3)}, {3, 7, {}, {}, {}}},
      {"a counter that went back", ssd(1200000000000, 10), {foto(100, 1300000000000), foto(50, 1100000000000)}, {}},
      {"null writes are skipped",
       ssd(1200000000000, 10),
       {foto(110, std::nullopt), foto(100, 1000000000000)},
       {2000000000, 100, 12000000000000, 5400.0 / 365, T0 + 466560000}},
      {"another serial", ssd(1200000000000, 10), {foto(100, 1000000000000, "s")}, {}},
      {"no bytes written now", ssd(std::nullopt, 10), {foto(100, 1000000000000)}, {}},
  };
  // The oldest usable snapshot in the window is the base, even where a later one would serve: in
  // the row with the counter that went back, 1.3 x 10^12 at 100 days is above today's figure, and
  // the lower value at 50 days is not tried instead.
  for (const auto& c : casos) {
    // The estimate is written into the report it is given, so each row works on a copy of its
    // constant report.
    HealthReport r = c.r;
    salud::apply_write_pace(r, c.fotos, T0);
    const Ritmo x = ritmo(r);
    EXPECT_EQ(x.por_dia, c.esperado.por_dia) << c.nombre;
    EXPECT_EQ(x.dias, c.esperado.dias) << c.nombre;
    EXPECT_EQ(x.limite, c.esperado.limite) << c.nombre;
    EXPECT_EQ(x.fecha, c.esperado.fecha) << c.nombre;
    // Has to come before the dereference below. As an ASSERT it leaves the whole test, so the rows
    // after a mismatch here are not run.
    ASSERT_EQ(x.anios.has_value(), c.esperado.anios.has_value()) << c.nombre;
    if (x.anios) {
      EXPECT_NEAR(*x.anios, *c.esperado.anios, 1e-9) << c.nombre;
    }
  }
  // A record without vida_restante gets a fresh one around the estimate.
  HealthReport r = ssd(1200000000000, 10);
  r.vida_restante.reset();
  salud::apply_write_pace(r, {foto(100, 1000000000000)}, T0);
  ASSERT_TRUE(r.vida_restante);
  EXPECT_EQ(r.vida_restante->horas_uso, 0u);
  EXPECT_EQ(r.vida_restante->anios_8h, 0);
  EXPECT_EQ(r.vida_restante->tb_por_escribir, std::nullopt);
  EXPECT_EQ(r.vida_restante->nota, "");
  // Without a serial there is no estimate.
  r = ssd(1200000000000, 10);
  r.serie.clear();
  salud::apply_write_pace(r, {foto(100, 1000000000000, "")}, T0);
  EXPECT_FALSE(r.vida_restante);
}

TEST(RecentWarnings, WindowAndCount) {
  constexpr std::int64_t ahora = std::int64_t(T0);
  // The window is the whole days elapsed plus one, held between 1 and 90: 86,399 seconds back
  // needs 1 day, while 86,400 needs 2. A start in the future still asks for 1 day. The two extreme
  // values matter because subtracting the smallest 64-bit integer from T0 would overflow.
  const std::pair<std::int64_t, std::uint64_t> ventanas[] = {
      {ahora - 600, 1},
      {ahora - 86400, 2},
      {ahora - 86399, 1},
      {ahora - 200 * 86400, 90},
      {ahora + 86400 * 5, 1},
      {0, 90},
      {std::numeric_limits<std::int64_t>::min(), 90},
      {std::numeric_limits<std::int64_t>::max(), 1},
  };
  for (const auto& [desde, dias] : ventanas) EXPECT_EQ(salud::warning_window_days(T0, desde), dias) << desde;

  // count_warnings_since takes no `now`, so the clock has to supply it. Only EXPECT checks stand
  // between here and the removal at the end; an ASSERT that failed would skip that removal.
  win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(T0)); });
  auto ev = [](std::optional<std::uint32_t> disco, std::int64_t s) {
    StorageEvent e;
    e.disco = disco;
    e.segundos = s;
    return e;
  };
  // Keeps the number of days the query was asked for, so that the window can be checked apart from
  // the count.
  std::uint64_t pedido = 0;
  const salud::EventQuery consulta = [&](std::uint64_t dias) {
    pedido = dias;
    return std::optional(std::vector<StorageEvent>{ev(1, ahora - 60), ev(1, ahora - 599), ev(1, ahora - 601),
                                                   ev(2, ahora - 60), ev(std::nullopt, ahora - 60),
                                                   ev(1, ahora - 600)});
  };
  // The start is inclusive: the events 60, 599 and 600 seconds old count, the one 601 seconds old
  // does not. The events of disk 2 and of no disk are left out, which is also why the widest
  // window gives 4 and not 6.
  EXPECT_EQ(salud::count_warnings_since(1, ahora - 600, consulta), 3u);
  EXPECT_EQ(pedido, 1u);
  EXPECT_EQ(salud::count_warnings_since(1, std::numeric_limits<std::int64_t>::min(), consulta), 4u);
  EXPECT_EQ(pedido, 90u);
  // A start later than every event counts none, and a query that fails also counts as 0 instead of
  // passing the failure on.
  EXPECT_EQ(salud::count_warnings_since(1, ahora + 3600, consulta), 0u);
  EXPECT_EQ(salud::count_warnings_since(1, 0, [](std::uint64_t) { return std::optional<std::vector<StorageEvent>>(); }),
            0u);
  win::set_wall_clock_for_test({});
}

class SaludDisco : public ::testing::Test {
 protected:
  // The language is set because the tests compare Spanish sentences, such as the one about the
  // score that fell.
  void SetUp() override {
    idioma::set_language("es");
    win::set_wall_clock_for_test([] { return win::Reloj::time_point(std::chrono::seconds(T0)); });
  }
  void TearDown() override { win::set_wall_clock_for_test({}); }
  // Here the date is text and `segundos` is left unset, unlike in the counting test above: these
  // events are sorted by disk, not by age. Source "disk" with id 7 is what makes them count as
  // damaged sectors.
  static StorageEvent ev(std::optional<std::uint32_t> disco, const char* fecha) {
    StorageEvent e;
    e.disco = disco;
    e.origen = "disk";
    e.id = 7;
    e.fecha = fecha;
    return e;
  }
  // Stands in for the reader of real disks. Number 1 fails with a text; any other number gives the
  // same healthy figures under its own serial, so differences between disks come from events and
  // history alone.
  static std::variant<HealthReport, std::string> construir(std::uint32_t n) {
    if (n == 1) return std::string("No se pudo abrir el disco 1.");
    HealthReport r;
    r.numero = n;
    r.serie = "SERIE-" + std::to_string(n);
    r.medio = "SSD";
    r.horas_encendido = 10;
    r.temperatura = 35;
    r.bytes_escritos = 1200000000000;
    r.desgaste_pct = 10;
    return r;
  }
  prueba::UnidadDePrueba u_;
};

TEST_F(SaludDisco, OneDisksAnswerEndToEnd) {
  const std::vector<StorageEvent> eventos{ev(0, "2025-12-15T10:00:00Z"), ev(2, "2025-12-15T09:00:00Z"),
                                          ev(std::nullopt, "2025-12-14T00:00:00Z"), ev(0, "2025-12-13T00:00:00Z")};
  std::vector<std::uint64_t> dias;
  // Records each window asked for, which later shows both that 30 days were requested and that no
  // query was made at all.
  const salud::EventQuery consulta = [&](std::uint64_t d) {
    dias.push_back(d);
    return std::optional(eventos);
  };
  const std::string datos = u_.w("datos");
  // A baseline of 100 days ago in the history: the worked example of the write-pace estimate.
  std::filesystem::create_directories(u_.h("datos"));
  // The serial must be the one construir() gives disk 0, or this snapshot would not be taken as
  // the earlier state. The score of 100 is the value the new score is compared with.
  FotoSalud base = foto(100, 1000000000000, "SERIE-0");
  base.salud_pct = 100;
  u_.escribir("datos/salud.json", salud::format_health_snapshots({base}));

  auto r = salud::disk_health(datos, 0, construir, consulta);
  ASSERT_TRUE(std::holds_alternative<salud::DiskHealthResult>(r));
  const auto& d = std::get<salud::DiskHealthResult>(r);
  EXPECT_EQ(dias, std::vector<std::uint64_t>{30});
  EXPECT_EQ(d.anterior, base.fecha);
  // Wear and this month's two bad blocks took the score 5 or more below the baseline's.
  ASSERT_TRUE(d.salud.salud_pct);
  EXPECT_LE(*d.salud.salud_pct, 95);
  EXPECT_EQ(d.empeoro, std::vector<std::string>{"Salud: 100 % → " + std::to_string(*d.salud.salud_pct) + " %"});
  // Of the four events, the two of disk 0 go to `errores` in the order they came, the one without
  // a disk goes to `sin_disco`, and the one of disk 2 is dropped.
  ASSERT_EQ(d.errores.size(), 2u);
  EXPECT_EQ(d.errores[0].fecha, "2025-12-15T10:00:00Z");
  EXPECT_EQ(d.errores[1].fecha, "2025-12-13T00:00:00Z");
  ASSERT_EQ(d.sin_disco.size(), 1u);
  EXPECT_EQ(d.salud.registro->sectores_danados, 2u);
  EXPECT_EQ(d.salud.vida_restante->ritmo_por_dia, 2000000000u);
  EXPECT_EQ(d.salud.vida_restante->fecha_limite, T0 + 466560000);
  const json j = json::parse(salud::to_json(d).dump());
  std::vector<std::string> claves;
  // Key order is read from the value to_json returns. `j` above is a plain json object, which
  // sorts its keys and would put `errores` before `salud`.
  const auto ordenado = salud::to_json(d);
  for (auto it = ordenado.begin(); it != ordenado.end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"anterior", "empeoro", "salud", "errores", "sin_disco"}));
  EXPECT_EQ(j["errores"][0]["disco"], 0);
  EXPECT_TRUE(j["sin_disco"][0]["disco"].is_null());

  // A failed query: empty lists, not null; the history is still updated.
  const std::string antes = u_.leer("datos/salud.json");
  // Disk 2 has no snapshot yet, so saving it must change the file even though its events could not
  // be read.
  auto fallo =
      salud::disk_health(datos, 2, construir, [](std::uint64_t) { return std::optional<std::vector<StorageEvent>>(); });
  ASSERT_TRUE(std::holds_alternative<salud::DiskHealthResult>(fallo));
  const json f = salud::to_json(std::get<salud::DiskHealthResult>(fallo));
  EXPECT_EQ(f["errores"], json::array());
  EXPECT_EQ(f["sin_disco"], json::array());
  EXPECT_EQ(f["salud"]["registro"]["sectores_danados"], 0);
  EXPECT_NE(u_.leer("datos/salud.json"), antes);

  // A record that cannot be built: the builder's text, no query, no history.
  const std::string ahora = u_.leer("datos/salud.json");
  // Emptied because the first call left its 30 here; staying empty proves that the failed record
  // ended the work before the query.
  dias.clear();
  auto no = salud::disk_health(datos, 1, construir, consulta);
  ASSERT_TRUE(std::holds_alternative<std::string>(no));
  EXPECT_EQ(std::get<std::string>(no), "No se pudo abrir el disco 1.");
  EXPECT_TRUE(dias.empty());
  EXPECT_EQ(u_.leer("datos/salud.json"), ahora);
}

// An empty result means there is no output to compare with, and the caller then skips the rest of
// its test.
std::optional<std::string> correr(const std::string& orden) { return externo::salida_si_sale_bien(orden); }

TEST_F(SaludDisco, CommandLineDocument) {
  // The numbers are out of order on purpose, and 10 is there to tell text order from numeric
  // order.
  std::vector<salud::PhysicalDisk> discos(4);
  discos[0].numero = 2;
  discos[1].numero = 10;
  discos[2].numero = 1;  // its record cannot be built
  discos[3].numero = 0;
  const std::vector<StorageEvent> eventos{ev(10, "2025-12-15T10:00:00Z"), ev(std::nullopt, "2025-12-14T00:00:00Z")};
  const std::string texto =
      salud::health_report_text(discos, construir, [&](std::uint64_t) { return std::optional(eventos); });
  // jq ends its output with a newline and the report does not, so the comparison below adds one.
  EXPECT_NE(texto.back(), '\n');
  u_.escribir("doc.json", texto);
  const auto jq = correr("jq -S --indent 2 . " + u_.h("doc.json"));
  if (!jq) GTEST_SKIP() << "jq is not installed";
  // The report has to match jq byte for byte with sorted keys and an indent of 2, so a change in
  // spacing, escaping or number format shows up here.
  EXPECT_EQ(texto + "\n", *jq);

  const json doc = json::parse(texto);
  EXPECT_EQ(doc["fisicos"].size(), 4u);
  std::vector<std::string> claves;
  // `doc` sorts its keys by itself, so this proves which disks are present but not their order;
  // the searches in the raw text below do that. Disk 1 is among the four in `fisicos` but has no
  // entry here.
  for (auto it = doc["salud"].begin(); it != doc["salud"].end(); ++it) claves.push_back(it.key());
  EXPECT_EQ(claves, (std::vector<std::string>{"0", "10", "2"}));
  EXPECT_LT(texto.find("\"10\": {"), texto.find("\"2\": {"));
  EXPECT_LT(texto.find("\"apagados_inseguros\""), texto.find("\"vida_restante\""));
  for (const char* n : {"0", "10", "2"}) {
    EXPECT_TRUE(doc["salud"][n]["anterior"].is_null());
    EXPECT_EQ(doc["salud"][n]["empeoro"], json::array());
    EXPECT_EQ(doc["salud"][n]["sin_disco"].size(), 1u) << n;
    // With no history read there is no earlier snapshot to measure from, so no pace may appear,
    // whether vida_restante is null or only its pace is.
    EXPECT_TRUE(doc["salud"][n]["salud"]["vida_restante"].is_null() ||
                doc["salud"][n]["salud"]["vida_restante"]["ritmo_por_dia"].is_null());
  }
  EXPECT_EQ(doc["salud"]["10"]["errores"].size(), 1u);
  EXPECT_EQ(doc["salud"]["10"]["salud"]["registro"]["sectores_danados"], 1);
  EXPECT_EQ(doc["salud"]["0"]["errores"].size(), 0u);
  // The report neither reads nor writes the history.
  EXPECT_FALSE(std::filesystem::exists(u_.h("datos")));
}

TEST_F(SaludDisco, CommandLineFileIsReplacedWholeWhereALinkLeads) {
  // A longer file is replaced whole.
  u_.escribir("salida.json", std::string(1 << 20, 'x'));
  // The old content is a mebibyte of 'x'. If the new text were written over its start without
  // cutting the file, the leftover would make the parse below throw.
  EXPECT_EQ(salud::health_report_json(u_.w("salida.json")), win::kErrorSuccess);
  const std::string escrito = u_.leer("salida.json");
  ASSERT_FALSE(escrito.empty());
  const json doc = json::parse(escrito);
  EXPECT_TRUE(doc.contains("fisicos"));
  EXPECT_TRUE(doc["salud"].is_object());

  // A link at the path stays a link; the file it leads to is replaced.
  u_.escribir("objetivo.txt", "antes");
  std::filesystem::create_symlink(u_.h("objetivo.txt"), u_.h("enlace.json"));
  EXPECT_EQ(salud::health_report_json(u_.w("enlace.json")), win::kErrorSuccess);
  // Renaming a finished file onto the link's own path would replace the link, so the target has to
  // be worked out before writing.
  EXPECT_TRUE(std::filesystem::is_symlink(u_.h("enlace.json")));
  EXPECT_TRUE(json::parse(u_.leer("objetivo.txt")).contains("fisicos"));

  // A folder that does not exist: nothing written, and the caller is told.
  EXPECT_EQ(salud::health_report_json(u_.w("no\\hay\\salida.json")), win::kErrorPathNotFound);
  EXPECT_FALSE(std::filesystem::exists(u_.h("no")));
  // Neither the successful writes nor the failed one may leave a temporary file at this level.
  for (const auto& e : std::filesystem::directory_iterator(u_.h()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

}  // namespace
