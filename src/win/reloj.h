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

// Tests replace a clock; an empty function restores the real one.
void set_wall_clock_for_test(std::function<Reloj::time_point()> reloj);
void set_monotonic_clock_for_test(std::function<Monotono::time_point()> reloj);

// Sleep: the thread waits; a test may replace it (to advance a test clock
// instead). An empty function restores the real wait.
void Sleep(std::chrono::nanoseconds espera);
void set_sleep_for_test(std::function<void(std::chrono::nanoseconds)> dormir);

// GetLocalTime: the wall clock above in the host's local time zone (TZ).
struct SYSTEMTIME {
  int wYear, wMonth, wDay, wHour, wMinute, wSecond;
};
SYSTEMTIME GetLocalTime();

}  // namespace win
