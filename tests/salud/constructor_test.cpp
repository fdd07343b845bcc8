#include "salud/constructor.h"

#include <gtest/gtest.h>

#include <fstream>

#include "plataforma/programas.h"
#include "salud/discos_de_prueba.h"
#include "salud/paginas_salud.h"
#include "salud/smart.h"
#include "win/entorno.h"

namespace {

using nlohmann::json;
using salud::HealthReport;

// What `smartctl -j -a` writes for an NVMe drive, from the same numbers as
// its log page.
json smartctl_nvme(const prueba::CamposNvme& c, const std::string& modelo) {
  json sensores = json::array();
  for (auto k : c.sensores_kelvin)
    if (k >= 201 && k <= 499) sensores.push_back(int(k) - 273);
  return {{"model_name", modelo},
          {"smart_status", {{"passed", c.aviso == 0}}},
          {"temperature", {{"current", int(c.kelvin) - 273}}},
          {"power_on_time", {{"hours", c.horas}}},
          {"power_cycle_count", c.ciclos},
          {"nvme_smart_health_information_log",
           {{"critical_warning", c.aviso},
            {"temperature", int(c.kelvin) - 273},
            {"available_spare", c.reserva},
            {"available_spare_threshold", c.umbral},
            {"percentage_used", c.usado},
            {"data_units_read", c.leidas},
            {"data_units_written", c.escritas},
            {"host_reads", c.lecturas},
            {"host_writes", c.escrituras},
            {"controller_busy_time", c.ocupado},
            {"power_cycles", c.ciclos},
            {"power_on_hours", c.horas},
            {"unsafe_shutdowns", c.inseguros},
            {"media_errors", c.errores_medio},
            {"num_err_log_entries", c.entradas},
            {"warning_temp_time", c.min_aviso},
            {"critical_comp_time", c.min_critica},
            {"temperature_sensors", sensores}}}};
}

json smartctl_ata(const std::vector<prueba::Atributo>& atributos,
                  const std::vector<std::pair<std::uint8_t, std::uint8_t>>& umbrales, const std::string& modelo,
                  int temperatura, std::uint64_t horas) {
  json tabla = json::array();
  for (const auto& a : atributos) {
    json fila = {{"id", a.id},
                 {"value", a.actual},
                 {"worst", a.peor},
                 {"flags", {{"value", a.flags}, {"prefailure", (a.flags & 1) != 0}}},
                 {"raw", {{"value", a.crudo}}}};
    for (const auto& [id, u] : umbrales)
      if (id == a.id) fila["thresh"] = u;
    tabla.push_back(fila);
  }
  return {{"model_name", modelo},
          {"smart_status", {{"passed", true}}},
          {"temperature", {{"current", temperatura}, {"lifetime_max", temperatura + 9}}},
          {"power_on_time", {{"hours", horas}}},
          {"ata_smart_attributes", {{"revision", 16}, {"table", tabla}}}};
}

class Salud : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.unidades({{"C", {{"carpeta", d_.raiz()}}}});
    win::SetEnvironmentVariableW("QUORVANE_HERRAMIENTAS_LOG", d_.h("log"));
    win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "0");
  }

  // Disk n with its pages folder; `extra` goes into the disk-list entry.
  void disco(std::uint32_t n, json extra, const std::map<std::string, std::string>& paginas) {
    const std::string carpeta = "p" + std::to_string(n);
    d_.escribir(carpeta + "/.keep", "");
    for (const auto& [nombre, bytes] : paginas) d_.escribir(carpeta + "/" + nombre, bytes);
    extra["numero"] = n;
    extra["respaldo"] = d_.imagen("d" + std::to_string(n) + ".img", 1 << 20);
    extra["paginas"] = d_.h(carpeta);
    lista_.push_back(extra);
    d_.discos(lista_);
  }

  static HealthReport informe(std::uint32_t n) {
    auto r = salud::build_health_report(n);
    if (auto* t = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << *t;
      return {};
    }
    return std::get<HealthReport>(std::move(r));
  }

  static std::vector<std::string> nombres(const HealthReport& r) {
    std::vector<std::string> v;
    for (const auto& f : r.fuentes) v.push_back(f.nombre + (f.ok ? " ok" : " no") + (f.requiere_admin ? " admin" : ""));
    return v;
  }

  prueba::Discos d_;
  json lista_ = json::array();
};

