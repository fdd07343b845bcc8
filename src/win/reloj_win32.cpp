#include "win/reloj.h"

#include <windows.h>

#include "win/archivos.h"

namespace win {

// ahora, monotono and Sleep: win/sin_pruebas.cpp, or win/pruebas.cpp in tests.

SYSTEMTIME GetLocalTime() {
  // The injected wall clock, seen in the system's time zone.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora().time_since_epoch()).count();
  const FileTime ft = kFiletimeUnixEpoch + static_cast<FileTime>(ns / 100);
  FILETIME f{static_cast<::DWORD>(ft & 0xFFFFFFFFu), static_cast<::DWORD>(ft >> 32)};
  ::SYSTEMTIME utc{}, local{};
  if (!::FileTimeToSystemTime(&f, &utc) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) local = utc;
  return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace win
