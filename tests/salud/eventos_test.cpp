#include "salud/eventos.h"

#include <gtest/gtest.h>

#include <chrono>

#include "salud/discos_de_prueba.h"
#include "salud/veredicto.h"
#include "win/reloj.h"
#include "win/volumenes.h"

namespace {

using nlohmann::json;
using salud::EventLookupTables;
using salud::StorageEvent;
using salud::StorageEventKind;

StorageEvent describir(const json& c, const EventLookupTables& t = {}) {
  auto e = salud::describe_storage_event(c, t);
  EXPECT_TRUE(e) << c.dump();
  return e.value_or(StorageEvent{});
}

// Expected seconds from Python's calendar.timegm of the same fields.
TEST(StorageEvents, TimeTextAsUnixSeconds) {
  const std::pair<const char*, std::int64_t> casos[] = {
      {"2024-03-01T00:00:00Z", 1709251200},
      {"2024-02-29T23:59:59Z", 1709251199},
      {"2024-02-30T10:00:00Z", 1709287200},  // rolls over into March, as timegm does
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59Z", -1},
      {"2000-02-29T12:34:56Z", 951827696},
      {"2038-01-19T03:14:08Z", 2147483648},
      {"1900-01-01T00:00:00Z", -2208988800},
      {"2025-12-31 23:59:59", 1767225599},  // separators are not checked
      {"2024-13-01T00:00:00Z", 0},          // month 13
      {"2024-01-32T00:00:00Z", 0},
      {"2024-00-10T00:00:00Z", 0},
      {"2024-01-01T00:00:0", 0},  // 18 characters
      {"ayer por la tarde ..", 0},
      {"2024-+1-01T00:00:00Z", 1704067200},  // a sign is allowed in a field
      {"", 0},
  };
  for (const auto& [texto, segundos] : casos) EXPECT_EQ(salud::event_time_seconds(texto), segundos) << texto;
}

TEST(StorageEvents, AttributionRules) {
  EventLookupTables t;
  t.puertos[1] = {0, 1};
  t.puertos[3] = {3};
  t.volumenes["\\device\\harddiskvolume3"] = 0;
  t.letras['C'] = 0;
  struct Caso {
    json a;
    std::optional<std::uint32_t> disco;
    const char* dispositivo;
  };
  const Caso casos[] = {
      {{"\\Device\\Harddisk2\\DR2"}, 2, "\\Device\\Harddisk2\\DR2"},
      {{"x", "\\DEVICE\\HARDDISKVOLUME3"}, 0, "\\DEVICE\\HARDDISKVOLUME3"},
      // An unknown volume ends the search, even with a letter after it.
      {{"\\Device\\HarddiskVolume7", "C:"}, std::nullopt, "\\Device\\HarddiskVolume7"},
      {{"\\Device\\RaidPort1"}, std::nullopt, "\\Device\\RaidPort1"},  // two disks on the port
      {{"\\Device\\ScsiPort3"}, 3, "\\Device\\ScsiPort3"},
      {{"\\Device\\RaidPort9"}, std::nullopt, "\\Device\\RaidPort9"},
      {{"C:"}, 0, "C:"},
      {{" C: "}, 0, "C:"},
      {{"c:"}, std::nullopt, "c:"},  // letters compare exactly
      {{"D:"}, std::nullopt, "D:"},
      {{"C:\\"}, std::nullopt, ""},
      // No digit, or digits past 32 bits: the next rule or text is tried.
      {{"\\Device\\Harddisk", "C:"}, 0, "C:"},
      {{"\\Device\\Harddisk99999999999", "\\Device\\ScsiPort3"}, 3, "\\Device\\ScsiPort3"},
      // Only the prefix's first occurrence counts: here no rule applies.
      {{"\\device\\harddiskvolume\\device\\harddisk4"}, std::nullopt, ""},
      {json::array(), std::nullopt, ""},
      {nullptr, std::nullopt, ""},
      {"\\Device\\Harddisk5\\DR5", 5, "\\Device\\Harddisk5\\DR5"},  // not a list: one text
      // Other values are read as their compact JSON text, escapes and all.
      {{{{"k", "\\Device\\Harddisk6"}}}, std::nullopt, ""},
      {{{{"k", "C:"}}, "C:"}, 0, "C:"},
  };
  for (const auto& c : casos) {
    const auto e = describir({{"t", "2025-01-01T00:00:00Z"}, {"p", "disk"}, {"id", 7}, {"n", 2}, {"a", c.a}}, t);
    EXPECT_EQ(e.disco, c.disco) << c.a.dump();
    EXPECT_EQ(e.dispositivo, c.dispositivo) << c.a.dump();
  }
}

TEST(StorageEvents, TableRowsKindsAndDefaults) {
  struct Caso {
    const char* p;
    json id;
    json n;
    const char* titulo;
    const char* gravedad;
    const char* nivel;
    StorageEventKind tipo;
  };
  const Caso casos[] = {
      {"disk", 7, 2, "Sector dañado", "grave", "error", StorageEventKind::bad_sector},
      {"stornvme", 7, 2, "Aviso de almacenamiento", "atencion", "error", StorageEventKind::other},
      {"stornvme", 7, 3, "Aviso de almacenamiento", "info", "advertencia", StorageEventKind::other},
      {"iaStorAC", 9, 1, "El disco no respondió a tiempo", "atencion", "critico", StorageEventKind::controller},
      {"storahci", 11, 2, "Error del controlador", "atencion", "error", StorageEventKind::controller},
      {"disk", 11, 2, "Error del controlador", "atencion", "error", StorageEventKind::controller},
      {"volmgr", 11, 2, "Aviso de almacenamiento", "atencion", "error", StorageEventKind::other},
      {"Microsoft-Windows-Ntfs", 55, 2, "Sistema de archivos dañado", "grave", "error", StorageEventKind::file_system},
      {"NTFS", 50, 2, "Se perdieron datos al escribir", "grave", "error", StorageEventKind::file_system},
      {"volmgr", 161, 2, "Volcado de memoria no disponible", "info", "error", StorageEventKind::other},
      {"LSI_SAS3", 129, 3, "El disco dejó de responder", "atencion", "advertencia", StorageEventKind::reset},
      {"amd_sata", 129, 3, "El disco dejó de responder", "atencion", "advertencia", StorageEventKind::reset},
      {"UASPStor", 129, 3, "El disco dejó de responder", "atencion", "advertencia", StorageEventKind::reset},
      {"USBSTOR", 129, 3, "Aviso de almacenamiento", "info", "advertencia", StorageEventKind::other},
      {"disk", 153, nullptr, "Se reintentó una lectura o escritura", "atencion", "advertencia",
       StorageEventKind::retry},
      {"disk", 157, 4, "El disco se desconectó de golpe", "atencion", "advertencia", StorageEventKind::removal},
      {"partmgr", 59, 3, "Tabla de particiones con problemas", "atencion", "advertencia", StorageEventKind::other},
      {"algo_desconocido", 129, 2, "Aviso de almacenamiento", "atencion", "error", StorageEventKind::other},
      {"disk", "154", 2, "Falla de hardware del disco", "grave", "error", StorageEventKind::bad_sector},
  };
  for (const auto& c : casos) {
    json ev{{"p", c.p}, {"id", c.id}};
    if (!c.n.is_null()) ev["n"] = c.n;
    const auto e = describir(ev);
    EXPECT_EQ(e.titulo, c.titulo) << c.p << " " << c.id;
    EXPECT_EQ(e.gravedad, c.gravedad) << c.p << " " << c.id;
    EXPECT_EQ(e.nivel, c.nivel) << c.p << " " << c.id;
    EXPECT_EQ(salud::classify_storage_event(c.p, e.id), c.tipo) << c.p << " " << c.id;
  }
  // The candidate without a numeric id is dropped.
  for (const json& id : {json("siete"), json(-1), json(nullptr), json(4294967296ull)})
    EXPECT_FALSE(salud::describe_storage_event({{"p", "disk"}, {"id", id}}, {})) << id.dump();
}

TEST(StorageEvents, DamagedListsAreReadWithoutLoss) {
  std::string largo;
  for (int i = 0; i < 10000; ++i) largo += i % 2 ? "ñ" : "a";
  json lista = json::array();
  lista.push_back({{"t", "no es una fecha"}, {"p", "disk"}, {"id", 7}, {"a", 5}, {"m", "  " + largo}});
  lista.push_back({{"t", "2025-01-02T00:00:00Z"}, {"p", 12}, {"id", "x"}});
  lista.push_back({{"t", "2025-01-02T00:00:00Z"}, {"id", 9}});
  lista.push_back("nada");
  for (int i = 0; i < 3000; ++i)
    lista.push_back({{"t", i % 2 ? "2025-01-01T00:00:00Z" : "2025-01-03T00:00:00Z"}, {"p", "disk"}, {"id", i}});
  const auto eventos = salud::parse_storage_events(lista.dump(), {});
  ASSERT_EQ(eventos.size(), 3002u);
  // Newest first; equal times keep the query's order.
  EXPECT_EQ(eventos.front().fecha, "2025-01-03T00:00:00Z");
  EXPECT_EQ(eventos[0].id, 0u);
  EXPECT_EQ(eventos[1].id, 2u);
  EXPECT_EQ(eventos[1500].fecha, "2025-01-02T00:00:00Z");
  EXPECT_EQ(eventos[1501].id, 1u);
  EXPECT_EQ(eventos[1502].id, 3u);
  const StorageEvent& malo = eventos.back();
  EXPECT_EQ(malo.segundos, 0);
  EXPECT_EQ(malo.disco, std::nullopt);
  EXPECT_EQ(malo.mensaje_windows.size(), 200u + 200u * 2);  // 400 characters, half of them two bytes
  EXPECT_EQ(eventos[1500].origen, "");
  // One object instead of a list is one event; null or no JSON none.
  EXPECT_EQ(salud::parse_storage_events(R"({"p":"disk","id":7})", {}).size(), 1u);
  EXPECT_TRUE(salud::parse_storage_events("null", {}).empty());
  EXPECT_TRUE(salud::parse_storage_events("", {}).empty());
  EXPECT_TRUE(salud::parse_storage_events("[1,2", {}).empty());
}

TEST(StorageEvents, SummaryCountsThisDiskAndScoresAgain) {
  auto ev = [](std::uint32_t disco, const char* p, std::uint32_t id, const char* fecha) {
    StorageEvent e;
    e.disco = disco;
    e.origen = p;
    e.id = id;
    e.fecha = fecha;
    return e;
  };
  salud::HealthReport r;
  r.numero = 1;
  r.horas_encendido = 10;
  salud::health_verdict_texts(r);
  ASSERT_EQ(r.salud_pct, 100);

  salud::apply_event_summary(r, {});
  ASSERT_TRUE(r.registro);
  EXPECT_EQ(r.registro->dias, 30u);
  EXPECT_EQ(r.registro->ultimo, std::nullopt);
  EXPECT_EQ(r.salud_pct, 100);

  std::vector<StorageEvent> l{
      ev(1, "disk", 7, "2025-01-02T00:00:00Z"),       ev(2, "disk", 7, "2025-01-09T00:00:00Z"),
      ev(1, "stornvme", 129, "2025-01-05T00:00:00Z"), ev(1, "disk", 153, "2025-01-01T00:00:00Z"),
      ev(1, "Ntfs", 55, "2025-01-03T00:00:00Z"),      ev(1, "disk", 157, "2025-01-03T00:00:00Z"),
      ev(1, "storahci", 9, "2025-01-03T00:00:00Z"),   ev(1, "volmgr", 46, "2025-01-04T00:00:00Z")};
  StorageEvent sin;
  sin.origen = "disk";
  sin.id = 7;
  sin.fecha = "2025-02-01T00:00:00Z";
  l.push_back(sin);
  salud::apply_event_summary(r, l);
  const auto& g = *r.registro;
  EXPECT_EQ(g.sectores_danados, 1u);
  EXPECT_EQ(g.reinicios, 1u);
  EXPECT_EQ(g.reintentos, 1u);
  EXPECT_EQ(g.sistema_archivos, 1u);
  EXPECT_EQ(g.desconexiones, 1u);
  EXPECT_EQ(g.controlador, 1u);
  EXPECT_EQ(g.ultimo, "2025-01-05T00:00:00Z");  // of every kind, this disk's only

  salud::apply_event_summary(r, {ev(1, "disk", 7, "2025-01-02T00:00:00Z")});
  EXPECT_EQ(r.registro->sectores_danados, 1u);
  EXPECT_EQ(r.registro->reinicios, 0u);
  EXPECT_EQ(r.salud_pct, 95);  // one bad block
}

// The whole query through the stand-in PowerShell and the layer's disks and
// volumes, against a recorded log.
class EventosGrabados : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.escribir("c/x", "");
    for (int i = 0; i < 4; ++i) d_.imagen("d" + std::to_string(i) + ".img", 1 << 20);
    d_.unidades(
        {{"C", {{"carpeta", d_.raiz()}, {"disco", {{"numero", 0}, {"imagen", d_.h("d0.img")}, {"desplazamiento", 0}}}}},
         {"D", {{"carpeta", d_.h("c")}, {"tipo", "red"}}}});
    d_.discos(json::array({{{"numero", 0}, {"respaldo", d_.h("d0.img")}, {"puerto_scsi", 1}},
                           {{"numero", 1}, {"respaldo", d_.h("d1.img")}, {"puerto_scsi", 1}},
                           {{"numero", 2}, {"respaldo", d_.h("d2.img")}},
                           {{"numero", 3}, {"respaldo", d_.h("d3.img")}, {"puerto_scsi", 3}}}));
    win::SetEnvironmentVariableW("QUORVANE_EVENTOS", std::string(QUORVANE_FIXTURES) + "/eventos/atribucion.json");
  }
  prueba::Discos d_;
};

