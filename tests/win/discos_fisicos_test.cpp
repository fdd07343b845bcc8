#include "win/discos_fisicos.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "win/entorno.h"
#include "win/proceso.h"
#include "win/tabla_particiones.h"
#include "win/unidades.h"

namespace {

namespace fs = std::filesystem;

class ListaDeDiscos : public ::testing::Test {
 protected:
  void SetUp() override {
    char plantilla[] = "/tmp/quorvane-lista-discos-XXXXXX";
    ASSERT_NE(::mkdtemp(plantilla), nullptr);
    c_ = plantilla;
    for (const char* n : {"a.img", "b.img", "c.img"}) {
      std::ofstream(c_ + "/" + n, std::ios::binary);
      fs::resize_file(c_ + "/" + n, 1 << 20);
    }
    escribir("unidades.json", R"({"C": {"carpeta": "/"}, "N": {"carpeta": "/tmp", "disco": {"numero": 1, "imagen": ")" +
                                  c_ + "/a.img\"}}}");
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", c_ + "/unidades.json");
    win::SetEnvironmentVariableW("QUORVANE_DISCOS", c_ + "/discos.json");
    win::reload_drive_map();
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    fs::remove_all(c_);
  }
  void escribir(const std::string& n, const std::string& t) { std::ofstream(c_ + "/" + n, std::ios::binary) << t; }
  std::string c_;
};

TEST_F(ListaDeDiscos, EntriesAddDisksAndTellMoreAboutMappedOnes) {
  escribir("discos.json", R"([{"numero": 1, "respaldo": ")" + c_ + R"(/a.img", "bus": "NVMe", "medio": "SSD"},
                              {"numero": 7, "respaldo": ")" + c_ + R"(/c.img", "modelo": "Sin letra", "rpm": 5400}])");
  const auto lista = win::physical_disks();
  EXPECT_EQ(win::physical_disk_list_error(), "");
  auto uno = win::find_physical_disk(1);
  auto siete = win::find_physical_disk(7);
  ASSERT_TRUE(uno && siete);
  EXPECT_EQ(uno->bus, "NVMe");
  EXPECT_FALSE(uno->rotacional);
  EXPECT_EQ(siete->modelo, "Sin letra");
  EXPECT_TRUE(siete->rotacional);
  EXPECT_EQ(siete->tamano, 1u << 20);
  // A disk without a drive letter can be named and opened.
  auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive7", 0, 3, 0);
  ASSERT_TRUE(h);
  // Every disk is one interface of the disk class.
  std::uint32_t largo = 0;
  ASSERT_EQ(win::CM_Get_Device_Interface_List_SizeW(largo, win::kGuidDevinterfaceDisk), win::kCrSuccess);
  std::u16string b(largo, u'x');
  EXPECT_EQ(win::CM_Get_Device_Interface_ListW(win::kGuidDevinterfaceDisk, b.data(), largo - 1), win::kCrBufferSmall);
  ASSERT_EQ(win::CM_Get_Device_Interface_ListW(win::kGuidDevinterfaceDisk, b.data(), largo), win::kCrSuccess);
  std::size_t interfaces = 0;
  for (std::size_t i = 0; i < b.size() && b[i]; i = b.find(u'\0', i) + 1) {
    ++interfaces;
    auto d = win::Dispositivo::CreateFileW(win::WideCharToMultiByte(b.substr(i, b.find(u'\0', i) - i)), 0, 3, 0);
    EXPECT_TRUE(d);
  }
  EXPECT_EQ(interfaces, lista.size());
  EXPECT_EQ(b.back(), u'\0');
}

TEST_F(ListaDeDiscos, AnEntryNamingAnotherBackingThanTheMapIsRefused) {
  escribir("discos.json", R"([{"numero": 1, "respaldo": ")" + c_ + R"(/b.img", "bus": "NVMe"},
                              {"numero": 7, "respaldo": ")" + c_ + R"(/c.img"}])");
  win::physical_disks();
  EXPECT_NE(win::physical_disk_list_error(), "");
  auto uno = win::find_physical_disk(1);
  ASSERT_TRUE(uno);
  EXPECT_EQ(uno->respaldo, c_ + "/a.img");
  EXPECT_NE(uno->bus, "NVMe");
  EXPECT_FALSE(win::find_physical_disk(7));

  for (const char* malo : {"{", "{\"numero\": 1}", "[{\"numero\": -1}]", "[{\"respaldo\": \"/x\"}]"}) {
    escribir("discos.json", malo);
    EXPECT_TRUE(win::find_physical_disk(1)) << malo;
    EXPECT_NE(win::physical_disk_list_error(), "") << malo;
  }
}

TEST_F(ListaDeDiscos, ABootSectorOrZerosAreNoPartitionTable) {
  std::string arranque(512, '\0');
  arranque[0] = char(0xEB);
  arranque.replace(3, 8, "NTFS    ");
  for (int i = 446; i < 510; ++i) arranque[std::size_t(i)] = char(0x33 + i);  // boot code over the slots
  arranque[510] = char(0x55);
  arranque[511] = char(0xAA);
  escribir("fs.img", arranque);
  for (const char* n : {"fs.img", "b.img"}) {
    auto t = win::read_partition_table(c_ + "/" + n);
    ASSERT_TRUE(t) << n;
    EXPECT_EQ(t->estilo, "RAW") << n;
    EXPECT_TRUE(t->entradas.empty()) << n;
  }
  EXPECT_FALSE(win::read_partition_table(c_ + "/no-existe.img"));
}

}  // namespace
