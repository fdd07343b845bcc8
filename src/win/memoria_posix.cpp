#include "win/memoria.h"

#include <sys/resource.h>

namespace win {

PROCESS_MEMORY_COUNTERS GetProcessMemoryInfo() {
  PROCESS_MEMORY_COUNTERS c;
  rusage u{};
  if (::getrusage(RUSAGE_SELF, &u) == 0) c.PeakWorkingSetSize = static_cast<std::uint64_t>(u.ru_maxrss) * 1024;
  return c;
}

}  // namespace win
