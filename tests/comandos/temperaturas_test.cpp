#include "comandos/temperaturas.h"

#include <gtest/gtest.h>

#include "salud/discos_de_prueba.h"
#include "salud/paginas_salud.h"

namespace {

using nlohmann::ordered_json;

// Two NVMe images with recorded health logs: one with a composite
// temperature (311 K = 38 °C), one without it but with two sensors at 41 °C
// and 47 °C (the highest counts).
class Temperaturas : public ::testing::Test {
 protected:
  void SetUp() override {
    prueba::CamposNvme con;
    con.kelvin = 311;
    d_.escribir("p5/nvme-identify.bin", prueba::nvme_identify("S5", "NVMe Cinco", "1"));
    d_.escribir("p5/nvme-log02.bin", prueba::nvme_log(con));
    prueba::CamposNvme sin;
    sin.sensores_kelvin = {314, 320};
    d_.escribir("p4/nvme-identify.bin", prueba::nvme_identify("S4", "NVMe Cuatro", "1"));
    d_.escribir("p4/nvme-log02.bin", prueba::nvme_log(sin));
    d_.unidades({{"C", {{"carpeta", "/"}}}});
    d_.discos(nlohmann::json::array({{{"numero", 4},
                                      {"respaldo", d_.imagen("a.img", 1 << 20)},
                                      {"bus", "NVMe"},
                                      {"medio", "SSD"},
                                      {"paginas", d_.h("p4")}},
                                     {{"numero", 5},
                                      {"respaldo", d_.imagen("b.img", 1 << 20)},
                                      {"bus", "NVMe"},
                                      {"medio", "SSD"},
                                      {"paginas", d_.h("p5")}},
                                     {{"numero", 6}, {"respaldo", d_.imagen("c.img", 1 << 20)}, {"bus", "SATA"}}}));
  }
  prueba::Discos d_;
};

TEST_F(Temperaturas, OneReadingPerRequestedNumberInOrder) {
  struct Caso {
    std::vector<std::uint32_t> numeros;
    ordered_json esperado;
  };
  const Caso casos[] = {
      {{}, ordered_json::array()},
      {{4, 77, 4, 5}, ordered_json::parse("[[4,47],[77,null],[4,47],[5,38]]")},
      // A disk with no temperature source at all.
      {{6}, ordered_json::parse("[[6,null]]")},
  };
  for (const auto& c : casos) {
    const auto r = comandos::temperaturas_ahora(c.numeros);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.valor, c.esperado) << c.esperado.dump();
  }
}

// Only the open and the one read per disk: an empty request opens nothing and
// a disk that does not open is not read.
TEST(TemperaturasLector, OpensEachRequestedDiskOnceAndReadsOnlyOpenedOnes) {
  std::vector<std::uint32_t> abiertos;
  int lecturas = 0;
  comandos::LectorTemperaturas l{[&](std::uint32_t n) {
                                   abiertos.push_back(n);
                                   salud::DriveProbe p;
                                   p.opened = n != 9;
                                   return p;
                                 },
                                 [&](salud::DriveProbe&) {
                                   ++lecturas;
                                   return std::optional<std::int32_t>(30);
                                 }};
  EXPECT_EQ(comandos::temperaturas_ahora({}, l).valor, ordered_json::array());
  EXPECT_TRUE(abiertos.empty());
  EXPECT_EQ(comandos::temperaturas_ahora({1, 9, 1}, l).valor, ordered_json::parse("[[1,30],[9,null],[1,30]]"));
  EXPECT_EQ(abiertos, (std::vector<std::uint32_t>{1, 9, 1}));
  EXPECT_EQ(lecturas, 2);
}

}  // namespace
