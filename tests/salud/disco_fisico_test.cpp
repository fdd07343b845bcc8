#include "salud/disco_fisico.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using salud::PhysicalDisk;

std::vector<PhysicalDisk> parse(const json& respuesta, const char* sistema = "C:") {
  return salud::parse_disk_inventory(respuesta.dump(), sistema);
}

TEST(ParseDiskInventory, UnusableAnswersGiveNoDisks) {
  for (const char* texto : {"", "no es json", "[1, 2]", "\"texto\"", "{\"fisicos\": [{\"id\": \"0\"}]} y mas"})
    EXPECT_TRUE(salud::parse_disk_inventory(texto, "C:").empty()) << texto;
}

TEST(ParseDiskInventory, ListsNumbersAndSources) {
  // fisicos as one object, a discos number as text, a fisicos id that is no number.
  const auto d = parse(json::parse(R"({
    "fisicos": {"id": "3", "modelo": "Fisico", "serie": " S3 ", "bus": "SATA", "medio": "SCM", "tamano": "1000",
                "salud": "Healthy", "estado": "OK", "rpm": "7200", "sl": 512, "sf": 0},
    "discos": [{"numero": "2", "modelo": "Disco", "estilo": "gpt", "tamano": 5, "sl": "4096", "sf": 4096,
                "windows": "TRUE", "arranque": 1, "bus": "NVMe", "salud": "Warning", "estado": "Online"},
               {"numero": -1}],
    "particiones": null
  })"));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].numero, 2u);
  EXPECT_EQ(d[0].modelo, "Disco");
  EXPECT_EQ(d[0].estilo_particiones, "GPT");
  EXPECT_EQ(d[0].bus, "NVMe");
  EXPECT_EQ(d[0].medio, "");
  EXPECT_EQ(d[0].tamano, 5u);
  EXPECT_EQ(d[0].sector_logico, 4096u);
  EXPECT_TRUE(d[0].es_sistema);
  EXPECT_TRUE(d[0].tiene_arranque);
  EXPECT_EQ(d[0].rpm, std::nullopt);  // no fisicos entry
  EXPECT_TRUE(d[0].particiones.empty());
  EXPECT_EQ(d[1].numero, 3u);
  EXPECT_EQ(d[1].medio, "SSD");       // SCM
  EXPECT_EQ(d[1].rpm, std::nullopt);  // 7200 for an SSD
  EXPECT_EQ(d[1].estilo_particiones, "");
  EXPECT_FALSE(d[1].es_sistema);
  EXPECT_EQ(d[1].sector_fisico, 0u);
  for (const auto& x : d) {
    EXPECT_EQ(x.trim_activo, std::nullopt);
    EXPECT_EQ(x.pcie_generacion, std::nullopt);
    EXPECT_EQ(x.sata_gbps, std::nullopt);
  }
}

TEST(ParseDiskInventory, MediumAndRotationRules) {
  struct Caso {
    const char* medio;
    json rpm;
    const char* esperado_medio;
    std::optional<std::uint32_t> esperado_rpm;
  };
  const Caso casos[] = {
      {"HDD", "7200", "HDD", 7200},
      {"HDD", 0, "HDD", std::nullopt},
      {"HDD", "4294967295", "HDD", std::nullopt},
      {"HDD", 99999, "HDD", 99999},
      {"HDD", 100000, "HDD", std::nullopt},
      {"Unspecified", 5400, "", 5400},
      {"ssd", 1, "", 1},
      {"SSD", 7200, "SSD", std::nullopt},
  };
  for (const auto& c : casos) {
    const auto d = parse({{"fisicos", {{{"id", "0"}, {"medio", c.medio}, {"rpm", c.rpm}}}}});
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].medio, c.esperado_medio) << c.medio << " " << c.rpm;
    EXPECT_EQ(d[0].rpm, c.esperado_rpm) << c.medio << " " << c.rpm;
  }
}

