#include "salud/consultas.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

#include "salud/discos_de_prueba.h"
#include "win/discos_fisicos.h"
#include "win/volumen.h"

namespace {

using nlohmann::json;

TEST(ParseNvmeIdentify, FieldsTrimmedAndTemperatureLimitsInRange) {
  struct Caso {
    std::uint16_t kelvin;
    std::optional<std::int32_t> celsius;
  };
  const Caso casos[] = {{0, std::nullopt}, {343, 70}, {500, std::nullopt}, {201, -72}, {499, 226}, {200, std::nullopt}};
  for (const auto& c : casos) {
    const auto id = salud::parse_nvme_identify(
        prueba::nvme_identify("S5GXNF0R123456", "Samsung SSD 980 PRO 1TB", "5B2QGXA7", c.kelvin, c.kelvin));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->serial, "S5GXNF0R123456");
    EXPECT_EQ(id->model, "Samsung SSD 980 PRO 1TB");
    EXPECT_EQ(id->firmware, "5B2QGXA7");
    EXPECT_EQ(id->warning_temp_c, c.celsius) << c.kelvin;
    EXPECT_EQ(id->critical_temp_c, c.celsius) << c.kelvin;
  }
  const std::string pagina = prueba::nvme_identify("SERIE", "MODELO", "FW");
  EXPECT_FALSE(salud::parse_nvme_identify(pagina.substr(0, 511)));
  EXPECT_TRUE(salud::parse_nvme_identify(pagina.substr(0, 512)));
  EXPECT_FALSE(salud::parse_nvme_identify(prueba::nvme_identify("", "", "FW")));
  const auto sin_serie = salud::parse_nvme_identify(prueba::nvme_identify("", "MODELO", "FW"));
  ASSERT_TRUE(sin_serie);
  EXPECT_EQ(sin_serie->serial, "");
  std::string rota = pagina;
  rota[4] = char(0xFF);
  EXPECT_EQ(salud::parse_nvme_identify(rota)->serial,
            "\xEF\xBF\xBD"
            "ERIE");
}

// What hdparm makes of the same page: the highest signaling speed it lists
// and the rotation line.
struct SegunHdparm {
  std::optional<double> maxima;
  std::optional<std::uint32_t> rpm;
  bool no_rota = false;
};
std::optional<SegunHdparm> hdparm(const std::string& pagina) {
  char plantilla[] = "/tmp/quorvane-hdparm-XXXXXX";
  const int fd = ::mkstemp(plantilla);
  if (fd < 0) return std::nullopt;
  std::string hex;
  for (int i = 0; i < 256; ++i) {
    char w[8];
    std::snprintf(w, sizeof w, "%04x ",
                  unsigned(std::uint8_t(pagina[2 * i])) | unsigned(std::uint8_t(pagina[2 * i + 1])) << 8);
    hex += w;
  }
  if (::write(fd, hex.data(), hex.size()) != ssize_t(hex.size())) return std::nullopt;
  ::close(fd);
  FILE* p = ::popen(("hdparm --Istdin < " + std::string(plantilla) + " 2>/dev/null").c_str(), "r");
  if (!p) return std::nullopt;
  std::string salida;
  std::array<char, 4096> b;
  while (std::size_t n = std::fread(b.data(), 1, b.size(), p)) salida.append(b.data(), n);
  const int rc = ::pclose(p);
  std::remove(plantilla);
  if (rc != 0 || salida.find("Model Number") == std::string::npos) return std::nullopt;
  SegunHdparm r;
  if (salida.find("Gen1 signaling speed") != std::string::npos) r.maxima = 1.5;
  if (salida.find("Gen2 signaling speed") != std::string::npos) r.maxima = 3.0;
  if (salida.find("Gen3 signaling speed") != std::string::npos) r.maxima = 6.0;
  if (salida.find("Solid State Device") != std::string::npos) r.no_rota = true;
  if (auto i = salida.find("Nominal Media Rotation Rate: "); i != std::string::npos)
    r.rpm = std::uint32_t(std::strtoul(salida.c_str() + i + 29, nullptr, 10));
  return r;
}

