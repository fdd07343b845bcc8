#pragma once
// What the layer reads of its test seams, and the operations and hooks they
// are made of. Test binaries link win/pruebas.cpp, where tests set them
// (win/pruebas.h: the fault plans and the *_for_test setters); the program
// links win/sin_pruebas.cpp, where each answers "nothing set", so it holds
// no fault hook. The layer's own .cpp files include this, never pruebas.h.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "win/archivos.h"
#include "win/volumen.h"

namespace win::pruebas {

// The calls of the layer a fault plan counts and fails.
enum class Operacion {
  abrir,
  escribir,
  vaciar,
  renombrar,
  // Safe moves and their undo: hard links, file copies, deletes, reads.
  enlazar,
  copiar,
  borrar,
  leer,
};

}  // namespace win::pruebas

namespace win {

// A direct-I/O request's fault: the hook answers an errno (ENOSPC, EIO) for
// a read or a write from `desde`, 0 to let it reach the disk.
using GanchoES = std::function<int(bool escritura, std::uint64_t desde)>;
// What every opened device goes through: the hook sees the device name and
// the opened device (or the open's error, as a null pointer and the code)
// and returns what the caller gets.
using GanchoDispositivo = std::function<Resultado<std::unique_ptr<Dispositivo>>(
    std::string_view nombre, Resultado<std::unique_ptr<Dispositivo>> abierto)>;

}  // namespace win

namespace win::interno {

// The direct-I/O fault of set_direct_io_fault_for_test: an errno, 0 for none.
int direct_io_fault(bool escritura, std::uint64_t desde);
// True when this CreateEventW or VirtualAlloc is to fail.
bool event_creation_fails();
// The code every file-system flush of a folder fails with (0: none).
DWORD file_system_flush_failure();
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
