#include "win/discos_fisicos.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "comun/temporal.h"

#include "win/disco_exclusivo.h"
#include "win/entorno.h"
#include "win/paginas_vivas.h"
#include "win/proceso.h"
#include "win/respaldo_borrable.h"
#include "win/pruebas.h"
#include "win/tabla_particiones.h"
#include "win/unidades.h"

namespace {

namespace fs = std::filesystem;

class ListaDeDiscos : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = prueba::carpeta_temporal("quorvane-lista-discos");
    for (const char* n : {"a.img", "b.img", "c.img"}) {
      std::ofstream(fs::path(r(n)), std::ios::binary);
      fs::resize_file(fs::path(r(n)), 1 << 20);
    }
    // N stands for the test's folder and lies on disk 1, the image a.img.
    nlohmann::json mapa;
    mapa["N"] = {{"carpeta", c_}, {"disco", {{"numero", 1}, {"imagen", r("a.img")}}}};
    escribir("unidades.json", mapa.dump());
    win::SetEnvironmentVariableW("QUORVANE_UNIDADES", r("unidades.json"));
    win::SetEnvironmentVariableW("QUORVANE_DISCOS", r("discos.json"));
    win::reload_drive_map();
  }
  void TearDown() override {
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    fs::remove_all(fs::path(c_));
  }
  // A host path inside the folder (the system's own separator).
  std::string r(const std::string& n) const { return c_ + kSeparador + n; }
  // JSON text of a host path.
  static std::string j(const std::string& ruta) { return nlohmann::json(ruta).dump(); }
  void escribir(const std::string& n, const std::string& t) {
    std::string ruta = r(n);
    for (char& x : ruta)
      if (x == '/') x = kSeparador;
    std::ofstream(fs::path(ruta), std::ios::binary) << t;
  }
#ifdef _WIN32
  static constexpr char kSeparador = '\\';
#else
  static constexpr char kSeparador = '/';
#endif
  std::string c_;
};

TEST_F(ListaDeDiscos, EntriesAddDisksAndTellMoreAboutMappedOnes) {
  escribir("discos.json", R"([{"numero": 1, "respaldo": )" + j(r("a.img")) + R"(, "bus": "NVMe", "medio": "SSD"},
                              {"numero": 7, "respaldo": )" +
                              j(r("c.img")) + R"(, "modelo": "Sin letra", "rpm": 5400}])");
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
  escribir("discos.json", R"([{"numero": 1, "respaldo": )" + j(r("b.img")) + R"(, "bus": "NVMe"},
                              {"numero": 7, "respaldo": )" +
                              j(r("c.img")) + R"(}])");
  win::physical_disks();
  EXPECT_NE(win::physical_disk_list_error(), "");
  auto uno = win::find_physical_disk(1);
  ASSERT_TRUE(uno);
  EXPECT_EQ(uno->respaldo, r("a.img"));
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
    auto t = win::read_partition_table(r(n));
    ASSERT_TRUE(t) << n;
    EXPECT_EQ(t->estilo, "RAW") << n;
    EXPECT_TRUE(t->entradas.empty()) << n;
  }
  EXPECT_FALSE(win::read_partition_table(r("no-existe.img")));
}

