#include "win/memoria.h"

#include "win/interno_win32.h"
#include <psapi.h>
// psapi.h renames the call to its kernel32 form; the layer keeps its own name.
#undef GetProcessMemoryInfo

namespace win {

PROCESS_MEMORY_COUNTERS GetProcessMemoryInfo() {
  PROCESS_MEMORY_COUNTERS c;
  ::PROCESS_MEMORY_COUNTERS m{};
  m.cb = sizeof m;
  if (::K32GetProcessMemoryInfo(::GetCurrentProcess(), &m, sizeof m))
    c.PeakWorkingSetSize = static_cast<std::uint64_t>(m.PeakWorkingSetSize);
  return c;
}

}  // namespace win
