#pragma once
// SetPriorityClass on the current process, over the host's nice value.
#include "win/resultado.h"

namespace win {

inline constexpr DWORD kNormalPriorityClass = 0x00000020;
inline constexpr DWORD kBelowNormalPriorityClass = 0x00004000;
inline constexpr DWORD kIdlePriorityClass = 0x00000040;

// Below normal is nice 10, idle 19, normal 0 (raising needs the host's rights).
CodigoError SetPriorityClass(DWORD clase);
// The same on another process of ours (OpenProcess with
// PROCESS_SET_INFORMATION, then SetPriorityClass on that handle).
CodigoError SetPriorityClass(DWORD id_proceso, DWORD clase);

}  // namespace win
