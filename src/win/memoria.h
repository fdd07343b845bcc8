#pragma once
// GetProcessMemoryInfo: the process's memory counters.
#include <cstdint>

namespace win {

struct PROCESS_MEMORY_COUNTERS {
  std::uint64_t PeakWorkingSetSize = 0;  // bytes
};

PROCESS_MEMORY_COUNTERS GetProcessMemoryInfo();

}  // namespace win