// Hand-made tables, laid out as the GPT and MBR formats define them: the
// entries, their bytes and numbering as Windows' partition manager gives them.
TEST_F(ListaDeDiscos, GptAndMbrWithALogicalChainReadAsWindowsNumbersThem) {
  auto pon = [](std::string& d, std::size_t at, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) d[at + std::size_t(i)] = char(v >> (8 * i));
  };
  // A GUID as text -> its 16 bytes on disk (first three fields little-endian).
  auto guid = [&](std::string& d, std::size_t at, std::uint32_t a, std::uint16_t b, std::uint16_t c,
                  std::array<std::uint8_t, 8> resto) {
    pon(d, at, a, 4);
    pon(d, at + 4, b, 2);
    pon(d, at + 6, c, 2);
    for (int i = 0; i < 8; ++i) d[at + 8 + std::size_t(i)] = char(resto[std::size_t(i)]);
  };
  auto ranura = [&](std::string& d, std::size_t sector, int i, std::uint8_t tipo, std::uint32_t desde,
                    std::uint32_t cuantos, bool activa = false) {
    const std::size_t at = sector * 512 + 446 + 16 * std::size_t(i);
    d[at] = char(activa ? 0x80 : 0);
    d[at + 4] = char(tipo);
    pon(d, at + 8, desde, 4);
    pon(d, at + 12, cuantos, 4);
    d[sector * 512 + 510] = char(0x55);
    d[sector * 512 + 511] = char(0xAA);
  };

  std::string gpt(16384 * 512, '\0');
  ranura(gpt, 0, 0, 0xEE, 1, 16383);
  gpt.replace(512, 8, "EFI PART");
  pon(gpt, 512 + 72, 2, 8);    // entries at LBA 2
  pon(gpt, 512 + 80, 4, 4);    // four of them
  pon(gpt, 512 + 84, 128, 4);  // 128 bytes each
  guid(gpt, 1024, 0xC12A7328, 0xF81F, 0x11D2, {0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B});
  pon(gpt, 1024 + 32, 2048, 8);
  pon(gpt, 1024 + 40, 4095, 8);
  // The second slot stays empty; the third holds basic data.
  guid(gpt, 1024 + 256, 0xEBD0A0A2, 0xB9E5, 0x4433, {0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7});
  pon(gpt, 1024 + 256 + 32, 4096, 8);
  pon(gpt, 1024 + 256 + 40, 12287, 8);
  escribir("gpt.img", gpt);

  std::string mbr(16384 * 512, '\0');
  ranura(mbr, 0, 0, 0x07, 2048, 2048, true);
  ranura(mbr, 0, 1, 0x05, 4096, 8192);
  // Each link: its logical partition from itself, the next link from the extended one.
  ranura(mbr, 4096, 0, 0x83, 2048, 1024);
  ranura(mbr, 4096, 1, 0x05, 4096, 2048);
  ranura(mbr, 8192, 0, 0x0B, 512, 512);
  ranura(mbr, 8192, 1, 0x05, 6144, 2048);  // 10240: from the extended one, not from this link
  ranura(mbr, 10240, 0, 0x07, 1024, 1024);
  escribir("mbr.img", mbr);

  struct Esperada {
    std::uint32_t numero;
    std::uint64_t inicio_sector, sectores;
    const char* tipo_gpt;
    std::uint8_t tipo_mbr;
    bool activa, logica;
  };
  struct Caso {
    const char* imagen;
    const char* estilo;
    std::vector<Esperada> entradas;
  };
  const Caso casos[] = {
      {"gpt.img",
       "GPT",
       {{1, 2048, 2048, "{c12a7328-f81f-11d2-ba4b-00a0c93ec93b}", 0, false, false},
        {2, 4096, 8192, "{ebd0a0a2-b9e5-4433-87c0-68b6b72699c7}", 0, false, false}}},
      {"mbr.img",
       "MBR",
       {{1, 2048, 2048, "", 0x07, true, false},
        {2, 4096, 8192, "", 0x05, false, false},
        {3, 6144, 1024, "", 0x83, false, true},
        {4, 8704, 512, "", 0x0B, false, true},
        {5, 11264, 1024, "", 0x07, false, true}}},
  };
  for (const auto& c : casos) {
    auto t = win::read_partition_table(r(c.imagen));
    ASSERT_TRUE(t) << c.imagen;
    EXPECT_EQ(t->estilo, c.estilo) << c.imagen;
    ASSERT_EQ(t->entradas.size(), c.entradas.size()) << c.imagen;
    for (std::size_t i = 0; i < c.entradas.size(); ++i) {
      const auto& e = t->entradas[i];
      const auto& x = c.entradas[i];
      EXPECT_EQ(e.numero, x.numero) << c.imagen << " " << i;
      EXPECT_EQ(e.inicio, x.inicio_sector * 512) << c.imagen << " " << i;
      EXPECT_EQ(e.tamano, x.sectores * 512) << c.imagen << " " << i;
      EXPECT_EQ(e.tipo_gpt, x.tipo_gpt) << c.imagen << " " << i;
      EXPECT_EQ(e.tipo_mbr, x.tipo_mbr) << c.imagen << " " << i;
      EXPECT_EQ(e.activa, x.activa) << c.imagen << " " << i;
      EXPECT_EQ(e.logica, x.logica) << c.imagen << " " << i;
    }
  }
}

