// Drive identification and the link probe on disks built from the NVMe and
// ATA byte layouts; drive-argument helpers against the texts they must give.
#include <gtest/gtest.h>

#include <string>

#include "salud/discos_de_prueba.h"
#include "salud/identificacion.h"
#include "salud/paginas_salud.h"

namespace {

using salud::TrimState;

std::string registro_nvme(std::uint16_t compuesta, std::uint16_t sensor1) {
  std::string p(512, '\0');
  prueba::poner16(p, 1, compuesta);
  prueba::poner16(p, 200, sensor1);
  return p;
}

class Enlace : public ::testing::Test {
 protected:
  void SetUp() override {
    d_.escribir("nvme/nvme-identify.bin", prueba::nvme_identify("S1", "NVMe Rapido 2TB", "FW7", 357, 363));
    d_.escribir("nvme/nvme-log02.bin", registro_nvme(308, 330));  // 35 C composite, a 57 C sensor
    d_.escribir("nvme-sin-id/nvme-identify.bin", prueba::nvme_identify("S2", "Otro", "X", 350, 360));
    d_.escribir("nvme-sin-id/errores.json", R"({"nvme-identify": 5})");
    d_.escribir("sata/ata-identify.bin", prueba::ata_identify(0x000E, 2 << 1, 1));  // 6 Gb/s capable, 3 Gb/s now
    d_.escribir("sata-cero/ata-identify.bin", std::string(512, '\0'));
    d_.escribir("nvme-sin-temp/nvme-identify.bin", prueba::nvme_identify("S6", "Sin sensores", "F6", 357, 363));
    // Property 52 of every disk but the last: 60 C now, warning at 70, critical at 80.
    for (const char* c : {"nvme", "nvme-sin-id", "sata", "sata-cero", "usb"})
      d_.escribir(std::string(c) + "/temperatura.bin", prueba::temperatura_prop(80, 70, {60}));
    const std::string img = d_.imagen("disco.img", 64 << 20);
    d_.discos(nlohmann::json::array({
        {{"numero", 1},
         {"respaldo", img},
         {"modelo", "Descriptor NVMe"},
         {"firmware", "D1"},
         {"bus", "NVMe"},
         {"medio", "SSD"},
         {"descarte", true},
         {"paginas", d_.h("nvme")},
         {"pcie", {{"actual", 3}, {"ancho", 4}, {"maximo", 4}, {"ancho_maximo", 4}}}},
        {{"numero", 2},
         {"respaldo", img},
         {"modelo", "SATA SSD"},
         {"firmware", "S1"},
         {"bus", "SATA"},
         {"medio", "SSD"},
         {"descarte", false},
         {"paginas", d_.h("sata")}},
        {{"numero", 3},
         {"respaldo", img},
         {"modelo", "SATA cero"},
         {"bus", "SATA"},
         {"medio", "HDD"},
         {"rotacional", true},
         {"descarte", true},
         {"paginas", d_.h("sata-cero")}},
        {{"numero", 4},
         {"respaldo", img},
         {"modelo", "Memoria USB"},
         {"bus", "USB"},
         {"medio", "SSD"},
         {"paginas", d_.h("usb")}},
        {{"numero", 5},
         {"respaldo", img},
         {"modelo", "Descriptor 5"},
         {"firmware", "D5"},
         {"bus", "NVMe"},
         {"medio", "SSD"},
         {"paginas", d_.h("nvme-sin-id")}},
        {{"numero", 6},
         {"respaldo", img},
         {"modelo", "Descriptor 6"},
         {"bus", "NVMe"},
         {"medio", "SSD"},
         {"paginas", d_.h("nvme-sin-temp")}},
    }));
  }
  prueba::Discos d_;
};

TEST_F(Enlace, EachBusGetsWhatItsPagesAndPropertiesSay) {
  const auto nvme = salud::probe_disk_link(1);
  EXPECT_EQ(nvme.bus, "NVMe");
  EXPECT_EQ(nvme.medium, "SSD");
  EXPECT_EQ(nvme.model, "NVMe Rapido 2TB");  // identify beats the descriptor
  EXPECT_EQ(nvme.firmware, "FW7");
  EXPECT_EQ(nvme.warning_temp_c, 84);   // 357 K
  EXPECT_EQ(nvme.critical_temp_c, 90);  // 363 K, not the property's 80
  EXPECT_EQ(nvme.current_temp_c, 35);   // the composite beats property 52's 60 and the 57 C sensor
  ASSERT_TRUE(nvme.pcie_link);
  EXPECT_EQ(*nvme.pcie_link, (salud::PcieLink{3, 4, 4, 4}));
  ASSERT_TRUE(nvme.nvme_health_log);
  EXPECT_EQ(nvme.nvme_health_log->compuesta, 35);
  EXPECT_EQ(nvme.nvme_health_log->sensores, std::vector<std::int32_t>{57});
  EXPECT_FALSE(nvme.sata);
  EXPECT_EQ(nvme.trim_enabled, TrimState::activado);

  const auto sata = salud::probe_disk_link(2);
  ASSERT_TRUE(sata.sata);
  EXPECT_EQ(sata.sata->sata_current_gbps, 3.0);
  EXPECT_EQ(sata.sata->sata_max_gbps, 6.0);
  EXPECT_EQ(sata.trim_enabled, TrimState::desactivado);
  EXPECT_FALSE(sata.pcie_link);
  EXPECT_FALSE(sata.nvme_health_log);
  EXPECT_EQ(sata.current_temp_c, 60);
  EXPECT_EQ(sata.warning_temp_c, 70);

  const auto cero = salud::probe_disk_link(3);
  EXPECT_FALSE(cero.sata) << "a page of 512 zero bytes is no page";
  EXPECT_EQ(cero.medium, "HDD");
  EXPECT_EQ(cero.trim_enabled, TrimState::desconocido) << "an HDD is never asked for TRIM";

  const auto usb = salud::probe_disk_link(4);
  EXPECT_EQ(usb.bus, "USB");
  EXPECT_FALSE(usb.sata);
  EXPECT_FALSE(usb.pcie_link);
  EXPECT_EQ(usb.current_temp_c, 60);

  const auto rehusado = salud::probe_disk_link(5);
  EXPECT_EQ(rehusado.model, "Descriptor 5");
  EXPECT_EQ(rehusado.firmware, "D5");
  EXPECT_EQ(rehusado.warning_temp_c, 70) << "thresholds from the property alone";
  EXPECT_EQ(rehusado.critical_temp_c, 80);

  const auto nada = salud::probe_disk_link(77);
  EXPECT_EQ(nada, salud::DiskLinkInfo{});
  EXPECT_EQ(nada.trim_enabled, TrimState::desconocido);
}

TEST_F(Enlace, ADiskWithoutTemperaturePagesHasNoTemperature) {
  const auto nvme = salud::probe_disk_link(6);
  EXPECT_FALSE(nvme.current_temp_c);
  EXPECT_FALSE(nvme.nvme_health_log);
  EXPECT_EQ(nvme.warning_temp_c, 84);
}

TEST_F(Enlace, AVolumeNamesItsDiskBusMediumAndLinkGeneration) {
  const std::string img = d_.h("disco.img");
  d_.unidades({{"C", {{"carpeta", d_.raiz()}}},
               {"N", {{"carpeta", d_.h("nvme")}, {"disco", {{"numero", 1}, {"imagen", img}}}}},
               {"S", {{"carpeta", d_.h("sata")}, {"disco", {{"numero", 2}, {"imagen", img}}}}}});
  EXPECT_EQ(salud::identify_volume_disk("N:"), (salud::VolumeDiskInfo{"NVMe", "SSD", 1, 3}));
  EXPECT_EQ(salud::identify_volume_disk("S:"), (salud::VolumeDiskInfo{"SATA", "SSD", 2, std::nullopt}));
  EXPECT_EQ(salud::identify_volume_disk("Q:"), salud::VolumeDiskInfo{});
}

TEST(LetraDeUnidad, NormalizedOrRefusedWithTheTextAsGiven) {
  struct Caso {
    std::string entrada;
    std::optional<std::string> letra;
  };
  const Caso casos[] = {{"d:\\", "D:"},     {"dd", "D:"},        {"  e ", "E:"},       {"Z", "Z:"},
                        {"", std::nullopt}, {"9", std::nullopt}, {" :", std::nullopt}, {"ñ", std::nullopt}};
  for (const auto& c : casos) {
    const auto r = salud::normalize_drive_letter(c.entrada);
    EXPECT_EQ(r.letra, c.letra) << c.entrada;
    if (!c.letra) {
      EXPECT_EQ(r.error, "Letra de unidad inválida: " + c.entrada);
    }
  }
}

TEST(LetraDeUnidad, TheInventoryAnswersTheFirstDiskCarryingTheLetter) {
  salud::DiskInventoryCache cache;
  EXPECT_EQ(salud::find_disk_number_for_letter(cache, "C:"), std::nullopt) << "nothing built yet";
  salud::PhysicalDisk a, b;
  a.numero = 3;
  a.particiones.resize(2);
  a.particiones[1].letra = "D:";
  b.numero = 0;
  b.particiones.resize(1);
  b.particiones[0].letra = "c";
  cache.store({a, b});
  EXPECT_EQ(salud::find_disk_number_for_letter(cache, "d"), 3u);
  EXPECT_EQ(salud::find_disk_number_for_letter(cache, "D:\\"), 3u);
  EXPECT_EQ(salud::find_disk_number_for_letter(cache, "C:"), 0u);
  EXPECT_EQ(salud::find_disk_number_for_letter(cache, "DD"), std::nullopt);
  EXPECT_EQ(salud::find_disk_number_for_letter(cache, ""), std::nullopt) << "not the partition without a letter";
}

}  // namespace