prueba::CamposNvme nvme_sano() {
  prueba::CamposNvme c;
  c.kelvin = 309;  // 36 °C
  c.reserva = 100;
  c.umbral = 10;
  c.usado = 2;
  c.leidas = 12345678;
  c.escritas = 9876543;
  c.lecturas = 111222333;
  c.escrituras = 44455566;
  c.ocupado = 789;
  c.ciclos = 1234;
  c.horas = 5678;
  c.inseguros = 45;
  c.entradas = 12;
  c.sensores_kelvin = {309, 314};
  return c;
}

// (a) A healthy NVMe drive read by an elevated process: every field against
// what smartctl says of the same log.
TEST_F(Salud, HealthyNvmeElevated) {
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  const auto c = nvme_sano();
  const std::string modelo = "Samsung SSD 980 PRO 1TB";
  const json sc = smartctl_nvme(c, modelo);
  disco(1, {{"bus", "NVMe"}, {"medio", "SSD"}, {"modelo", "NVMe Disk"}, {"pcie", {{"actual", 4}, {"ancho", 4}}}},
        {{"nvme-identify.bin", prueba::nvme_identify("S5GXNF0R123456", modelo, "5B2QGXA7", 355, 358)},
         {"nvme-log02.bin", prueba::nvme_log(c)},
         {"temperatura.bin", prueba::temperatura_prop(90, 80, {37})},
         {"smartctl.json", sc.dump()}});
  const auto r = informe(1);
  const auto& log = sc["nvme_smart_health_information_log"];
  EXPECT_EQ(r.modelo, modelo);
  EXPECT_EQ(r.serie, "S5GXNF0R123456");
  EXPECT_EQ(r.firmware, "5B2QGXA7");
  EXPECT_EQ(r.bus, "NVMe");
  EXPECT_EQ(r.medio, "SSD");
  EXPECT_TRUE(r.es_admin);
  EXPECT_FALSE(r.requiere_admin);
  EXPECT_EQ(r.aviso_critico_nvme, log["critical_warning"].get<int>());
  EXPECT_EQ(r.temperatura, log["temperature"].get<int>());
  EXPECT_EQ(r.temperatura_aviso, 82);  // from identify, before the property's 80
  EXPECT_EQ(r.temperatura_critica, 85);
  EXPECT_EQ(r.reserva_pct, log["available_spare"].get<unsigned>());
  EXPECT_EQ(r.reserva_umbral_pct, log["available_spare_threshold"].get<unsigned>());
  EXPECT_EQ(r.desgaste_pct, log["percentage_used"].get<unsigned>());
  EXPECT_EQ(r.bytes_leidos, log["data_units_read"].get<std::uint64_t>() * 512000);
  EXPECT_EQ(r.bytes_escritos, log["data_units_written"].get<std::uint64_t>() * 512000);
  EXPECT_EQ(r.horas_encendido, log["power_on_hours"].get<std::uint64_t>());
  EXPECT_EQ(r.ciclos_encendido, log["power_cycles"].get<std::uint64_t>());
  EXPECT_EQ(r.apagados_inseguros, log["unsafe_shutdowns"].get<std::uint64_t>());
  EXPECT_EQ(r.errores_medio, log["media_errors"].get<std::uint64_t>());
  EXPECT_EQ(r.entradas_registro_errores, log["num_err_log_entries"].get<std::uint64_t>());
  ASSERT_EQ(r.atributos.size(), 17u);
  const char* claves[] = {"critical_warning",          "temperature",       "available_spare",
                          "available_spare_threshold", "percentage_used",   "data_units_read",
                          "data_units_written",        "host_reads",        "host_writes",
                          "controller_busy_time",      "power_cycles",      "power_on_hours",
                          "unsafe_shutdowns",          "media_errors",      "num_err_log_entries",
                          "warning_temp_time",         "critical_comp_time"};
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(r.atributos[i].id, i + 1);
    EXPECT_EQ(r.atributos[i].crudo, log[claves[i]].get<std::uint64_t>()) << claves[i];
    EXPECT_EQ(r.atributos[i].actual, std::nullopt);
    EXPECT_EQ(r.atributos[i].estado, "ok") << i + 1;
  }
  EXPECT_EQ(r.atributos[0].valor, "Ninguno");
  EXPECT_EQ(r.atributos[1].valor, "36 °C");
  EXPECT_EQ(r.atributos[6].valor_en, "5.06 TB");  // 9,876,543 units of 512,000 bytes
  EXPECT_EQ(r.atributos[9].valor, "789 min");
  EXPECT_EQ(r.atributos[11].valor, "5.678 h");
  EXPECT_EQ(r.atributos[11].valor_en, "5,678 h");
  EXPECT_EQ(nombres(r), (std::vector<std::string>{"Registro de salud NVMe ok", "Temperatura (Windows) ok",
                                                  "Contadores de Windows ok"}));
  EXPECT_EQ(r.fuentes[0].detalle, "Leído del disco (página 0x02).");
  EXPECT_EQ(r.salud_windows, "Healthy");
  EXPECT_EQ(r.errores_lectura, 0u);
  EXPECT_EQ(r.salud_pct, 98);
  EXPECT_EQ(r.estado, "bien");
  EXPECT_EQ(r.veredicto, "El disco está sano. No hace falta hacer nada.");
  ASSERT_EQ(r.motivos.size(), 1u);
  EXPECT_EQ(r.motivos[0].texto, "Desgaste normal por uso: 2 % de la vida útil.");
  ASSERT_TRUE(r.vida_restante);
  // u = 2: 5,678 × 98 / 2 = 278,222 h; 95.3 and 31.8 years; 5.057 TB × 49 = 247.8 TB.
  EXPECT_EQ(r.vida_restante->horas_uso, 278222u);
  EXPECT_EQ(r.vida_restante->nota,
            "Al ritmo de uso actual le quedan unas 278.222 horas de uso: más de 50 años si la PC está encendida 8 "
            "horas por día (32 si está siempre encendida). Se pueden escribir unas 248 TB más.");
  EXPECT_EQ(salud::to_json(r).size(), 43u);
}

