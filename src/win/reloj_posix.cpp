#include "win/reloj.h"

#include <time.h>

namespace win {

// ahora, monotono and Sleep: win/sin_pruebas.cpp, or win/pruebas.cpp in tests.

SYSTEMTIME GetLocalTime() {
  const time_t t = Reloj::to_time_t(ahora());
  struct tm l {};
  localtime_r(&t, &l);
  return {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec};
}

}  // namespace win
