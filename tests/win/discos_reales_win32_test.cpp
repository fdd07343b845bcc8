// The disk list and its queries on a real Windows machine's disk 0, each
// answer held against another call of the system's own. Wine answers none of
// these disk controls: the Windows run under Wine skips this suite by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win/discos_fisicos.h"
#include "win/entorno.h"
#include "win/proceso.h"
#include "win/pruebas.h"
#include "win/interno_win32.h"
#include "win/paginas_vivas.h"
#include "win/tabla_particiones.h"
#include "win/token.h"
#include "win/unidades.h"

namespace {

constexpr const wchar_t* kDisco0 = L"\\\\.\\PhysicalDrive0";

class DiscosReales : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system's own drives and disks, whatever an earlier test mapped.
    win::forget_environment_changes_for_test();
    win::reload_drive_map();
    h_ = win::w32::Handle(
        ::CreateFileW(kDisco0, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h_.valid()) << "PhysicalDrive0: error " << ::GetLastError();
  }
  std::uint64_t largo() const {
    GET_LENGTH_INFORMATION l{};
    ::DWORD n = 0;
    EXPECT_TRUE(::DeviceIoControl(h_.get(), IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &l, sizeof l, &n, nullptr));
    return std::uint64_t(l.Length.QuadPart);
  }
  win::w32::Handle h_;
};

std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

TEST_F(DiscosReales, DiskZeroSizeAgreesWithItsLengthAndItsGeometry) {
  const std::uint64_t l = largo();
  ASSERT_GT(l, 0u);
  DISK_GEOMETRY_EX g{};
  ::DWORD n = 0;
  ASSERT_TRUE(::DeviceIoControl(h_.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &g, sizeof g, &n, nullptr));
  EXPECT_EQ(std::uint64_t(g.DiskSize.QuadPart), l);
  // Cylinders are whole: the geometry never covers more than the disk.
  const std::uint64_t cilindros = std::uint64_t(g.Geometry.Cylinders.QuadPart) * g.Geometry.TracksPerCylinder *
                                  g.Geometry.SectorsPerTrack * g.Geometry.BytesPerSector;
  EXPECT_LE(cilindros, l);
  EXPECT_GT(cilindros, l / 2);
  EXPECT_EQ(l % g.Geometry.BytesPerSector, 0u);
  const auto d = win::find_physical_disk(0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->tamano, l);
  EXPECT_EQ(d->sector_logico, g.Geometry.BytesPerSector);
  // The layer's open of the same disk answers the same length.
  auto dispositivo = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive0", 0, 3, 0);
  ASSERT_TRUE(dispositivo);
  std::string b(sizeof(DISK_GEOMETRY_EX), '\0');
  win::DWORD devueltos = 0;
  ASSERT_EQ(
      (*dispositivo)->DeviceIoControl(win::kIoctlDiskGetDriveGeometryEx, nullptr, 0, b.data(), b.size(), devueltos),
      win::kErrorSuccess);
  std::uint64_t tam = 0;
  std::memcpy(&tam, b.data() + 24, 8);
  EXPECT_EQ(tam, l);
}

TEST_F(DiscosReales, StorageDescriptorFieldsLieInsideItAndReachTheList) {
  STORAGE_PROPERTY_QUERY q{};
  q.PropertyId = StorageDeviceProperty;
  q.QueryType = PropertyStandardQuery;
  STORAGE_DESCRIPTOR_HEADER cabecera{};
  ::DWORD n = 0;
  ASSERT_TRUE(
      ::DeviceIoControl(h_.get(), IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, &cabecera, sizeof cabecera, &n, nullptr));
  ASSERT_GE(cabecera.Size, 40u);
  std::string b(cabecera.Size, '\0');
  ASSERT_TRUE(::DeviceIoControl(h_.get(), IOCTL_STORAGE_QUERY_PROPERTY, &q, sizeof q, b.data(), ::DWORD(b.size()), &n,
                                nullptr));
  ASSERT_EQ(n, cabecera.Size);
  EXPECT_GE(le32(b, 0), 40u);  // Version: the structure's size
  for (std::size_t campo : {12u, 16u, 20u, 24u}) {
    const std::uint32_t at = le32(b, campo);
    if (!at) continue;
    ASSERT_LT(at, n) << campo;
    EXPECT_NE(std::memchr(b.data() + at, 0, n - at), nullptr) << "text at " << at << " ends inside";
  }
  const std::uint32_t bus = le32(b, 28);
  EXPECT_GT(bus, 0u);
  EXPECT_LE(bus, 20u);
  const auto d = win::find_physical_disk(0);
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->bus.empty());
  EXPECT_EQ(d->extraible, b[10] != 0);
  // The configuration manager lists disk 0 among the disk interfaces.
  std::uint32_t largo_lista = 0;
  ASSERT_EQ(win::CM_Get_Device_Interface_List_SizeW(largo_lista, win::kGuidDevinterfaceDisk), win::kCrSuccess);
  std::u16string lista(largo_lista, u'\0');
  ASSERT_EQ(win::CM_Get_Device_Interface_ListW(win::kGuidDevinterfaceDisk, lista.data(), largo_lista), win::kCrSuccess);
  bool visto = false;
  for (std::size_t i = 0; i < lista.size() && lista[i];) {
    const std::size_t fin = lista.find(u'\0', i);
    auto h = win::Dispositivo::CreateFileW(win::WideCharToMultiByte(lista.substr(i, fin - i)), 0, 3, 0);
    unsigned char numero[12] = {};
    win::DWORD devueltos = 0;
    if (h &&
        (*h)->DeviceIoControl(win::kIoctlStorageGetDeviceNumber, nullptr, 0, numero, sizeof numero, devueltos) ==
            win::kErrorSuccess &&
        numero[4] == 0 && numero[5] == 0 && numero[6] == 0 && numero[7] == 0)
      visto = true;
    i = fin + 1;
  }
  EXPECT_TRUE(visto);
}