// (b) Not elevated, the log refused with 5; the Windows counters answer.
TEST_F(Salud, NvmeLogRefusedWithoutElevation) {
  auto c = nvme_sano();
  c.usado = 4;
  disco(2, {{"bus", "NVMe"}, {"medio", "SSD"}},
        {{"nvme-identify.bin", prueba::nvme_identify("SERIE-B", "WD_BLACK SN770 1TB", "731030WD", 0, 0)},
         {"nvme-log02.bin", prueba::nvme_log(c)},
         {"errores.json", R"({"nvme-log02": 5})"},
         {"smartctl.json", smartctl_nvme(c, "WD_BLACK SN770 1TB").dump()}});
  const auto r = informe(2);
  EXPECT_FALSE(r.es_admin);
  EXPECT_TRUE(r.requiere_admin);
  EXPECT_EQ(r.que_falta, "Para ver el registro de salud NVMe hay que abrir Quorvane como administrador.");
  EXPECT_EQ(r.que_falta_en, "Run Quorvane as administrator to see the NVMe health log.");
  EXPECT_TRUE(r.atributos.empty());
  EXPECT_EQ(nombres(r), (std::vector<std::string>{"Registro de salud NVMe no admin", "Contadores de Windows ok"}));
  EXPECT_EQ(r.fuentes[0].detalle, "Windows pide permisos de administrador.");
  // What the counters gave, and nothing the log alone gives.
  EXPECT_EQ(r.temperatura, 36);
  EXPECT_EQ(r.horas_encendido, 5678u);
  EXPECT_EQ(r.desgaste_pct, 4u);
  EXPECT_EQ(r.reserva_pct, std::nullopt);
  EXPECT_EQ(r.aviso_critico_nvme, std::nullopt);
  // The whole record, written by hand: wear 4 % from the counters, u = 4,
  // 5,678 × 96 / 4 = 136,272 hours left, 46.7 and 15.6 years.
  const json esperado = json::parse(R"J({
    "numero": 2, "modelo": "WD_BLACK SN770 1TB", "serie": "SERIE-B", "firmware": "731030WD", "bus": "NVMe",
    "medio": "SSD", "es_admin": false, "requiere_admin": true,
    "que_falta": "Para ver el registro de salud NVMe hay que abrir Quorvane como administrador.",
    "que_falta_en": "Run Quorvane as administrator to see the NVMe health log.",
    "smart_bloqueado_usb": false,
    "fuentes": [
      {"nombre": "Registro de salud NVMe", "ok": false, "requiere_admin": true,
       "detalle": "Windows pide permisos de administrador.", "detalle_en": "Windows requires administrator rights."},
      {"nombre": "Contadores de Windows", "ok": true, "requiere_admin": false,
       "detalle": "Get-StorageReliabilityCounter.", "detalle_en": "Get-StorageReliabilityCounter."}],
    "salud_windows": "Healthy",
    "temperatura": 36, "temperatura_max": null, "temperatura_aviso": null, "temperatura_critica": null,
    "horas_encendido": 5678, "ciclos_encendido": null, "apagados_inseguros": null, "desgaste_pct": 4,
    "reserva_pct": null, "reserva_umbral_pct": null, "bytes_leidos": null, "bytes_escritos": null,
    "errores_medio": null, "entradas_registro_errores": null, "errores_lectura": 0, "errores_escritura": 0,
    "sectores_reasignados": null, "sectores_pendientes": null, "sectores_incorregibles": null, "errores_crc": null,
    "arranques_motor": null, "aviso_critico_nvme": null, "atributos": [], "registro": null, "salud_pct": 96,
    "estado": "bien",
    "veredicto": "El disco está sano. No hace falta hacer nada.",
    "veredicto_en": "The drive is healthy. Nothing to do.",
    "motivos": [{"gravedad": "info", "texto": "Desgaste normal por uso: 4 % de la vida útil.",
                 "texto_en": "Normal wear: 4% of rated life used.", "resta": 4}],
    "vida_restante": {"horas_uso": 136272, "anios_8h": 46.66849315068493, "anios_24h": 15.556164383561644,
      "tb_por_escribir": null, "al_menos": false,
      "nota": "Al ritmo de uso actual le quedan unas 136.272 horas de uso: 47 años si la PC está encendida 8 horas por día (16 si está siempre encendida).",
      "nota_en": "At the current pace it has about 136,272 hours of use left: 47 years at 8 hours a day (16 if always on).",
      "ritmo_por_dia": null, "ritmo_dias": null, "limite_escritura": null, "anios_ritmo": null,
      "fecha_limite": null}})J");
  EXPECT_EQ(json::parse(salud::to_json(r).dump()), esperado);
}

