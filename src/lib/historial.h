#pragma once
// The action journal: historial.json in the data folder (newest first) and
// the lock file historial.lock beside it. Inside the windowed process the
// in-memory lock of Estado::acciones is taken first, the file lock inside it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "win/resultado.h"

namespace lib {

inline constexpr std::string_view ARCHIVO_HISTORIAL = "historial.json";
inline constexpr std::string_view CERROJO_HISTORIAL = "historial.lock";

struct ItemAccion {
  std::string ruta;
  std::uint64_t bytes = 0;
  std::optional<std::string> destino;   // left out of the JSON when absent
  std::optional<std::string> canonica;  // the path handed to the Recycle Bin
  bool pendiente = false;               // planned, not yet done (written only when true)
  bool operator==(const ItemAccion&) const = default;
};

struct Accion {
  std::uint64_t id = 0;
  std::uint64_t fecha = 0;  // Unix seconds
  std::string titulo;
  std::string tipo;
  std::vector<ItemAccion> items;
  std::uint64_t bytes = 0;
  std::vector<std::string> fallidos;
  bool deshecha = false;
  bool se_puede_deshacer = false;
  std::string regla;  // always written, empty when none
  // Written only when set, so older files read as before:
  std::uint64_t revision = 0;  // raised by every change of a recorded entry; the higher one wins a merge
  bool en_curso = false;       // written before acting, completed after
  bool deshaciendo = false;    // an undo of it has begun
  std::uint32_t proceso = 0;   // the process doing either
  // What undoes and put-backs returned: the entry still tells what it was.
  std::uint64_t items_devueltos = 0;
  std::uint64_t bytes_devueltos = 0;
  // Settled after its process died with part of it neither done nor undone
  // (a move whose copy could not be proven): the user is told to go on.
  bool interrumpida = false;
  bool operator==(const Accion&) const = default;
};

// Takes out of the entry the items `vuelto` says are back, counting them
// as returned, and sums the bytes of those left.
template <class F>
void take_returned_items(Accion& a, F vuelto) {
  std::vector<ItemAccion> quedan;
  a.bytes = 0;
  for (auto& i : a.items) {
    if (vuelto(i)) {
      ++a.items_devueltos;
      a.bytes_devueltos += i.bytes;
      continue;
    }
    a.bytes += i.bytes;
    quedan.push_back(std::move(i));
  }
  a.items = std::move(quedan);
}

// Still being acted on or undone: the process that does it may have died.
inline bool is_unfinished(const Accion& a) { return a.en_curso || a.deshaciendo; }

// How a read of historial.json went.
enum class LecturaHistorial {
  leido,     // parsed (an empty array included)
  ausente,   // no file: an empty journal
  apartado,  // damaged: moved aside as historial.bak-<secs>
  atascado,  // unreadable, or damaged and could not be moved aside: do not overwrite
};

struct CargaHistorial {
  std::vector<Accion> acciones;
  LecturaHistorial estado = LecturaHistorial::ausente;
  std::string apartado_como;                    // the new name when moved aside
  win::CodigoError error = win::kErrorSuccess;  // why it was unreadable (atascado)
};

// Reads the journal file. Every key optional, unknown keys ignored, a known
// key given twice, a wrong type, a byte-order mark or trailing text make the
// file damaged. Never throws.
CargaHistorial load_action_history_ex(std::string_view ruta);
std::vector<Accion> load_action_history(std::string_view ruta);

// Parses journal text (the reader's core, for tests and benchmarks).
std::optional<std::vector<Accion>> parse_action_history(std::string_view texto, std::string* error = nullptr);

// Writes the list (pretty, two-space indent) through the atomic writer; on
// any failure the old file stays and the code is answered.
win::CodigoError save_action_history(std::string_view ruta, const std::vector<Accion>& acciones);
std::string format_action_history(const std::vector<Accion>& acciones);

// One more than the highest id, or 1.
std::uint64_t next_action_id(const std::vector<Accion>& acciones);

// The merge of the journal update, without any file or lock: `memoria` is
// the in-memory list, `archivo` what the file held, `nueva` the new entry
// (taken by value: the update hands them over instead of copying 50 MB).
struct Fusion {
  std::vector<Accion> lista;  // merged, sorted, ids unique
  Accion guardada;            // the new entry as inserted
  std::uint64_t maximo = 0;   // highest id after renumbering
};
Fusion merge_action_journal(std::vector<Accion> memoria, std::vector<Accion> archivo, Accion nueva);
// Without an entry of its own (`historial`): merge, sort and renumber only.
Fusion merge_action_journal(std::vector<Accion> memoria, std::vector<Accion> archivo, std::optional<Accion> nueva);
// A writer's own change of the merged list, made before the new entry goes
// in (the runner's undo switch-off after emptying the bin, undo's shrinking).
using CambioHistorial = std::function<void(std::vector<Accion>&)>;
Fusion merge_action_journal(std::vector<Accion> memoria, std::vector<Accion> archivo, std::optional<Accion> nueva,
                            const CambioHistorial& cambio);

// When historial.lock cannot be opened or locked: this many tries, this far
// apart; then the update keeps its result in memory and writes nothing.
inline constexpr int kIntentosCerrojo = 5;
inline constexpr unsigned kPausaCerrojoMs = 20;

// The journal's read-change-write (the windowed process goes through
// comandos::update_action_journal; the scheduled run calls it directly):
// `memoria` and `siguiente` stand for Estado's list and counter; the caller
// holds whatever in-memory lock guards them.
Accion update_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                std::atomic<std::uint64_t>& siguiente, Accion nueva);

