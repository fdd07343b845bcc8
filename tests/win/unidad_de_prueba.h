#pragma once
// A temporary folder as a drive of its own for one test; each system's form.
#ifdef _WIN32
#include "win/unidad_de_prueba_win32.h"
#else
#include "win/unidad_de_prueba_posix.h"
#endif