// Elevated: the log is asked again on a read-write handle after a 5, and
// only then.
TEST_F(Salud, NvmeLogRetriedOnceWithReadWriteHandle) {
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  const auto c = nvme_sano();
  const std::string id = prueba::nvme_identify("S", "M", "F");
  disco(1, {{"bus", "NVMe"}, {"medio", "SSD"}},
        {{"nvme-identify.bin", id},
         {"nvme-log02.bin", prueba::nvme_log(c)},
         {"errores.json", R"({"nvme-log02:consulta": 5})"}});
  disco(2, {{"bus", "NVMe"}, {"medio", "SSD"}},
        {{"nvme-identify.bin", id}, {"nvme-log02.bin", prueba::nvme_log(c)}, {"errores.json", R"({"nvme-log02": 5})"}});
  disco(3, {{"bus", "NVMe"}, {"medio", "SSD"}},
        {{"nvme-identify.bin", id},
         {"nvme-log02.bin", prueba::nvme_log(c)},
         {"errores.json", R"({"nvme-log02:consulta": 31})"}});
  // Identify with neither serial nor model: the descriptor's texts stay.
  disco(4, {{"bus", "NVMe"}, {"medio", "SSD"}, {"serie", "DESC-4"}},
        {{"nvme-identify.bin", prueba::nvme_identify("", "", "FW")}, {"nvme-log02.bin", std::string(215, '\x01')}});
  const auto uno = informe(1);
  EXPECT_EQ(uno.fuentes[0].nombre, "Registro de salud NVMe");
  EXPECT_TRUE(uno.fuentes[0].ok);
  EXPECT_EQ(uno.atributos.size(), 17u);
  const auto dos = informe(2);
  EXPECT_FALSE(dos.fuentes[0].ok);
  EXPECT_FALSE(dos.fuentes[0].requiere_admin);
  EXPECT_EQ(dos.fuentes[0].detalle, "Windows pide permisos de administrador.");
  EXPECT_FALSE(dos.requiere_admin);
  EXPECT_EQ(dos.que_falta, "");
  EXPECT_EQ(dos.salud_windows, "Unknown");  // no smartctl record: Windows knows nothing either
  EXPECT_EQ(dos.estado, "desconocido");
  EXPECT_EQ(dos.veredicto, "Este disco no informa su salud.");
  const auto tres = informe(3);  // another error is not retried
  EXPECT_FALSE(tres.fuentes[0].ok);
  EXPECT_EQ(tres.fuentes[0].detalle, "El controlador del disco no lo entrega.");
  const auto cuatro = informe(4);  // too short to decode
  EXPECT_FALSE(cuatro.fuentes[0].ok);
  EXPECT_EQ(cuatro.fuentes[0].detalle_en, "The storage driver does not provide it.");
  EXPECT_EQ(cuatro.modelo, "Disk Image");
  EXPECT_EQ(cuatro.serie, "DESC-4");
  EXPECT_EQ(uno.modelo, "M");
}

