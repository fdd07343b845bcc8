#pragma once
// Wall and monotonic clocks, injectable for tests.
#include <chrono>
#include <cstdint>
#include <functional>

namespace win {

using Reloj = std::chrono::system_clock;
using Monotono = std::chrono::steady_clock;

Reloj::time_point ahora();        // GetSystemTimePreciseAsFileTime
Monotono::time_point monotono();  // QueryPerformanceCounter

// Sleep: the thread waits.
void Sleep(std::chrono::nanoseconds espera);

// GetLocalTime: the wall clock above in the host's local time zone (TZ).
struct SYSTEMTIME {
  int wYear, wMonth, wDay, wHour, wMinute, wSecond;
};
SYSTEMTIME GetLocalTime();

}  // namespace win