TEST_F(EventosGrabados, VolumesAreNamedAsTheDriveListNamesThem) {
  // C: on a folder of its own: the host's mounts beneath "/" would be volumes of C:.
  d_.escribir("raiz/x", "");
  d_.unidades(
      {{"C",
        {{"carpeta", d_.h("raiz")}, {"disco", {{"numero", 0}, {"imagen", d_.h("d0.img")}, {"desplazamiento", 0}}}}},
       {"D", {{"carpeta", d_.h("c")}, {"tipo", "red"}}}});
  std::string nombre;
  auto b = win::BusquedaVolumenes::FindFirstVolumeW(nombre, 300);
  ASSERT_TRUE(b);
  const auto dispositivo = win::QueryDosDeviceW(nombre.substr(4, nombre.size() - 5), 512);
  ASSERT_TRUE(dispositivo);
  EXPECT_EQ(*dispositivo, "\\Device\\HarddiskVolume3");  // C: is the third letter
  EXPECT_EQ(*win::QueryDosDeviceW("C:", 512), *dispositivo);
  const auto rutas = win::GetVolumePathNamesForVolumeNameW(nombre, 1024);
  ASSERT_TRUE(rutas);
  EXPECT_EQ(*rutas, std::vector<std::string>{"C:\\"});
  // The network drive has no volume.
  EXPECT_EQ(b->FindNextVolumeW(nombre, 300), win::kErrorNoMoreFiles);
  EXPECT_FALSE(win::QueryDosDeviceW("D:", 512));
  EXPECT_FALSE(win::QueryDosDeviceW("Volume{nada}", 512));
}