// (c) Worn out, critical warning bit 0 and spare below its threshold.
TEST_F(Salud, WornNvmeWithCriticalWarning) {
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  auto c = nvme_sano();
  c.aviso = 0x01;
  c.reserva = 5;
  c.umbral = 10;
  c.usado = 100;
  c.kelvin = 0;  // composite missing: the sensors give the temperature
  c.sensores_kelvin = {0, 322};
  disco(3, {{"bus", "NVMe"}, {"medio", "SSD"}},
        {{"nvme-identify.bin", prueba::nvme_identify("SERIE-C", "QEMU NVMe Ctrl", "1.0", 0, 0)},
         {"nvme-log02.bin", prueba::nvme_log(c)}});
  const auto r = informe(3);
  EXPECT_EQ(r.temperatura, 49);
  EXPECT_EQ(r.atributos[1].valor, "—");
  EXPECT_EQ(r.atributos[1].crudo, 0u);
  EXPECT_EQ(r.atributos[1].estado, "ok");
  EXPECT_EQ(r.atributos[0].valor, "La reserva de bloques quedó por debajo del mínimo");
  EXPECT_EQ(r.atributos[0].estado, "falla");
  EXPECT_EQ(r.atributos[2].estado, "falla");
  EXPECT_EQ(r.atributos[4].estado, "falla");
  EXPECT_EQ(r.estado, "falla");
  EXPECT_EQ(r.salud_pct, 0);  // the wear leaves nothing under the cap of 10
  ASSERT_EQ(r.motivos.size(), 2u);
  EXPECT_EQ(r.motivos[0].gravedad, "falla");
  EXPECT_EQ(r.motivos[0].texto, "La reserva de bloques quedó por debajo del mínimo.");
  EXPECT_EQ(r.motivos[1].texto,
            "Ya gastó toda la vida útil que garantiza el fabricante. Puede seguir funcionando, pero conviene "
            "reemplazarlo.");
  EXPECT_EQ(r.veredicto,
            "El disco puede fallar pronto: la reserva de bloques quedó por debajo del mínimo. Copia ya lo importante y "
            "planea reemplazarlo.");
  ASSERT_TRUE(r.vida_restante);
  EXPECT_EQ(r.vida_restante->nota_en, "It is past its rated endurance: remaining life cannot be estimated.");
  // The Windows counters: none in an elevated process without them.
  EXPECT_EQ(r.fuentes.back().detalle, "Windows no tiene contadores para este disco.");
}

const std::vector<prueba::Atributo> kSataSsd = {
    {9, 0x0032, 100, 100, 3000}, {12, 0x0032, 100, 100, 500},   {194, 0x0022, 33, 45, 0x002D0021},
    {231, 0x0013, 97, 97, 97},   {241, 0x0032, 100, 100, 1500}, {242, 0x0032, 100, 100, 2100},
    {5, 0x0033, 100, 100, 0},    {199, 0x003E, 100, 100, 2},
};

// (d) A SATA SSD seen only through failure prediction, not elevated.
TEST_F(Salud, SataSsdThroughFailurePrediction) {
  const std::string modelo = "KINGSTON SA400S37240G";
  const json sc = smartctl_ata(kSataSsd, {}, modelo, 33, 3000);
  disco(4, {{"bus", "SATA"}, {"medio", "SSD"}, {"modelo", modelo}, {"descarte", false}},
        {{"smart-d0.bin", prueba::smart_valores(kSataSsd)},
         {"smart-d1.bin", prueba::smart_umbrales({{9, 0}, {5, 10}})},
         {"errores.json", R"({"contadores": 5})"},
         {"smartctl.json", sc.dump()}});
  const auto r = informe(4);
  EXPECT_EQ(r.modelo, modelo);
  EXPECT_EQ(r.bus, "SATA");
  ASSERT_EQ(r.atributos.size(), sc["ata_smart_attributes"]["table"].size());
  for (std::size_t i = 0; i < r.atributos.size(); ++i) {
    const auto& s = sc["ata_smart_attributes"]["table"][i];
    EXPECT_EQ(r.atributos[i].id, s["id"].get<int>());
    EXPECT_EQ(r.atributos[i].actual, s["value"].get<int>());
    EXPECT_EQ(r.atributos[i].peor, s["worst"].get<int>());
    EXPECT_EQ(r.atributos[i].crudo, s["raw"]["value"].get<std::uint64_t>());
    EXPECT_EQ(r.atributos[i].umbral, std::nullopt);  // the prediction answer carries none
  }
  EXPECT_EQ(r.temperatura, sc["temperature"]["current"].get<int>());
  EXPECT_EQ(r.horas_encendido, sc["power_on_time"]["hours"].get<std::uint64_t>());
  EXPECT_EQ(r.desgaste_pct, 3u);
  EXPECT_EQ(r.bytes_escritos, 1500ull << 30);  // Kingston counts GiB
  EXPECT_EQ(r.bytes_leidos, 2100ull << 30);
  EXPECT_EQ(r.errores_crc, 2u);
  EXPECT_EQ(nombres(r), (std::vector<std::string>{"SMART (atributos) ok", "SMART (umbrales) no admin",
                                                  "Contadores de Windows no admin"}));
  EXPECT_EQ(r.fuentes[1].detalle, "Los umbrales de falla sólo se leen como administrador.");
  EXPECT_EQ(r.que_falta, "Para ver los umbrales de falla SMART hay que abrir Quorvane como administrador.");
  EXPECT_EQ(r.que_falta_en, "Run Quorvane as administrator to see the SMART failure thresholds.");
  EXPECT_EQ(r.salud_pct, 97);
  EXPECT_EQ(r.estado, "bien");
}