// The pre-check's open without sharing, and what the disk tool may
// overwrite: an image no one holds, named for its number, qualifies; one held
// open, one a drive stands on, or a listing by another number does not.
TEST_F(ListaDeDiscos, AnImageHeldOpenOrMappedIsNotUnshared) {
  escribir("discos.json", R"([{"numero": 7, "respaldo": )" + j(r("c.img")) + "}]");
  EXPECT_EQ(win::open_physical_drive_unshared(7), win::kErrorSuccess);
  EXPECT_EQ(win::backing_refusal(win::backing_facts(7, r("c.img"))), "");
  EXPECT_NE(win::backing_refusal(win::backing_facts(8, r("c.img"))), "");
  EXPECT_EQ(win::open_physical_drive_unshared(9), win::kErrorFileNotFound);
  {
    std::ifstream abierto(fs::path(r("c.img")), std::ios::binary);
    ASSERT_TRUE(abierto);
    EXPECT_EQ(win::open_physical_drive_unshared(7), win::kErrorSharingViolation);
    EXPECT_NE(win::backing_refusal(win::backing_facts(7, r("c.img"))), "");
  }
  EXPECT_EQ(win::open_physical_drive_unshared(7), win::kErrorSuccess);
  // A drive whose volume is the image.
  fs::create_directories(fs::path(r("v")));
  nlohmann::json mapa;
  mapa["V"] = {{"carpeta", r("v")}, {"volumen", r("c.img")}};
  escribir("unidades.json", mapa.dump());
  win::reload_drive_map();
  EXPECT_EQ(win::open_physical_drive_unshared(7), win::kErrorSharingViolation);
  EXPECT_TRUE(win::backing_facts(7, r("c.img")).montado);
}

}  // namespace

namespace {

// SENDCMDINPARAMS of SMART READ DATA (0xD0) or READ THRESHOLDS (0xD1).
std::array<unsigned char, 32> smart_cmd(unsigned char feature, unsigned char comando = 0xB0) {
  std::array<unsigned char, 32> in{};
  in[0] = 0x00;
  in[1] = 0x02;  // 512
  in[4] = feature;
  in[5] = 1;
  in[6] = 1;
  in[7] = 0x4F;
  in[8] = 0xC2;
  in[9] = 0xA0;
  in[10] = comando;
  return in;
}

class PaginasSmart : public ListaDeDiscos {
 protected:
  void SetUp() override {
    ListaDeDiscos::SetUp();
    fs::create_directories(fs::path(r("p")));
    valores_.assign(512, '\0');
    valores_[0] = 0x10;
    valores_[2] = 5;  // the first entry: id 5, value 100 at byte 5
    valores_[5] = 100;
    valores_[400] = 0x7A;  // past the 30 entries
    umbrales_.assign(512, '\0');
    umbrales_[2] = 5;
    umbrales_[3] = 10;
    escribir("p/smart-d0.bin", valores_);
    escribir("p/smart-d1.bin", umbrales_);
    escribir("discos.json",
             R"([{"numero": 7, "respaldo": )" + j(r("c.img")) + R"(, "bus": "SATA", "paginas": )" + j(r("p")) + "}]");
  }
  std::unique_ptr<win::Dispositivo> abrir(win::DWORD acceso) {
    auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive7", acceso, 3, 0);
    if (!h) return nullptr;
    return std::move(*h);
  }
  std::string valores_, umbrales_;
};

TEST_F(PaginasSmart, SmartReadsNeedAReadWriteHandleAndElevation) {
  std::string out(528, '\x55');
  win::DWORD n = 0;
  const auto d0 = smart_cmd(0xD0), d1 = smart_cmd(0xD1);
  struct Caso {
    const char* elevado;
    win::DWORD acceso;
    win::CodigoError esperado;
  };
  const Caso casos[] = {{"0", win::kGenericRead | win::kGenericWrite, win::kErrorAccessDenied},
                        {"1", 0, win::kErrorAccessDenied},
                        {"1", win::kGenericRead, win::kErrorAccessDenied},
                        {"1", win::kGenericRead | win::kGenericWrite, win::kErrorSuccess}};
  for (const auto& c : casos) {
    win::SetEnvironmentVariableW("QUORVANE_ELEVADO", c.elevado);
    auto h = abrir(c.acceso);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, d0.data(), d0.size(), out.data(), out.size(), n), c.esperado)
        << c.elevado << " " << c.acceso;
  }
  auto h = abrir(win::kGenericRead | win::kGenericWrite);
  ASSERT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, d0.data(), d0.size(), out.data(), out.size(), n),
            win::kErrorSuccess);
  EXPECT_EQ(n, 528u);
  EXPECT_EQ(std::uint8_t(out[0]) | std::uint8_t(out[1]) << 8, 512);  // cBufferSize
  EXPECT_EQ(out.substr(16), valores_);
  ASSERT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, d1.data(), d1.size(), out.data(), out.size(), n),
            win::kErrorSuccess);
  EXPECT_EQ(out.substr(16), umbrales_);
  // Other commands, short buffers.
  const auto identify = smart_cmd(0xD0, 0xEC), otra = smart_cmd(0xDA);
  EXPECT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, identify.data(), 32, out.data(), out.size(), n),
            win::kErrorInvalidParameter);
  EXPECT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, otra.data(), 32, out.data(), out.size(), n),
            win::kErrorInvalidParameter);
  EXPECT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, d0.data(), 31, out.data(), out.size(), n),
            win::kErrorInvalidParameter);
  EXPECT_EQ(h->DeviceIoControl(win::kSmartRcvDriveData, d0.data(), 32, out.data(), 527, n),
            win::kErrorInsufficientBuffer);
}

