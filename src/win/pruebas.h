#pragma once
// Fault injection for tests: make the n-th write, flush, rename or open of a
// file through this layer fail with a chosen Windows code, so callers can be
// tested against a full disk, an I/O error, or a crash at every write.
//   win::pruebas::fallar_en(win::pruebas::Operacion::escribir, 3, win::ERROR_DISK_FULL);
// Counts are process-wide (every thread) and start at the call; 1 is the next one.
// Below them, the layer's other seams: replaced clocks and sleep, direct-I/O
// and device hooks, free space, /proc, the openat2 walk. The program's code
// never includes this header (what the layer reads of these seams, and the
// operations it hooks, are in costuras.h); test binaries link its
// definitions (pruebas.cpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/archivos.h"
#include "win/costuras.h"
#include "win/errores.h"
#include "win/reloj.h"

namespace win::pruebas {

// The n-th call from now of `op` fails with `codigo`; with y_siguientes, every
// later call of `op` fails too (the disk stays full, the process "crashed").
void fallar_en(Operacion op, std::uint64_t n, DWORD codigo, bool y_siguientes = false);

// Calls of `op` since the last limpiar_fallos (or the start): run a scenario
// once to count its writes, then fail each one in turn.
std::uint64_t llamadas(Operacion op);

// Called on the calling thread at each hooked call of `op`, before the call
// does anything (a test changes a file at that exact point); empty: nothing.
// limpiar_fallos drops it too.
void antes_de(Operacion op, std::function<void()> hacer);

// Drops every planned failure and resets the counts.
void limpiar_fallos();

// Crash tests: at the n-th hooked call from now, of any operation above,
// the process ends at once by SIGKILL (no clean-up runs, as after a power
// cut). Meant for child processes. 0 drops the plan.
void matar_en(std::uint64_t n);
// Hooked calls of every operation since the last limpiar_fallos.
std::uint64_t llamadas_todas();
// ---- reads ----
// Every ReadFile / read_at of an open file while recording is on: which file
// (host path), where, how much was asked and got, and when it began and
// ended, so tests can tell one-at-a-time reads from parallel ones.
struct Lectura {
  std::string ruta_host;
  std::uint64_t desde = 0;
  std::uint64_t pedidos = 0, leidos = 0;
  std::chrono::steady_clock::time_point inicio, fin;
};
// Turns recording on (the list starts empty) or off.
void registrar_lecturas(bool si);
// The reads recorded so far, in the order they ended.
std::vector<Lectura> lecturas();
// Called on the reading thread after each recorded read (a test grows a file
// or sets a stop flag at an exact point); empty: nothing is called.
void al_leer(std::function<void(const Lectura&)> hacer);

// ---- listings ----
// Called on the listing thread when a folder listing (FindFirstFileExW,
// find_first_host) starts, with the host folder: a test makes listings slow,
// or moves its clock, at that point. Empty: nothing is called.
void al_listar(std::function<void(const std::string& host)> hacer);

}  // namespace win::pruebas

namespace win {

// ---- clocks and sleep ----
// A clock replaced; an empty function restores the real one.
void set_wall_clock_for_test(std::function<Reloj::time_point()> reloj);
void set_monotonic_clock_for_test(std::function<Monotono::time_point()> reloj);
// Sleep replaced (to advance a test clock instead); empty: the real wait.
void set_sleep_for_test(std::function<void(std::chrono::nanoseconds)> dormir);

// ---- direct I/O (archivo_directo.h) ----
// A request that the hook answers with an errno (ENOSPC, EIO) fails with it
// instead of reaching the disk; nullptr restores plain requests.
void set_direct_io_fault_for_test(GanchoES gancho);
// The n-th CreateEventW from now fails (ERROR_NO_SYSTEM_RESOURCES); 0 none.
void fail_event_creation_for_test(std::uint64_t n);
// Every CarpetaAbierta::flush_file_system fails with `codigo` (0: as it
// comes), as a volume's flush does on Windows for a process that is no
// administrator.
void fail_file_system_flush_for_test(DWORD codigo);
// The next VirtualAlloc calls fail while set.
void fail_virtual_alloc_for_test(bool fallar);

// ---- the walk beneath a drive (bajo_raiz.h) ----
// One component at a time even where openat2 exists.
void use_openat2_for_test(bool usar);

// ---- free space (archivos.h) ----
// The statvfs answer for a host folder replaced (nullopt: the real one).
void set_free_space_for_test(std::function<std::optional<EspacioDisco>(const std::string& host)> espacio);

// ---- devices (volumen.h) ----
// Wraps every device opened from now on (nullptr restores the plain open):
// see GanchoDispositivo.
void set_device_hook_for_test(GanchoDispositivo gancho);

// ---- processes (actividad.h) ----
// Points the sources at a folder shaped like /proc ("" restores it).
void set_proc_root_for_test(std::string raiz);

// ---- environment (entorno.h) ----
// Drops every change SetEnvironmentVariableW made in this process (defined
// beside those changes, in entorno_*.cpp).
void forget_environment_changes_for_test();

// ---- the disk probe (lecturas_al_azar.h) ----
// Every disk unmeasured again.
void forget_read_latencies_for_test();

}  // namespace win