const std::vector<prueba::Atributo> kDiscoDuro = {
    {1, 0x002F, 200, 200, 0},    {3, 0x0027, 175, 172, 4225},    {4, 0x0032, 99, 99, 1500},
    {5, 0x0033, 200, 200, 0},    {9, 0x0032, 73, 73, 20000},     {12, 0x0032, 99, 99, 1200},
    {194, 0x0022, 94, 85, 56},   {197, 0x0032, 200, 200, 30},    {198, 0x0030, 100, 253, 0},
    {199, 0x0032, 200, 200, 12}, {193, 0x0032, 196, 196, 12345},
};
const std::vector<std::pair<std::uint8_t, std::uint8_t>> kUmbralesDuro = {
    {1, 51}, {3, 21}, {4, 0}, {5, 140}, {9, 0}, {12, 0}, {194, 0}, {197, 0}, {198, 0}, {199, 0}, {193, 0}};

// (e) A hard disk with pending sectors, hot, with CRC errors; elevated.
TEST_F(Salud, HardDiskWithPendingSectors) {
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  const json sc = smartctl_ata(kDiscoDuro, kUmbralesDuro, "WDC WD10EZEX-08WN4A0", 56, 20000);
  disco(5, {{"bus", "SATA"}, {"medio", "HDD"}, {"rpm", 7200}, {"modelo", "WDC WD10EZEX-08WN4A0"}},
        {{"smart-d0.bin", prueba::smart_valores(kDiscoDuro)},
         {"smart-d1.bin", prueba::smart_umbrales(kUmbralesDuro)},
         {"smartctl.json", sc.dump()}});
  const auto r = informe(5);
  ASSERT_EQ(r.atributos.size(), kDiscoDuro.size());
  for (std::size_t i = 0; i < r.atributos.size(); ++i) {
    const auto& s = sc["ata_smart_attributes"]["table"][i];
    EXPECT_EQ(r.atributos[i].id, s["id"].get<int>());
    EXPECT_EQ(r.atributos[i].umbral, s["thresh"].get<int>());
    EXPECT_EQ(r.atributos[i].crudo, s["raw"]["value"].get<std::uint64_t>());
  }
  EXPECT_EQ(r.medio, "HDD");
  EXPECT_EQ(r.sectores_pendientes, 30u);
  EXPECT_EQ(r.temperatura, 56);
  EXPECT_EQ(r.temperatura_max, 65);  // only the counters know it
  EXPECT_EQ(r.errores_crc, 12u);
  EXPECT_EQ(r.arranques_motor, 1500u);
  EXPECT_EQ(r.desgaste_pct, std::nullopt);
  EXPECT_EQ(nombres(r),
            (std::vector<std::string>{"SMART (atributos) ok", "SMART (umbrales) ok", "Contadores de Windows ok"}));
  EXPECT_EQ(r.salud_pct, 50);
  EXPECT_EQ(r.estado, "atencion");
  ASSERT_EQ(r.motivos.size(), 3u);
  EXPECT_EQ(r.motivos[0].resta, 50);
  EXPECT_EQ(r.motivos[1].texto, "Hubo 12 errores de transmisión: revisa o cambia el cable SATA.");
  EXPECT_EQ(r.motivos[2].texto, "Está a 56 °C, demasiado caliente: mejora la ventilación.");
  EXPECT_EQ(r.veredicto,
            "Conviene vigilarlo: hay 30 sectores que no se pueden leer y esperan reemplazo: copia lo importante.");
  EXPECT_EQ(r.veredicto_en, "Keep an eye on it: 30 sectors cannot be read and await replacement: back up your data.");
  EXPECT_FALSE(r.vida_restante);
}