TEST_F(PaginasSmart, FailurePredictionFromTheAttributePageOrItsOwnRecord) {
  win::DWORD n = 0;
  std::string out(516, '\x55');
  auto h = abrir(0);
  ASSERT_TRUE(h);
  ASSERT_EQ(h->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), out.size(), n),
            win::kErrorSuccess);
  EXPECT_EQ(n, 516u);
  EXPECT_EQ(out.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(out.substr(4, 362), valores_.substr(0, 362));
  EXPECT_EQ(out.substr(366), std::string(150, '\0'));  // beyond the entries: nothing of the page
  EXPECT_EQ(h->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), 515, n),
            win::kErrorInsufficientBuffer);
  std::string propio(516, '\0');
  propio[0] = 1;
  propio[10] = 0x33;
  escribir("p/predict.bin", propio);
  ASSERT_EQ(h->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), out.size(), n),
            win::kErrorSuccess);
  EXPECT_EQ(out, propio);
  // A query-handle-only error, and one for every handle.
  escribir("p/errores.json", R"({"predict:consulta": 5, "smart-d1": 31})");
  h = abrir(0);  // the error table is read at the open
  EXPECT_EQ(h->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), out.size(), n),
            win::kErrorAccessDenied);
  win::SetEnvironmentVariableW("QUORVANE_ELEVADO", "1");
  auto rw = abrir(win::kGenericRead | win::kGenericWrite);
  EXPECT_EQ(rw->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), out.size(), n),
            win::kErrorSuccess);
  const auto d1 = smart_cmd(0xD1);
  std::string smart(528, '\0');
  EXPECT_EQ(rw->DeviceIoControl(win::kSmartRcvDriveData, d1.data(), 32, smart.data(), smart.size(), n), 31u);
  // No pages at all: the drive has no SMART to give.
  fs::remove(fs::path(r("p/smart-d0.bin")));
  fs::remove(fs::path(r("p/predict.bin")));
  EXPECT_EQ(rw->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), out.size(), n),
            win::kErrorInvalidFunction);
}

}  // namespace

#ifndef _WIN32
namespace {

// A pages entry naming a device node reads the device itself; one that
// answers none of the commands gives absent pages, as a folder without them.
TEST_F(ListaDeDiscos, APagesDeviceThatAnswersNothingGivesAbsentPages) {
  EXPECT_TRUE(win::is_live_device("/dev/null"));
  EXPECT_FALSE(win::is_live_device("/dev"));
  EXPECT_FALSE(win::is_live_device(c_));
  EXPECT_EQ(win::read_live_page("/dev/null", "nvme-log02").error, win::kErrorNotSupported);
  EXPECT_FALSE(win::read_live_page("/dev/null", "smart-d0").bytes);
  escribir("discos.json",
           R"([{"numero": 7, "respaldo": )" + j(r("c.img")) + R"(, "bus": "SATA", "paginas": "/dev/null"}])");
  auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive7", 0, 3, 0);
  ASSERT_TRUE(h);
  std::string out(516, '\0');
  win::DWORD n = 0;
  EXPECT_EQ((*h)->DeviceIoControl(win::kIoctlStoragePredictFailure, nullptr, 0, out.data(), out.size(), n),
            win::kErrorInvalidFunction);
}

}  // namespace
#endif
