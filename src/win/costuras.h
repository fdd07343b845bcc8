#pragma once
// What the layer reads of its test seams. Test binaries link win/pruebas.cpp,
// where tests set them (win/pruebas.h: the fault plans and the *_for_test
// setters); the program links win/sin_pruebas.cpp, where each answers
// "nothing set", so it holds no fault hook. Only the layer's own .cpp files
// include this.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "win/archivos.h"
#include "win/pruebas.h"
#include "win/volumen.h"

namespace win::interno {

// The direct-I/O fault of set_direct_io_fault_for_test: an errno, 0 for none.
int direct_io_fault(bool escritura, std::uint64_t desde);
// True when this CreateEventW or VirtualAlloc is to fail.
bool event_creation_fails();
bool virtual_alloc_fails();
// Whether the walk beneath a drive tries openat2 where the system has it
// (bajo_raiz_posix.cpp reads it): false once the kernel refused it.
// use_openat2_for_test sets it, so the walk reads no seam of its own.
extern std::atomic<bool> openat2_tried;
// The free space a test gives for a host path, if any.
std::optional<EspacioDisco> given_free_space(const std::string& host);
// The hook every opened device goes through (empty: none).
GanchoDispositivo device_hook();
// Where /proc is ("/proc" unless a test moved it).
std::string proc_root();

}  // namespace win::interno
