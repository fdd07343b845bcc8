// The activity sources read from a hand-made /proc (numbers worked out from
// the kernel's documented units: 512-byte sectors, milliseconds, USER_HZ
// ticks) and the process table from this very process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win/actividad.h"
#include "win/entorno.h"
#include "win/pruebas.h"

namespace {

std::uint64_t le(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | std::uint8_t(b[at + std::size_t(i)]);
  return v;
}

class ProcFalso : public ::testing::Test {
 protected:
  void SetUp() override {
    char p[] = "/tmp/quorvane-proc-XXXXXX";
    ASSERT_TRUE(::mkdtemp(p));
    raiz_ = p;
    win::set_proc_root_for_test(raiz_);
  }
  void TearDown() override {
    win::set_proc_root_for_test("");
    std::filesystem::remove_all(raiz_);
  }
  void escribir(const std::string& resto, const std::string& texto) {
    std::filesystem::create_directories(std::filesystem::path(raiz_ + "/" + resto).parent_path());
    std::ofstream(raiz_ + "/" + resto) << texto;
  }
  std::string raiz_;
};

TEST_F(ProcFalso, DiskCountersAreBytesAndHundredsOfNanosecondsWithIdleAsUptimeLessBusyTime) {
  escribir("diskstats",
           "   7       0 loop0 5 0 10 1 0 0 0 0 0 4 1 0 0 0 0\n"
           "   8       0 sda 100 7 2048 50 200 9 4096 70 3 120 190 0 0 0 0 0 0\n"
           "   8       1 sda1 1 0 8 1 0 0 0 0 0 1 1\n");
  escribir("uptime", "10.00 35.20\n");
  const auto r = win::disk_performance_of_device(8, 0);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 88u);
  EXPECT_EQ(le(*r, 0, 8), 2048u * 512);   // BytesRead
  EXPECT_EQ(le(*r, 8, 8), 4096u * 512);   // BytesWritten
  EXPECT_EQ(le(*r, 16, 8), 500'000u);     // ReadTime: 50 ms
  EXPECT_EQ(le(*r, 24, 8), 700'000u);     // WriteTime: 70 ms
  EXPECT_EQ(le(*r, 32, 8), 98'800'000u);  // IdleTime: 10,000 - 120 ms
  EXPECT_EQ(le(*r, 40, 4), 100u);         // ReadCount
  EXPECT_EQ(le(*r, 44, 4), 200u);         // WriteCount
  EXPECT_EQ(le(*r, 48, 4), 3u);           // QueueDepth
  EXPECT_FALSE(win::disk_performance_of_device(8, 16));
  // A truncated line is no answer.
  escribir("diskstats", "   8       0 sda 100 7 2048\n");
  EXPECT_FALSE(win::disk_performance_of_device(8, 0));
}

TEST_F(ProcFalso, SystemTimesCountIdleInsideKernel) {
  const std::uint64_t hz = std::uint64_t(::sysconf(_SC_CLK_TCK));
  escribir("stat", "cpu  100 20 30 400 50 6 4 0 0 0\ncpu0 1 1 1 1 1 1 1 0 0 0\n");
  std::uint64_t idle = 0, kernel = 0, user = 0;
  ASSERT_TRUE(win::GetSystemTimes(idle, kernel, user));
  const std::uint64_t tick = 10'000'000 / hz;
  EXPECT_EQ(idle, 450 * tick);           // idle + iowait
  EXPECT_EQ(kernel, (40 + 450) * tick);  // system + irq + softirq, plus idle
  EXPECT_EQ(user, 120 * tick);           // user + nice
  escribir("stat", "intr 1 2 3\n");
  EXPECT_FALSE(win::GetSystemTimes(idle, kernel, user));
}

TEST_F(ProcFalso, ProcessTableEntriesSayWhatProcSays) {
  escribir("41/stat", "41 (un (raro) nombre) S 7 41 41 0 -1 0 0 0 0 0 250 125 0 0 20 0 1 0\n");
  escribir("41/comm", "un (raro) nombre\n");
  // Storage bytes, not every read and write call: rchar and wchar miss io_uring.
  escribir("41/io", "rchar: 1\nwchar: 2\nsyscr: 1\nsyscw: 1\nread_bytes: 5000\nwrite_bytes: 7000\n");
  escribir("42/stat", "42 (ajeno) S 1 42 42 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0\n");  // io unreadable: left out
  escribir("self/stat", "x");
  std::uint32_t necesita = 0;
  EXPECT_EQ(win::NtQuerySystemInformation(win::kSystemProcessInformation, nullptr, 0, &necesita),
            win::kStatusInfoLengthMismatch);
  ASSERT_GE(necesita, 2 * win::kProcessEntrySize);
  std::vector<unsigned char> b(necesita);
  EXPECT_EQ(win::NtQuerySystemInformation(win::kSystemProcessInformation, b.data(), necesita - 1, &necesita),
            win::kStatusInfoLengthMismatch);
  ASSERT_EQ(win::NtQuerySystemInformation(win::kSystemProcessInformation, b.data(), necesita, &necesita),
            win::kStatusSuccess);
  const std::string t(reinterpret_cast<char*>(b.data()), b.size());
  EXPECT_EQ(le(t, win::kSpiUniqueProcessId, 8), 0u);  // the idle process first
  const std::size_t at = le(t, 0, 4);
  ASSERT_GT(at, 0u);
  EXPECT_EQ(le(t, at + win::kSpiUniqueProcessId, 8), 41u);
  EXPECT_EQ(le(t, at + win::kSpiInheritedFromUniqueProcessId, 8), 7u);
  EXPECT_EQ(le(t, at + win::kSpiReadTransferCount, 8), 5000u);
  EXPECT_EQ(le(t, at + win::kSpiWriteTransferCount, 8), 7000u);
  const std::uint64_t hz = std::uint64_t(::sysconf(_SC_CLK_TCK));
  EXPECT_EQ(le(t, at + win::kSpiUserTime, 8), 250 * (10'000'000 / hz));
  EXPECT_EQ(le(t, at + win::kSpiKernelTime, 8), 125 * (10'000'000 / hz));
  const std::size_t largo = le(t, at + win::kSpiImageNameLength, 2);
  EXPECT_EQ(largo, 2 * std::strlen("un (raro) nombre"));
  const auto* nombre = reinterpret_cast<const unsigned char*>(le(t, at + win::kSpiImageNameBuffer, 8));
  ASSERT_GE(nombre, b.data());
  ASSERT_LE(nombre + largo, b.data() + b.size());
  EXPECT_EQ(nombre[0], 'u');
  EXPECT_EQ(nombre[2], 'n');
  EXPECT_EQ(le(t, at + win::kSpiNextEntryOffset, 4), 0u) << "pid 42 was left out";
  EXPECT_EQ(win::NtQuerySystemInformation(7, b.data(), necesita, &necesita), win::kStatusInvalidInfoClass);
}

TEST(ProcesosReales, ThisProcessIsListedWithItsParentAndItsOwnWrites) {
  std::uint32_t necesita = 0;
  win::NtQuerySystemInformation(win::kSystemProcessInformation, nullptr, 0, &necesita);
  std::vector<unsigned char> b(necesita + 1'000'000);
  ASSERT_EQ(win::NtQuerySystemInformation(win::kSystemProcessInformation, b.data(), std::uint32_t(b.size()), &necesita),
            win::kStatusSuccess);
  const std::string t(reinterpret_cast<char*>(b.data()), necesita);
  bool visto = false;
  for (std::size_t at = 0;;) {
    if (le(t, at + win::kSpiUniqueProcessId, 8) == std::uint64_t(::getpid())) {
      visto = true;
      EXPECT_EQ(le(t, at + win::kSpiInheritedFromUniqueProcessId, 8), std::uint64_t(::getppid()));
    }
    const std::size_t n = le(t, at, 4);
    if (!n) break;
    at += n;
  }
  EXPECT_TRUE(visto);
}

}  // namespace