// The same with the writer's own change of the merged list (`nueva` may be
// absent); answers the new entry as stored, when there is one.
std::optional<Accion> update_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                               std::atomic<std::uint64_t>& siguiente, std::optional<Accion> nueva,
                                               const CambioHistorial& cambio);

// The same update without a change of its own: the file's entries joined
// into `memoria`, which is written back (every call, changed or not).
void refresh_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                               std::atomic<std::uint64_t>& siguiente);

// The scheduled run's own entries, from outside any window: the file's list
// merged (duplicates folded), each new entry put in front with an id above
// the highest, sorted and written under historial.lock. Never written
// without the lock: it is tried again for `paciencia`, then the entries are
// traced and left out (what they moved stays in the Recycle Bin). True when written.
bool append_to_action_history(std::string_view carpeta_datos, std::vector<Accion> nuevas,
                              std::chrono::milliseconds paciencia = std::chrono::seconds(30));

// The update for a change that must reach the file before (or right after)
// the disk is touched: the same merge, answering why the file was not
// written (no lock, an unreadable journal, a failed write) instead of
// absorbing it. The merged list stays in `memoria` either way.
struct Anotacion {
  std::optional<Accion> guardada;  // the new entry as stored, when there is one
  win::CodigoError error = win::kErrorSuccess;
};
Anotacion record_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                   std::atomic<std::uint64_t>& siguiente, std::optional<Accion> nueva,
                                   const CambioHistorial& cambio = {});

// Intent before action: `intento` (its items planned) goes in as an
// unfinished entry of this process. Answers it as stored; when the file
// could not be written it is not kept in memory either, and the code says why.
win::Resultado<Accion> begin_action_entry_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                             std::atomic<std::uint64_t>& siguiente, Accion intento);

// One recorded entry (by id and date) changed and written: `cambio` gets the
// merged entry and answers false to remove it (an intent that came to
// nothing); its revision is raised. A missing entry is left missing.
// `ademas` is a further change of the whole list, made after it. Answers the
// entry as changed (none when removed or missing) and the write's code.
using CambioEntrada = std::function<bool(Accion&)>;
Anotacion change_action_entry_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                 std::atomic<std::uint64_t>& siguiente, std::uint64_t id, std::uint64_t fecha,
                                 const CambioEntrada& cambio, const CambioHistorial& ademas = {});

// A JSON string as the data files write it: only the quotation mark, the
// backslash and control characters escaped; bytes that are not UTF-8 become
// U+FFFD, so the file always reads back.
void append_json_text(std::string& out, std::string_view texto);

// The entry inside command results: same keys, compact.
nlohmann::ordered_json action_to_json(const Accion& accion);
std::string serialize_action(const Accion& accion);
// Adds the member "accion": the entry, or null when none was recorded.
void write_action_member(nlohmann::ordered_json& resultado, const std::optional<Accion>& accion);

}  // namespace lib