TEST(DecodeAtaIdentify, SataSpeedsAndRotationAgreeWithHdparm) {
  struct Caso {
    std::uint16_t w76, w77, w217;
    std::optional<double> maxima, negociada;
    std::optional<std::uint32_t> rpm;
    bool no_rota;
  };
  const Caso casos[] = {
      {0x000E, 0x0004, 7200, 6.0, 3.0, 7200, false},
      {0x0006, 0x0002, 5400, 3.0, 1.5, 5400, false},
      {0x0002, 0xFFFF, 1, 1.5, std::nullopt, std::nullopt, true},
      {0x000E, 0x0006, 1, 6.0, 6.0, std::nullopt, true},
      {0x0000, 0x0000, 0, std::nullopt, std::nullopt, std::nullopt, false},
      {0xFFFF, 0x0008, 1024, std::nullopt, std::nullopt, std::nullopt, false},
      {0x0010, 0x000E, 65535, std::nullopt, std::nullopt, std::nullopt, false},
      {0x000C, 0x0004, 1025, 6.0, 3.0, 1025, false},
      {0x0004, 0x0004, 65534, 3.0, 3.0, 65534, false},
  };
  const bool con_hdparm = hdparm(prueba::ata_identify(0x000E, 0x0004, 7200)).has_value();
  for (const auto& c : casos) {
    const std::string pagina = prueba::ata_identify(c.w76, c.w77, c.w217);
    const auto a = salud::decode_ata_identify(pagina);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->sata_gbps_max, c.maxima) << std::hex << c.w76;
    EXPECT_EQ(a->sata_gbps, c.negociada) << std::hex << c.w77;
    EXPECT_EQ(a->rpm, c.rpm) << c.w217;
    EXPECT_EQ(a->no_rota, c.no_rota) << c.w217;
    if (!con_hdparm) continue;
    const auto h = hdparm(pagina);
    ASSERT_TRUE(h);
    if (c.w76 != 0xFFFF && c.w76 != 0) {
      EXPECT_EQ(h->maxima, a->sata_gbps_max) << std::hex << c.w76;
    }
    EXPECT_EQ(h->no_rota, a->no_rota) << c.w217;
    // hdparm starts the rpm range one above 0401h, where ACS starts it.
    if (a->rpm && *a->rpm != 1025) {
      EXPECT_EQ(h->rpm, a->rpm);
    }
  }
  if (!con_hdparm) std::printf("hdparm is not installed: pages checked against the table alone\n");
  EXPECT_FALSE(salud::decode_ata_identify(std::string(512, '\0')));
  EXPECT_FALSE(salud::decode_ata_identify(prueba::ata_identify(0x000E, 0x0004, 7200).substr(0, 511)));
}

TEST(BusTypeName, WindowsBusTypes) {
  EXPECT_EQ(salud::bus_type_name(17), "NVMe");
  EXPECT_EQ(salud::bus_type_name(11), "SATA");
  EXPECT_EQ(salud::bus_type_name(7), "USB");
  EXPECT_EQ(salud::bus_type_name(6), "Fibre Channel");
  EXPECT_EQ(salud::bus_type_name(15), "Virtual");
  EXPECT_EQ(salud::bus_type_name(20), "NVMe-oF");
  EXPECT_EQ(salud::bus_type_name(0), "");
  EXPECT_EQ(salud::bus_type_name(21), "");
}

class DiscoConPaginas : public ::testing::Test {
 protected:
  void SetUp() override {
    imagen_ = d_.imagen("nvme.img", 64 << 20);
    d_.escribir("paginas/nvme-identify.bin", prueba::nvme_identify("NVME-SERIE", "NVMe Modelo", "FW4", 358, 363));
    d_.escribir("paginas/nvme-log02.bin", std::string(512, '\x01'));
    d_.escribir("paginas/errores.json", R"({"nvme-log02": 5})");
    d_.unidades({{"C", {{"carpeta", d_.raiz()}}}});
    d_.discos(json::array({{{"numero", 4},
                            {"respaldo", imagen_},
                            {"modelo", "NVMe Modelo"},
                            {"serie", "WIN-SERIE"},
                            {"bus", "NVMe"},
                            {"medio", "SSD"},
                            {"descarte", true},
                            {"paginas", d_.h("paginas")},
                            {"pcie", {{"actual", 3}, {"ancho", 4}}}},
                           {{"numero", 5},
                            {"respaldo", d_.imagen("hdd.img", 1 << 20)},
                            {"bus", "SATA"},
                            {"rpm", 7200},
                            {"pcie", {{"actual", 0}, {"ancho", 4}}}},
                           {{"numero", 6},
                            {"respaldo", d_.imagen("x.img", 1 << 20)},
                            {"bus", "NVMe"},
                            {"pcie", {{"actual", 10}, {"ancho", 4}, {"maximo", 10}}}}}));
  }
  prueba::Discos d_;
  std::string imagen_;
};

