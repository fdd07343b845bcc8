// The system's own activity counters: this process in the process table
// under its image name, and processor times that only grow.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "win/actividad.h"
#include "win/interno_win32.h"

namespace {

std::uint64_t le(const std::vector<unsigned char>& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | b[at + std::size_t(i)];
  return v;
}

TEST(ActividadWin32, ThisProcessIsInTheTableUnderItsImageName) {
  std::uint32_t necesita = 0;
  EXPECT_EQ(win::NtQuerySystemInformation(win::kSystemProcessInformation, nullptr, 0, &necesita),
            win::kStatusInfoLengthMismatch);
  ASSERT_GT(necesita, 0u);
  std::vector<unsigned char> b(necesita + 256 * 1024);
  ASSERT_EQ(win::NtQuerySystemInformation(win::kSystemProcessInformation, b.data(), std::uint32_t(b.size()), &necesita),
            win::kStatusSuccess);
  bool visto = false;
  for (std::size_t at = 0; at + win::kProcessEntrySize <= b.size();) {
    if (le(b, at + win::kSpiUniqueProcessId, 8) == ::GetCurrentProcessId()) {
      visto = true;
      const std::size_t largo = le(b, at + win::kSpiImageNameLength, 2);
      const auto* nombre = reinterpret_cast<const wchar_t*>(le(b, at + win::kSpiImageNameBuffer, 8));
      ASSERT_NE(nombre, nullptr);
      EXPECT_EQ(win::w32::utf8(std::wstring_view(nombre, largo / 2)), "prueba_win.exe");
    }
    const std::size_t n = le(b, at, 4);
    if (!n) break;
    at += n;
  }
  EXPECT_TRUE(visto);
  EXPECT_EQ(win::NtQuerySystemInformation(7, b.data(), std::uint32_t(b.size()), &necesita),
            win::kStatusInvalidInfoClass);
}

TEST(ActividadWin32, ProcessorTimesOnlyGrowAndKernelHoldsIdle) {
  std::uint64_t i1 = 0, k1 = 0, u1 = 0, i2 = 0, k2 = 0, u2 = 0;
  ASSERT_TRUE(win::GetSystemTimes(i1, k1, u1));
  // Read again until the clock has moved (one tick of the system's timer).
  do {
    ASSERT_TRUE(win::GetSystemTimes(i2, k2, u2));
  } while (k2 + u2 == k1 + u1);
  EXPECT_GE(k1, i1);
  EXPECT_GE(i2, i1);
  EXPECT_GE(k2, k1);
  EXPECT_GE(u2, u1);
}

}  // namespace