TEST(ParseDiskInventory, PartitionsRolesVolumesAndBitLocker) {
  const auto d = parse(json::parse(R"({
    "discos": [{"numero": 0, "estilo": "GPT"}, {"numero": 1, "estilo": "MBR"}],
    "particiones": [
      {"disco": 0, "numero": 3, "letra": "c", "tamano": 100, "tipo": "Basic", "gpt": "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}",
       "rutas": ["C:\\", "\\\\?\\Volume{AAA}\\"]},
      {"disco": 0, "numero": 1, "letra": "", "tipo": "System", "gpt": "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}",
       "rutas": ["\\\\?\\Volume{EFI}\\"], "arranque": true},
      {"disco": 0, "numero": 2, "letra": "?", "tipo": "Reserved", "gpt": "{e3c9e316-0b5c-4db8-817d-f92df00215ae}"},
      {"disco": 0, "numero": 2, "letra": "", "tipo": "Recovery", "gpt": ""},
      {"disco": 1, "numero": 1, "letra": "E", "tipo": "IFS", "activa": "true"},
      {"disco": 1, "numero": 2, "tipo": "Logical"},
      {"disco": 1, "numero": 3, "tipo": "FAT12", "letra": "F"},
      {"disco": "x", "numero": 9}
    ],
    "volumenes": [
      {"letra": "", "id": "\\\\?\\volume{efi}\\", "fs": "FAT32", "tamano": 99, "libre": 50, "cluster": 4096},
      {"letra": "c", "etiqueta": " Sistema ", "fs": "NTFS", "id": "\\\\?\\Volume{AAA}\\", "salud": "Healthy"},
      {"letra": "E", "fs": "NTFS"},
      {"letra": "F", "fs": "FAT"}
    ],
    "bitlocker": {"C": 1, "E": "7", "F": "8"}
  })"));
  ASSERT_EQ(d.size(), 2u);
  const auto& g = d[0];
  EXPECT_TRUE(g.es_sistema);      // letter C on a partition
  EXPECT_TRUE(g.tiene_arranque);  // IsSystem of the EFI partition
  ASSERT_EQ(g.particiones.size(), 4u);
  EXPECT_EQ(g.particiones[0].numero, 1u);
  EXPECT_EQ(g.particiones[0].rol, "Arranque (EFI)");
  EXPECT_EQ(g.particiones[0].rol_en, "Boot (EFI)");
  ASSERT_TRUE(g.particiones[0].volumen);  // found through its access path only
  EXPECT_EQ(g.particiones[0].volumen->letra, "");
  EXPECT_EQ(g.particiones[0].volumen->sistema_archivos, "FAT32");
  EXPECT_EQ(g.particiones[0].volumen->bitlocker, "no aplica");
  EXPECT_EQ(g.particiones[0].volumen->bitlocker_en, "not applicable");
  // Equal numbers keep the answer's order.
  EXPECT_EQ(g.particiones[1].rol, "Reservada de Windows (MSR)");
  EXPECT_EQ(g.particiones[1].letra, "");
  EXPECT_EQ(g.particiones[2].rol, "Recuperación de Windows");
  EXPECT_FALSE(g.particiones[2].volumen);
  EXPECT_EQ(g.particiones[3].letra, "C:");
  EXPECT_EQ(g.particiones[3].rol, "Datos");
  ASSERT_TRUE(g.particiones[3].volumen);
  EXPECT_EQ(g.particiones[3].volumen->letra, "C:");
  EXPECT_EQ(g.particiones[3].volumen->etiqueta, "Sistema");
  EXPECT_EQ(g.particiones[3].volumen->bitlocker, "activado");
  EXPECT_EQ(g.particiones[3].volumen->bitlocker_en, "on");

  const auto& m = d[1];
  EXPECT_FALSE(m.es_sistema);
  EXPECT_TRUE(m.tiene_arranque);  // active partition of an MBR disk, not IsSystem
  ASSERT_EQ(m.particiones.size(), 3u);
  EXPECT_EQ(m.particiones[0].volumen->bitlocker, "desconocido (7)");
  EXPECT_EQ(m.particiones[0].volumen->bitlocker_en, "unknown (7)");
  EXPECT_EQ(m.particiones[1].rol, "Extendida");
  EXPECT_EQ(m.particiones[1].rol_en, "Extended");
  EXPECT_EQ(m.particiones[2].rol, "Otra o desconocida");
  EXPECT_EQ(m.particiones[2].rol_en, "Other or unknown");
  EXPECT_EQ(m.particiones[2].volumen->bitlocker, "esperando activación");
}

