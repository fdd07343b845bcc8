// A physical drive backed by a real loop device answers the kernel's own disk
// counters: reads of known size done here, past the page cache, show up in
// IOCTL_DISK_PERFORMANCE to the byte, as in the device's sysfs stat file.
// Skips where no loop device can be set up (needs root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "win/actividad.h"
#include "win/entorno.h"
#include "win/pruebas.h"
#include "win/volumen.h"
#include "comun/orden.h"

namespace {

std::optional<std::string> correr(const std::string& orden) {
  auto r = externo::salida_si_sale_bien(orden);
  while (r && !r->empty() && r->back() == '\n') r->pop_back();
  return r;
}

std::uint64_t le(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

class LoopReal : public ::testing::Test {
 protected:
  void SetUp() override {
    char p[] = "/tmp/quorvane-loop-XXXXXX";
    ASSERT_TRUE(::mkdtemp(p));
    carpeta_ = p;
    {
      std::ofstream img(carpeta_ + "/disco.img", std::ios::binary);
      const std::string mega(1 << 20, 'q');
      for (int i = 0; i < 16; ++i) img << mega;  // written, so reads really move data
    }
    auto d = correr("losetup -f --show '" + carpeta_ + "/disco.img' 2>/dev/null");
    if (d) dispositivo_ = *d;
    correr("udevadm settle 2>/dev/null");  // the probing of a new device is over before we count
  }
  void TearDown() override {
    if (!dispositivo_.empty()) correr("losetup -d " + dispositivo_);
    win::forget_environment_changes_for_test();
    std::filesystem::remove_all(carpeta_);
  }
  // DISK_PERFORMANCE of disk 7 as the layer answers it.
  std::string contadores() {
    auto h = win::Dispositivo::CreateFileW("\\\\.\\PhysicalDrive7", 0, win::kFileShareRead | win::kFileShareWrite, 0);
    EXPECT_TRUE(h);
    if (!h) return {};
    std::string r(win::kDiskPerformanceSize, '\0');
    win::DWORD n = 0;
    EXPECT_EQ((*h)->DeviceIoControl(win::kIoctlDiskPerformance, nullptr, 0, r.data(), r.size(), n), win::kErrorSuccess);
    EXPECT_EQ(n, win::kDiskPerformanceSize);
    return r;
  }
  // Sectors read, from the device's own stat file.
  std::uint64_t sectores_sysfs() {
    std::ifstream in("/sys/block/" + std::filesystem::path(dispositivo_).filename().string() + "/stat");
    std::uint64_t ios = 0, merges = 0, sectores = 0;
    in >> ios >> merges >> sectores;
    return sectores;
  }
  std::string carpeta_, dispositivo_;
};

TEST_F(LoopReal, ReadsDoneHereShowInTheDiskCountersToTheByte) {
  if (dispositivo_.empty()) GTEST_SKIP() << "no loop device can be set up here (needs root)";
  std::ofstream(carpeta_ + "/discos.json")
      << nlohmann::json::array({{{"numero", 7}, {"respaldo", dispositivo_}}}).dump();
  win::SetEnvironmentVariableW("QUORVANE_DISCOS", carpeta_ + "/discos.json");

  const std::string antes = contadores();
  ASSERT_EQ(antes.size(), win::kDiskPerformanceSize);
  EXPECT_EQ(le(antes, 0, 8), sectores_sysfs() * 512);
  // 8 MiB in 1 MiB direct reads, not through the layer.
  const int fd = ::open(dispositivo_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* buf = nullptr;
  ASSERT_EQ(::posix_memalign(&buf, 4096, 1 << 20), 0);
  std::unique_ptr<void, decltype(&::free)> guarda(buf, &::free);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(::pread(fd, buf, 1 << 20, off_t(i) << 20), 1 << 20);
  ::close(fd);
  const std::string despues = contadores();
  ASSERT_EQ(despues.size(), win::kDiskPerformanceSize);
  EXPECT_EQ(le(despues, 0, 8) - le(antes, 0, 8), 8u << 20);  // BytesRead
  EXPECT_EQ(le(despues, 0, 8), sectores_sysfs() * 512);
  EXPECT_EQ(le(despues, 8, 8), le(antes, 8, 8));         // nothing written
  EXPECT_GE(le(despues, 40, 4) - le(antes, 40, 4), 8u);  // ReadCount: at least one per read
  // IdleTime is uptime less busy time: /proc/uptime moves in 10 ms steps and
  // busy time in 1 ms ones, so it may step back by up to 11 ms (the sampler
  // takes a regression as 0), never more.
  EXPECT_GE(le(despues, 32, 8) + 110'000, le(antes, 32, 8));
}

}  // namespace