// (f) A USB bridge that passes no SMART: the whole record, written by hand.
TEST_F(Salud, UsbBridgeWithoutSmart) {
  disco(6,
        {{"bus", "USB"},
         {"medio", "HDD"},
         {"modelo", "JMicron Generic"},
         {"serie", "0123456789AB"},
         {"firmware", "0508"}},
        {});
  const auto r = informe(6);
  const json esperado = json::parse(R"J({
    "numero": 6, "modelo": "JMicron Generic", "serie": "0123456789AB", "firmware": "0508", "bus": "USB",
    "medio": "HDD", "es_admin": false, "requiere_admin": true,
    "que_falta": "Para ver los contadores de confiabilidad de Windows hay que abrir Quorvane como administrador.",
    "que_falta_en": "Run Quorvane as administrator to see Windows reliability counters.",
    "smart_bloqueado_usb": true,
    "fuentes": [
      {"nombre": "SMART (atributos)", "ok": false, "requiere_admin": false,
       "detalle": "El adaptador USB no deja pasar el SMART.", "detalle_en": "The USB adapter does not pass SMART through."},
      {"nombre": "Contadores de Windows", "ok": false, "requiere_admin": true,
       "detalle": "Windows sólo los entrega a un administrador.",
       "detalle_en": "Windows only provides them to an administrator."}],
    "salud_windows": "Unknown",
    "temperatura": null, "temperatura_max": null, "temperatura_aviso": null, "temperatura_critica": null,
    "horas_encendido": null, "ciclos_encendido": null, "apagados_inseguros": null, "desgaste_pct": null,
    "reserva_pct": null, "reserva_umbral_pct": null, "bytes_leidos": null, "bytes_escritos": null,
    "errores_medio": null, "entradas_registro_errores": null, "errores_lectura": null, "errores_escritura": null,
    "sectores_reasignados": null, "sectores_pendientes": null, "sectores_incorregibles": null, "errores_crc": null,
    "arranques_motor": null, "aviso_critico_nvme": null, "atributos": [], "registro": null, "salud_pct": null,
    "estado": "desconocido",
    "veredicto": "No se puede saber la salud: el adaptador USB no deja leer los datos internos del disco (SMART). Conectado por SATA o a otro adaptador se podría ver.",
    "veredicto_en": "Health is unknown: the USB adapter blocks the drive's internal data (SMART). Connected via SATA or another adapter it could be read.",
    "motivos": [], "vida_restante": null})J");
  EXPECT_EQ(json::parse(salud::to_json(r).dump()), esperado);
}

TEST_F(Salud, UnlistedDiskAndEmptyPages) {
  auto r = salud::build_health_report(42);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r).rfind("No se pudo abrir el disco 42: ", 0), 0u) << std::get<std::string>(r);
  EXPECT_NE(std::get<std::string>(r).find("(os error 2)"), std::string::npos);
  EXPECT_FALSE(salud::try_build_health_report(42));

  // An attribute page of 30 empty ids; a SATA disk with no page at all.
  disco(7, {{"bus", "SATA"}, {"medio", "SSD"}}, {{"smart-d0.bin", prueba::smart_valores({})}});
  disco(8, {{"bus", "SATA"}, {"medio", "SSD"}}, {});
  const auto vacio = informe(7);
  EXPECT_EQ(nombres(vacio), (std::vector<std::string>{"SMART (atributos) no", "Contadores de Windows no admin"}));
  EXPECT_EQ(vacio.fuentes[0].detalle, "El disco devolvió datos vacíos.");
  const auto nada = informe(8);
  EXPECT_EQ(nada.fuentes[0].detalle, "El disco o su controlador no entregan SMART.");
  // Not elevated and both refused: the two phrases joined.
  EXPECT_EQ(nada.que_falta,
            "Para ver los contadores de confiabilidad de Windows hay que abrir Quorvane como administrador.");
}

