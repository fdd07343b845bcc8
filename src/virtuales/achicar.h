#pragma once
// Compaction of a WSL or Docker Desktop virtual disk: WSL shut down, the file
// free, then diskpart, elevated through cmd.exe, attaches it read-only and
// compacts it. Progress goes out as avance-virtual {pct, fase}.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/historial.h"

namespace virtuales {

inline constexpr std::string_view EVENTO_AVANCE_VIRTUAL = "avance-virtual";

struct VirtualDiskProgress {
  std::uint32_t pct = 0;
  std::string fase;  // "apagando", "permiso", "compactando"
  bool operator==(const VirtualDiskProgress&) const = default;
};
nlohmann::ordered_json to_json(const VirtualDiskProgress& p);

// Sends avance-virtual; a failure to send is ignored.
void emit_vdisk_progress(std::uint32_t pct, std::string_view fase);

// Not empty, ends in ".vhdx" (any case), and none of the characters cmd.exe
// could read as its own: line feed, carriage return, ! " % & ( ) < > ^ | and
// the typographic single quotes.
bool is_safe_vhdx_path(std::string_view ruta);

// The argument text for cmd.exe: the five diskpart lines echoed into it,
// everything it prints into the log.
std::string compaction_command_line(std::string_view disco, std::string_view diskpart, std::string_view log);

// The last "<1-3 digits> [blanks] % or a letter" of the log whose number is
// at most 100; 0 when none.
std::uint32_t last_progress_percent(std::string_view log);

// Rereads the log every 700 ms until `parar` is set, sending its percentage.
void compaction_progress_reader(const std::atomic<bool>& parar, const std::string& log,
                                const std::function<void(std::uint32_t)>& avance);

struct CompactionResult {
  std::uint64_t antes = 0;
  std::uint64_t despues = 0;
  bool operator==(const CompactionResult&) const = default;
};
nlohmann::ordered_json to_json(const CompactionResult& r);

// What the compaction needs of the program.
struct CompactionContext {
  std::function<bool()> solo_mirar;
  // The journal update; takes the entry as built (its id is given there).
  std::function<void(lib::Accion)> registrar;
  // Empty: avance-virtual through the installed emitter.
  std::function<void(const VirtualDiskProgress&)> emitir;
};

struct CompactionAnswer {
  std::optional<CompactionResult> hecho;
  std::string error;
};
// `achicar_disco_virtual`: the whole operation.
CompactionAnswer compact_virtual_disk(const CompactionContext& contexto, std::string_view ruta);

// Runs cmd.exe elevated with the argument text while the reader follows the
// log; true when it ended with exit code 0.
bool run_diskpart_script_elevated(const std::string& argumentos, const std::string& log,
                                  const std::function<void(std::uint32_t)>& avance);

}  // namespace virtuales