TEST_F(DiscosReales, PartitionLayoutFitsTheDiskAndHoldsItsVolumes) {
  const std::uint64_t l = largo();
  auto t = win::read_partition_table("\\\\.\\PhysicalDrive0");
  ASSERT_TRUE(t) << t.error();
  ASSERT_NE(t->estilo, "RAW");
  ASSERT_FALSE(t->entradas.empty());
  auto entradas = t->entradas;
  std::sort(entradas.begin(), entradas.end(), [](const auto& a, const auto& b) { return a.inicio < b.inicio; });
  std::uint64_t suma = 0, fin_anterior = 0;
  for (const auto& e : entradas) {
    EXPECT_GT(e.tamano, 0u) << e.numero;
    EXPECT_LE(e.inicio + e.tamano, l) << e.numero;
    // Logical partitions lie inside their extended one; others never overlap.
    if (!e.logica && e.tipo_mbr != 0x05 && e.tipo_mbr != 0x0F) {
      EXPECT_GE(e.inicio, fin_anterior) << e.numero;
      fin_anterior = e.inicio + e.tamano;
    }
    if (!(e.tipo_mbr == 0x05 || e.tipo_mbr == 0x0F || e.tipo_mbr == 0x85)) suma += e.tamano;
  }
  EXPECT_LE(suma, l);
  // Each volume of disk 0 with a letter starts where one of its partitions does.
  for (const auto& u : win::drive_map()) {
    const auto en = win::volume_disk_of_drive(u);
    if (!en || en->numero != 0) continue;
    EXPECT_TRUE(
        std::any_of(entradas.begin(), entradas.end(), [&](const auto& e) { return e.inicio == en->desplazamiento; }))
        << u.letra << ": at " << en->desplazamiento;
  }
}

TEST_F(DiscosReales, HealthPagesAndTemperatureOfDiskZero) {
  const auto d = win::find_physical_disk(0);
  ASSERT_TRUE(d);
  // The temperature descriptor: 24 bytes of header, then the sensors
  // (Index, Temperature in degrees Celsius, ...).
  auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive0", 0, 3, 0);
  ASSERT_TRUE(h);
  unsigned char q[12] = {52, 0, 0, 0};
  std::string b(512, '\0');
  win::DWORD n = 0;
  const auto r = (*h)->DeviceIoControl(win::kIoctlStorageQueryProperty, q, sizeof q, b.data(), b.size(), n);
  if (r == win::kErrorSuccess) {
    ASSERT_GE(n, 28u);
    const std::uint16_t sensores = std::uint16_t(std::uint8_t(b[12]) | std::uint8_t(b[13]) << 8);
    if (sensores > 0) {
      const std::int16_t grados = std::int16_t(std::uint8_t(b[26]) | std::uint8_t(b[27]) << 8);
      EXPECT_GT(grados, -20);
      EXPECT_LT(grados, 100);
    }
  } else {
    EXPECT_EQ(r, win::kErrorNotSupported) << "temperature";
  }
  if (d->bus == "NVMe") {
    const auto p = win::read_live_page("\\\\.\\PhysicalDrive0", "nvme-log02");
    ASSERT_TRUE(p.bytes) << p.error;
    ASSERT_EQ(p.bytes->size(), 512u);
    // Composite temperature in kelvins, then the spare and the wear percentages.
    const unsigned kelvin = std::uint8_t((*p.bytes)[1]) | std::uint8_t((*p.bytes)[2]) << 8;
    EXPECT_GT(kelvin, 253u);
    EXPECT_LT(kelvin, 373u);
    EXPECT_LE(std::uint8_t((*p.bytes)[3]), 100u);
    const auto id = win::read_live_page("\\\\.\\PhysicalDrive0", "nvme-identify");
    ASSERT_TRUE(id.bytes) << id.error;
    EXPECT_EQ(id.bytes->size(), 4096u);
    return;
  }
  if (!win::token_is_elevated().value_or(false)) GTEST_SKIP() << "SMART reads need an elevated process";
  const auto p = win::read_live_page("\\\\.\\PhysicalDrive0", "smart-d0");
  if (!p.bytes && (d->bus == "SCSI" || d->bus == "SAS" || d->bus == "Virtual" || d->bus == "RAID"))
    GTEST_SKIP() << "disk 0 (" << d->bus << ") answers no ATA commands";
  ASSERT_TRUE(p.bytes) << p.error;
  ASSERT_EQ(p.bytes->size(), 512u);
  // The 30 attribute entries of 12 bytes after the revision word, ids unique.
  std::vector<int> ids;
  for (int i = 0; i < 30; ++i)
    if (int id = std::uint8_t((*p.bytes)[2 + 12 * i])) ids.push_back(id);
  EXPECT_FALSE(ids.empty());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  // The page's last byte makes the sum of all 512 a multiple of 256.
  unsigned suma = 0;
  for (char c : *p.bytes) suma += std::uint8_t(c);
  EXPECT_EQ(suma % 256, 0u);
}

}  // namespace