// A disk whose partition reads "Arranque (EFI)" is a boot disk even when
// Windows left the partition's flag off; a data-only disk is not.
TEST(ParseDiskInventory, AnEfiPartitionMakesABootDisk) {
  const auto d = parse(json::parse(R"({
    "discos": [{"numero": 0, "estilo": "GPT"}, {"numero": 1, "estilo": "GPT"}],
    "particiones": [
      {"disco": 0, "numero": 1, "tipo": "System", "gpt": "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}"},
      {"disco": 0, "numero": 2, "letra": "C", "tipo": "Basic", "gpt": "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"},
      {"disco": 1, "numero": 1, "letra": "D", "tipo": "Basic", "gpt": "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}"}
    ]
  })"));
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].particiones.at(0).rol, "Arranque (EFI)");
  EXPECT_TRUE(d[0].tiene_arranque);
  EXPECT_FALSE(d[1].tiene_arranque);
}

TEST(ParseTrimState, TheNtfsLineWinsAndReFSIsIgnored) {
  using salud::TrimState;
  struct Caso {
    const char* texto;
    TrimState esperado;
  };
  const Caso casos[] = {
      {"ReFS DisableDeleteNotify = 1  (Disabled)\r\nNTFS DisableDeleteNotify = 0  (Allowed)\r\n", TrimState::activado},
      {"NTFS DisableDeleteNotify = 0  (Allowed)\nReFS DisableDeleteNotify = 1  (Disabled)", TrimState::activado},
      {"DisableDeleteNotify = 1", TrimState::desactivado},
      {"NTFS DisableDeleteNotify is not currently set", TrimState::desconocido},
      {"ReFS DisableDeleteNotify = 0", TrimState::desconocido},
      {"DisableDeleteNotify = 1\nDisableDeleteNotify = 0", TrimState::desactivado},
      {"", TrimState::desconocido},
  };
  for (const auto& c : casos) EXPECT_EQ(salud::parse_trim_state(c.texto), c.esperado) << c.texto;
}

TEST(ApplyTrimState, OnlySolidStateDisksGetIt) {
  std::vector<PhysicalDisk> d(2);
  d[0].medio = "SSD";
  d[1].medio = "HDD";
  salud::apply_trim_state(d, "NTFS DisableDeleteNotify = 1");
  EXPECT_EQ(d[0].trim_activo, false);
  EXPECT_EQ(d[1].trim_activo, std::nullopt);
  salud::apply_trim_state(d, "ReFS DisableDeleteNotify = 0");
  EXPECT_EQ(d[0].trim_activo, std::nullopt);
  salud::apply_trim_state(d, json::array());
  EXPECT_EQ(d[0].trim_activo, std::nullopt);
}

TEST(TypicalSpeedAndClass, ByBusMediumAndGeneration) {
  struct Caso {
    const char* bus;
    const char* medio;
    std::optional<std::uint8_t> gen;
    std::uint64_t mb_s;  // typical_sequential_speed(bus, medio)
    const char* es;
    const char* en;
  };
  const Caso casos[] = {
      {"NVMe", "SSD", std::nullopt, 3000, "SSD NVMe", "NVMe SSD"},
      {"NVMe Gen4", "SSD", 4, 7000, "SSD NVMe PCIe 4.0", "NVMe SSD PCIe 4.0"},
      {"NVMe Gen6", "SSD", 6, 12000, "SSD NVMe PCIe 6.0", "NVMe SSD PCIe 6.0"},
      {"nvme gen1", "", 1, 800, "SSD NVMe PCIe 1.0", "NVMe SSD PCIe 1.0"},
      {"NVMe Gen0", "", std::nullopt, 3000, "SSD NVMe", "NVMe SSD"},
      {"USB", "HDD", std::nullopt, 150, "Disco duro USB", "USB hard disk"},
      {"USB", "SSD", std::nullopt, 400, "SSD USB", "USB SSD"},
      {"USB 2.0", "SSD", std::nullopt, 35, "SSD USB", "USB SSD"},
      {"SD", "SSD", std::nullopt, 90, "SSD SD", "SD SSD"},
      {"SD Card", "", std::nullopt, 160, "Disco SD Card", "SD Card disk"},
      {"SD Card", "SSD", std::nullopt, 530, "SSD SD Card", "SD Card SSD"},
      {"SATA", "ssd", std::nullopt, 530, "Disco SATA", "SATA disk"},
      {"SATA", "HDD", std::nullopt, 160, "Disco duro SATA", "SATA hard disk"},
      {"SAS", "", std::nullopt, 160, "Disco SAS", "SAS disk"},
      {"", "", std::nullopt, 160, "Disco", "Disk"},
      {"", "HDD", std::nullopt, 160, "Disco duro", "Hard disk"},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(salud::typical_sequential_speed(c.bus, c.medio), c.mb_s) << c.bus << "/" << c.medio;
    const auto clase = salud::describe_disk_class(c.bus, c.medio, c.gen);
    EXPECT_EQ(clase.es, c.es) << c.bus << "/" << c.medio;
    EXPECT_EQ(clase.en, c.en) << c.bus << "/" << c.medio;
  }
}