salud::Manejador abrir(std::uint32_t n, win::DWORD acceso = 0) {
  auto h = salud::open_physical_drive(n, acceso);
  auto* m = std::get_if<salud::Manejador>(&h);
  if (!m) {
    ADD_FAILURE() << "PhysicalDrive" << n << " no abre";
    return nullptr;
  }
  return std::move(*m);
}

TEST_F(DiscoConPaginas, TheDriveAnswersItsPropertiesAndPages) {
  auto h = abrir(4, win::kGenericRead | win::kGenericWrite);
  ASSERT_TRUE(h);
  auto pagina = salud::query_protocol_specific_data(*h, salud::kProtocolTypeNvme, salud::kDataTypeIdentify, 1, 4096);
  ASSERT_TRUE(std::holds_alternative<std::string>(pagina));
  EXPECT_EQ(std::get<std::string>(pagina), prueba::nvme_identify("NVME-SERIE", "NVMe Modelo", "FW4", 358, 363));
  // The recorded error table: the health log needs administrator rights.
  auto log = salud::query_protocol_specific_data(*h, salud::kProtocolTypeNvme, salud::kDataTypeLogPage, 2, 512);
  EXPECT_EQ(std::get<salud::FalloConsulta>(log), salud::FalloConsulta{win::kErrorAccessDenied});
  auto ata = salud::query_protocol_specific_data(*h, salud::kProtocolTypeAta, salud::kDataTypeIdentify, 0, 512);
  EXPECT_TRUE(std::holds_alternative<salud::FalloConsulta>(ata));

  auto penal = salud::query_storage_property(*h, salud::kStorageDeviceSeekPenaltyProperty, 12);
  EXPECT_EQ(salud::one_byte_answer(std::get<std::string>(penal)), false);
  auto trim = salud::query_storage_property(*h, salud::kStorageDeviceTrimProperty, 12);
  EXPECT_EQ(salud::one_byte_answer(std::get<std::string>(trim)), true);
  EXPECT_EQ(salud::one_byte_answer(std::string(8, '\1')), std::nullopt);

  // Device descriptor: bus type 17 at offset 28, the product text at its offset.
  auto desc = salud::query_storage_property(*h, salud::kStorageDeviceProperty, 1024);
  const std::string& b = std::get<std::string>(desc);
  ASSERT_GE(b.size(), 40u);
  std::uint32_t bus = 0, producto = 0, serie = 0;
  std::memcpy(&bus, b.data() + 28, 4);
  std::memcpy(&producto, b.data() + 16, 4);
  std::memcpy(&serie, b.data() + 24, 4);
  EXPECT_EQ(salud::bus_type_name(bus), "NVMe");
  EXPECT_STREQ(b.c_str() + producto, "NVMe Modelo");
  EXPECT_STREQ(b.c_str() + serie, "WIN-SERIE");
  // Cut to a small buffer it still says its whole size.
  auto corta = salud::query_storage_property(*h, salud::kStorageDeviceProperty, 8);
  ASSERT_EQ(std::get<std::string>(corta).size(), 8u);
  std::uint32_t tam = 0;
  std::memcpy(&tam, std::get<std::string>(corta).data() + 4, 4);
  EXPECT_EQ(tam, b.size());

  unsigned char numero[12] = {}, geo[32] = {};
  win::DWORD n = 0;
  ASSERT_EQ(h->DeviceIoControl(win::kIoctlStorageGetDeviceNumber, nullptr, 0, numero, sizeof numero, n),
            win::kErrorSuccess);
  EXPECT_EQ(numero[0], win::kFileDeviceDisk);
  EXPECT_EQ(numero[4], 4);
  ASSERT_EQ(h->DeviceIoControl(win::kIoctlDiskGetDriveGeometryEx, nullptr, 0, geo, sizeof geo, n), win::kErrorSuccess);
  std::uint64_t tamano = 0;
  std::memcpy(&tamano, geo + 24, 8);
  EXPECT_EQ(tamano, 64u << 20);

  // The handle reads the backing and never writes it.
  char primero[4] = {1, 1, 1, 1};
  ASSERT_TRUE(h->ReadFile(primero, 4));
  EXPECT_EQ(std::string(primero, 4), std::string(4, '\0'));
  EXPECT_FALSE(salud::open_physical_drive(4, 0x10000000).index() == 0);  // GENERIC_ALL
  EXPECT_EQ(std::get<salud::FalloConsulta>(salud::open_physical_drive(9, 0)),
            salud::FalloConsulta{win::kErrorFileNotFound});
}