TEST_F(EventosGrabados, TheLastThirtyDaysAttributedToDisks) {
  const auto tablas = salud::build_event_lookup_tables();
  EXPECT_EQ(tablas.puertos.at(1), (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(tablas.puertos.at(3), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(tablas.puertos.count(0), 0u);
  EXPECT_EQ(tablas.volumenes, (std::map<std::string, std::uint32_t>{{"\\device\\harddiskvolume3", 0}}));
  EXPECT_EQ(tablas.letras, (std::map<char, std::uint32_t>{{'C', 0}}));

  const auto eventos = salud::map_storage_events_to_disks(30);
  ASSERT_TRUE(eventos);
  struct Esperado {
    const char* fecha;
    std::int64_t segundos;
    const char* origen;
    std::optional<std::uint32_t> disco;
  };
  // The provider outside the query and the event of November are not seen.
  const Esperado esperados[] = {
      {"2025-12-15T22:00:00Z", 1765836000, "disk", 2},
      {"2025-12-15T22:00:00Z", 1765836000, "Ntfs", 0},
      {"2025-12-15T21:00:00Z", 1765832400, "Microsoft-Windows-Ntfs", std::nullopt},
      {"2025-12-15T20:00:00Z", 1765828800, "stornvme", std::nullopt},
      {"2025-12-14T08:30:00Z", 1765701000, "storahci", 3},
      {"2025-12-10T05:00:00Z", 1765342800, "Ntfs", std::nullopt},
      {"2025-12-10T05:00:00Z", 1765342800, "Ntfs", 0},
      {"2025-12-01T00:00:01Z", 1764547201, "USBSTOR", std::nullopt},
  };
  ASSERT_EQ(eventos->size(), std::size(esperados));
  for (std::size_t i = 0; i < eventos->size(); ++i) {
    EXPECT_EQ((*eventos)[i].fecha, esperados[i].fecha) << i;
    EXPECT_EQ((*eventos)[i].segundos, esperados[i].segundos) << i;
    EXPECT_EQ((*eventos)[i].origen, esperados[i].origen) << i;
    EXPECT_EQ((*eventos)[i].disco, esperados[i].disco) << i;
  }
  EXPECT_EQ((*eventos)[7].mensaje_windows, "trimmed by the query");
  EXPECT_EQ((*eventos)[7].nivel, "advertencia");
  EXPECT_EQ((*eventos)[7].titulo, "Aviso de almacenamiento");
  EXPECT_EQ((*eventos)[0].dispositivo, "\\Device\\Harddisk2\\DR2");

  const auto noventa = salud::map_storage_events_to_disks(90);
  ASSERT_TRUE(noventa);
  EXPECT_EQ(noventa->size(), std::size(esperados) + 1);
}

}  // namespace