TEST(ParsePcieGeneration, FirstDigitAfterAMarker) {
  EXPECT_EQ(salud::parse_pcie_generation("NVMe Gen4"), 4);
  EXPECT_EQ(salud::parse_pcie_generation("PCIe 3.0 x4"), 3);
  EXPECT_EQ(salud::parse_pcie_generation("Gen 5"), 5);
  EXPECT_EQ(salud::parse_pcie_generation("gen10"), 1);
  EXPECT_EQ(salud::parse_pcie_generation("GenX PCIe 2"), 2);
  EXPECT_EQ(salud::parse_pcie_generation("NVMe"), std::nullopt);
  EXPECT_EQ(salud::parse_pcie_generation("PCIe3"), std::nullopt);
}

TEST(DescribeDiskVerdict, StatusTextsAndSerial) {
  struct Caso {
    const char* serie;
    const char* estado;
    const char* salud;
    const char* serie_limpia;
    const char* estado_es;
    const char* salud_es;
  };
  const Caso casos[] = {
      {"  E823_8FA6_BF53_0001.  ", "OK, Degraded", "Healthy", "E823_8FA6_BF53_0001", "Funcionando, Degradado", "Bien"},
      {"ABC...", "Online,Service Mode", "Warning", "ABC", "En línea, Service Mode", "Atención"},
      {"", "", "Unhealthy", "", "", "Falla"},
      {"X . ", "Stopping, Lost Communication", "healthy", "X", "Detenido, Sin comunicación", ""},
  };
  for (const auto& c : casos) {
    PhysicalDisk d;
    d.serie = c.serie;
    d.estado_operativo = c.estado;
    d.salud_windows = c.salud;
    salud::describe_disk_verdict(d);
    EXPECT_EQ(d.serie, c.serie_limpia);
    EXPECT_EQ(d.estado_operativo_es, c.estado_es);
    EXPECT_EQ(d.salud_windows_es, c.salud_es);
  }
}