TEST_F(Salud, RefusedSmartAndCountersJoinedInTheMissingText) {
  disco(9, {{"bus", "SATA"}, {"medio", "HDD"}},
        {{"smart-d0.bin", prueba::smart_valores(kDiscoDuro)}, {"errores.json", R"({"predict": 5, "contadores": 5})"}});
  const auto r = informe(9);
  EXPECT_EQ(nombres(r), (std::vector<std::string>{"SMART (atributos) no admin", "Contadores de Windows no admin"}));
  EXPECT_EQ(r.fuentes[0].detalle, "Windows pide permisos de administrador.");
  EXPECT_EQ(r.que_falta,
            "Para ver los atributos SMART y los contadores de confiabilidad de Windows hay que abrir Quorvane como "
            "administrador.");
  EXPECT_EQ(r.que_falta_en,
            "Run Quorvane as administrator to see the SMART attributes and Windows reliability counters.");
  EXPECT_EQ(r.veredicto, "Para saber la salud de este disco hay que abrir Quorvane como administrador.");
}

// The stand-in answers the counters script of a disk exactly, from the
// smartctl record beside its pages; another text or a recorded answer wins.
TEST_F(Salud, TheStandInAnswersTheCountersScript) {
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  const json sc = smartctl_ata(kDiscoDuro, kUmbralesDuro, "WDC", 41, 777);
  disco(5, {{"bus", "SATA"}, {"medio", "HDD"}}, {{"smartctl.json", sc.dump()}});
  const auto salida = plataforma::run_powershell_script(salud::reliability_script(5), 30);
  ASSERT_TRUE(salida);
  EXPECT_EQ(json::parse(*salida), json::parse(R"({"salud":"Healthy","hay":true,"temp":"41","tempmax":"50",)"
                                              R"("desgaste":"","horas":"777","lect":"","escr":"0","arranques":"1500",)"
                                              R"("cargas":"12345"})"));
  const auto ninguno = plataforma::run_powershell_script(salud::reliability_script(77), 30);
  ASSERT_TRUE(ninguno);
  EXPECT_EQ(json::parse(*ninguno)["hay"], false);
  EXPECT_EQ(json::parse(*ninguno)["salud"], "");
  EXPECT_FALSE(plataforma::run_powershell_script(salud::reliability_script(5) + " ", 30).value_or("").starts_with("{"));
  d_.escribir("respuestas.json", R"([{"herramienta": "powershell.exe", "contiene": ["Get-StorageReliabilityCounter"],
                                      "salida": "{\"salud\":\"Warning\",\"hay\":\"TRUE\",\"temp\":\"150\"}"}])");
  win::SetEnvironmentVariableW("QUORVANE_RESPUESTAS", d_.h("respuestas.json"));
  disco(6, {{"bus", "SATA"}, {"medio", "HDD"}}, {{"smart-d0.bin", prueba::smart_valores({{9, 0x32, 100, 100, 3}})}});
  const auto r = informe(6);
  EXPECT_EQ(r.salud_windows, "Warning");
  EXPECT_EQ(r.fuentes.back().nombre, "Contadores de Windows");
  EXPECT_TRUE(r.fuentes.back().ok);        // "TRUE" in capitals counts
  EXPECT_EQ(r.temperatura, std::nullopt);  // 150 °C is no reading
  EXPECT_EQ(r.estado, "atencion");
}

TEST(JsonSignedField, NumbersTextsAndEverythingElse) {
  const json doc = json::parse(R"({"a": 42, "b": -7, "c": 18446744073709551615, "d": 3.9, "e": -3.9, "f": 1e300,
    "g": " +12 ", "h": "-0", "i": "", "j": "-", "k": "12x", "l": "99999999999999999999", "m": null, "n": true,
    "o": [1], "p": {"x": 1}, "q": "-9223372036854775808", "r": "9223372036854775808", "s": -1e300})");
  struct Caso {
    const char* clave;
    std::optional<std::int64_t> valor;
  };
  const Caso casos[] = {{"a", 42},           {"b", -7},           {"c", INT64_MAX},    {"d", 3},
                        {"e", -3},           {"f", INT64_MAX},    {"g", 12},           {"h", 0},
                        {"i", std::nullopt}, {"j", std::nullopt}, {"k", std::nullopt}, {"l", std::nullopt},
                        {"m", std::nullopt}, {"n", std::nullopt}, {"o", std::nullopt}, {"p", std::nullopt},
                        {"q", INT64_MIN},    {"r", std::nullopt}, {"s", INT64_MIN},    {"falta", std::nullopt}};
  for (const auto& c : casos) EXPECT_EQ(salud::json_signed_field(doc, c.clave), c.valor) << c.clave;
}

}  // namespace
