// The layer's test seams as the program has them: none. Test binaries link
// win/pruebas.cpp instead, which defines the same functions with their
// seams; each seam here must have its twin there.
#include <thread>

#include "win/costuras.h"
#include "win/interno.h"
#include "win/reloj.h"

namespace win {

Reloj::time_point ahora() { return Reloj::now(); }
Monotono::time_point monotono() { return Monotono::now(); }
void Sleep(std::chrono::nanoseconds espera) {
  if (espera.count() > 0) std::this_thread::sleep_for(espera);
}

}  // namespace win

namespace win::interno {

DWORD injected_failure(pruebas::Operacion) { return kErrorSuccess; }
void listing_started(const std::string&) {}
bool reads_recorded() { return false; }
void record_read(const std::string&, std::uint64_t, std::size_t, std::size_t, std::chrono::steady_clock::time_point) {}
int direct_io_fault(bool, std::uint64_t) { return 0; }
bool event_creation_fails() { return false; }
DWORD file_system_flush_failure() { return 0; }
bool virtual_alloc_fails() { return false; }
std::optional<EspacioDisco> given_free_space(const std::string&) { return std::nullopt; }
GanchoDispositivo device_hook() { return {}; }
std::string proc_root() { return "/proc"; }

}  // namespace win::interno