TEST(DescribeDiskVerdict, NotesWithLinkSataAndTrimSentences) {
  PhysicalDisk nvme;
  nvme.bus = "NVMe";
  nvme.medio = "SSD";
  nvme.tamano = 1000204886016;
  nvme.es_sistema = true;
  nvme.pcie_generacion = 4;
  nvme.pcie_generacion_max = 4;
  nvme.pcie_carriles = 4;
  salud::describe_disk_verdict(nvme);
  EXPECT_EQ(nvme.nota, "SSD NVMe PCIe 4.0 x4 de 1,00 TB. Tiene Windows.");
  EXPECT_EQ(nvme.nota_en, "NVMe SSD PCIe 4.0 x4, 1.00 TB. Windows is installed here.");
  EXPECT_EQ(nvme.velocidad_tipica_mb_s, 7000u);

  nvme.pcie_generacion = 3;
  nvme.trim_activo = false;
  salud::describe_disk_verdict(nvme);  // recomputed from scratch, nothing doubled
  EXPECT_EQ(nvme.nota,
            "SSD NVMe PCIe 3.0 x4 de 1,00 TB. Tiene Windows. El enlace funciona en PCIe 3.0 aunque el disco o la "
            "ranura admiten 4.0. TRIM está desactivado: el SSD se va a ir poniendo más lento.");
  EXPECT_EQ(nvme.nota_en,
            "NVMe SSD PCIe 3.0 x4, 1.00 TB. Windows is installed here. The link runs at PCIe 3.0 although 4.0 is "
            "supported. TRIM is off: the SSD will slow down over time.");
  EXPECT_EQ(nvme.velocidad_tipica_mb_s, 3000u);

  PhysicalDisk hdd;
  hdd.bus = "SATA";
  hdd.medio = "HDD";
  hdd.tamano = 2000000000000;
  hdd.rpm = 7200;
  hdd.trim_activo = true;
  salud::describe_disk_verdict(hdd);
  EXPECT_EQ(hdd.nota, "Disco duro SATA de 2,00 TB, 7.200 RPM.");
  EXPECT_EQ(hdd.nota_en, "SATA hard disk, 7,200 RPM, 2.00 TB.");

  struct Sata {
    double gs, gms;
    const char* medio;
    std::uint64_t tipica;
    const char* frase_es;
    const char* frase_en;
  };
  const Sata casos[] = {
      {3.0, 6.0, "SSD", 270, " Admite SATA de 6 Gb/s pero está conectado a 3 Gb/s (puerto o cable más lento).",
       " It supports SATA 6 Gb/s but is linked at 3 Gb/s (slower port or cable)."},
      {1.5, 3.0, "SSD", 135, " Admite SATA de 3 Gb/s pero está conectado a 1,5 Gb/s (puerto o cable más lento).",
       " It supports SATA 3 Gb/s but is linked at 1.5 Gb/s (slower port or cable)."},
      {6.0, 6.0, "SSD", 530, "", ""},
      {3.0, 3.0, "SSD", 270, "", ""},
      {3.0, 6.0, "ssd", 530, " Admite SATA de 6 Gb/s pero está conectado a 3 Gb/s (puerto o cable más lento).",
       " It supports SATA 6 Gb/s but is linked at 3 Gb/s (slower port or cable)."},
  };
  for (const auto& c : casos) {
    PhysicalDisk s;
    s.bus = "SATA";
    s.medio = c.medio;
    s.tamano = 500107862016;
    s.sata_gbps = c.gs;
    s.sata_gbps_max = c.gms;
    salud::describe_disk_verdict(s);
    const std::string base_es = s.clase + " de 500 GB.";
    const std::string base_en = s.clase_en + ", 500 GB.";
    EXPECT_EQ(s.nota, base_es + c.frase_es) << c.gs << " " << c.gms;
    EXPECT_EQ(s.nota_en, base_en + c.frase_en) << c.gs << " " << c.gms;
    EXPECT_EQ(s.velocidad_tipica_mb_s, c.tipica) << c.gs << " " << c.gms << " " << c.medio;
  }

  PhysicalDisk vacio;
  salud::describe_disk_verdict(vacio);
  EXPECT_EQ(vacio.nota, "Disco de 0 B.");
  EXPECT_EQ(vacio.nota_en, "Disk, 0 B.");
  EXPECT_EQ(vacio.velocidad_tipica_mb_s, 160u);
}