TEST_F(DiscoConPaginas, ProtocolAnswersAreReadOnlyAsFarAsTheyGo) {
  // An answer header as a driver writes it: data offset at 24, length at 28.
  auto respuesta = [](std::uint32_t d, std::uint32_t l, std::size_t total, char relleno) {
    std::string r(std::max<std::size_t>(total, 32), relleno);
    for (int i = 0; i < 4; ++i) {
      r[24 + std::size_t(i)] = char(d >> (8 * i));
      r[28 + std::size_t(i)] = char(l >> (8 * i));
    }
    r.resize(total);
    return r;
  };
  struct Caso {
    std::string datos;
    std::variant<std::size_t, std::string> esperado;  // page size, or the failure text
  };
  const std::string sin_datos = salud::kSinDatosDelControlador;
  const Caso casos[] = {
      {respuesta(40, 512, 48 + 512, 'p'), std::size_t(512)},
      {respuesta(40, 9000, 48 + 512, 'p'), std::size_t(512)},  // longer than asked: exactly N
      {respuesta(0, 512, 48 + 512, 'p'), sin_datos},
      {respuesta(40, 0, 48 + 512, 'p'), sin_datos},
      {respuesta(552, 4, 48 + 512, 'p'), sin_datos},          // D + 8 = 48 + N
      {respuesta(40, 512, 48 + 100, 'p'), std::size_t(100)},  // the driver wrote less
      {respuesta(40, 512, 20, 'p'), sin_datos},
  };
  for (const auto& c : casos) {
    auto h = abrir(4);
    ASSERT_TRUE(h);
    auto falso = std::make_unique<win::DispositivoConFallos>(std::move(h));
    falso->ioctls.push_back({win::kIoctlStorageQueryProperty, {win::kErrorSuccess, c.datos}});
    auto r = salud::query_protocol_specific_data(*falso, salud::kProtocolTypeNvme, salud::kDataTypeLogPage, 2, 512);
    if (std::holds_alternative<std::string>(c.esperado)) {
      ASSERT_TRUE(std::holds_alternative<salud::FalloConsulta>(r));
      EXPECT_EQ(std::get<salud::FalloConsulta>(r), salud::FalloConsulta{std::get<std::string>(c.esperado)});
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(r));
      EXPECT_EQ(std::get<std::string>(r), std::string(std::get<std::size_t>(c.esperado), 'p'));
    }
  }
}

TEST_F(DiscoConPaginas, DiskNumbersMapToInstancesWithTheirPcieLinks) {
  const auto mapa = salud::map_disk_numbers_to_devices();
  ASSERT_TRUE(mapa.count(4) && mapa.count(5) && mapa.count(6));
  // No maximum reported: the current speed stands for it.
  EXPECT_EQ(salud::read_pcie_link_property(mapa.at(4)), (salud::PcieLink{3, 4, 3, 0}));
  EXPECT_EQ(salud::read_pcie_link_property(mapa.at(5)), std::nullopt);  // speed 0
  EXPECT_EQ(salud::read_pcie_link_property(mapa.at(6)), std::nullopt);  // speed 10
  EXPECT_EQ(salud::read_pcie_link_property("PCI\\NO\\EXISTE"), std::nullopt);
}

}  // namespace