TEST(PhysicalDiskJson, EveryKeyInOrderWithNullsAndFractions) {
  PhysicalDisk d;
  d.sata_gbps = 3.0;
  d.sata_gbps_max = 6.0;
  d.particiones.resize(2);
  d.particiones[1].volumen.emplace();
  const std::string texto = salud::to_json(std::vector<PhysicalDisk>{d}).dump();
  const auto j = nlohmann::ordered_json::parse(texto);
  const std::vector<std::string> claves_disco = {"numero",
                                                 "modelo",
                                                 "serie",
                                                 "firmware",
                                                 "bus",
                                                 "medio",
                                                 "tamano",
                                                 "estilo_particiones",
                                                 "salud_windows",
                                                 "salud_windows_es",
                                                 "estado_operativo",
                                                 "estado_operativo_es",
                                                 "rpm",
                                                 "sector_logico",
                                                 "sector_fisico",
                                                 "es_sistema",
                                                 "tiene_arranque",
                                                 "trim_activo",
                                                 "pcie_generacion",
                                                 "pcie_generacion_max",
                                                 "pcie_carriles",
                                                 "sata_gbps",
                                                 "sata_gbps_max",
                                                 "clase",
                                                 "clase_en",
                                                 "velocidad_tipica_mb_s",
                                                 "particiones",
                                                 "nota",
                                                 "nota_en"};
  const std::vector<std::string> claves_particion = {"numero",       "tamano", "rol",    "rol_en",
                                                     "tipo_windows", "letra",  "volumen"};
  const std::vector<std::string> claves_volumen = {"letra",   "etiqueta",  "sistema_archivos", "tamano", "libre",
                                                   "cluster", "bitlocker", "bitlocker_en",     "salud"};
  auto claves = [](const nlohmann::ordered_json& o) {
    std::vector<std::string> r;
    for (auto it = o.begin(); it != o.end(); ++it) r.push_back(it.key());
    return r;
  };
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(claves(j[0]), claves_disco);
  EXPECT_EQ(claves(j[0]["particiones"][0]), claves_particion);
  EXPECT_TRUE(j[0]["particiones"][0]["volumen"].is_null());
  EXPECT_EQ(claves(j[0]["particiones"][1]["volumen"]), claves_volumen);
  for (const char* k : {"rpm", "trim_activo", "pcie_generacion", "pcie_generacion_max", "pcie_carriles"})
    EXPECT_TRUE(j[0][k].is_null()) << k;
  EXPECT_NE(texto.find("\"sata_gbps\":3.0,\"sata_gbps_max\":6.0"), std::string::npos) << texto;
  EXPECT_EQ(texto.find(' '), std::string::npos);
}

}  // namespace

namespace {

// Every member of a well-formed answer replaced in turn by a value of each
// other kind: the parse never throws and still gives the disks it can number.
TEST(ParseDiskInventory, AnyMemberOfAnyKindIsReadWithoutFailing) {
  const json base = json::parse(R"({
    "fisicos": [{"id": "0", "modelo": "M", "serie": "S", "firmware": "F", "bus": "SATA", "medio": "SSD",
                 "tamano": 100, "salud": "Healthy", "estado": "OK", "rpm": "0", "sl": 512, "sf": 4096}],
    "discos": [{"numero": 0, "modelo": "M", "serie": "S", "firmware": "F", "estilo": "GPT", "windows": true,
                "arranque": false, "bus": "SATA", "tamano": 100, "salud": "Healthy", "estado": "Online", "sl": 512, "sf": 4096}],
    "particiones": [{"disco": 0, "numero": 1, "letra": "C", "tamano": 50, "tipo": "Basic", "gpt": "{x}",
                     "rutas": ["C:\\"], "windows": true, "arranque": false, "activa": false}],
    "volumenes": [{"letra": "C", "etiqueta": "E", "fs": "NTFS", "tamano": 50, "libre": 10, "cluster": 4096,
                   "id": "\\\\?\\Volume{1}\\", "salud": "Healthy"}],
    "bitlocker": {"C": "1"},
    "trim": "NTFS DisableDeleteNotify = 0"
  })");
  const json raros[] = {nullptr, true, -5, 1.5e300, "", "texto", json::array({1, "a"}), json::object({{"k", 1}})};
  std::size_t casos = 0;
  for (auto it = base.begin(); it != base.end(); ++it) {
    for (const auto& raro : raros) {
      json a = base;
      a[it.key()] = raro;
      EXPECT_NO_THROW(salud::parse_disk_inventory(a.dump(), "C:")) << it.key();
      ++casos;
    }
    if (!it->is_array()) continue;
    for (const auto& campo : it->at(0).items()) {
      for (const auto& raro : raros) {
        json a = base;
        a[it.key()][0][campo.key()] = raro;
        std::vector<PhysicalDisk> d;
        ASSERT_NO_THROW(d = salud::parse_disk_inventory(a.dump(), "C:")) << it.key() << "." << campo.key();
        for (auto& x : d) EXPECT_NO_THROW(salud::describe_disk_verdict(x));
        EXPECT_NO_THROW(salud::to_json(d).dump());
        ++casos;
      }
    }
  }
  EXPECT_GT(casos, 300u);
}

}  // namespace
