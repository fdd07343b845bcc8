#pragma once
// The per-volume table copy: diario\X.bin (magic, journal position, read
// time, records in pages with their digests, mft/copia_paginas.h; the older
// form, records then one BLAKE3 digest of all before it, still reads back) and diario\X.completa (Unix
// seconds of the last whole-table read). Paths are Windows paths.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "mft/registros.h"
#include "win/vista.h"

namespace mft {

class VolumeTable;
struct KeptCopyBytes;

struct SavedCopyState {
  JournalState journal;
  std::uint64_t read_time = 0;
  bool operator==(const SavedCopyState&) const = default;
};

inline constexpr std::string_view COPY_MAGIC{"QVUSN\x01\x0D\x0A", 8};
inline constexpr std::uint64_t MARKER_MAX_AGE = 604'800;  // seven days
inline constexpr std::uint64_t MARKER_MAX_AHEAD = 3'600;

std::string journal_marker_path(std::string_view base, char letter);
std::string journal_table_path(std::string_view base, char letter);

// The saved position to catch up from, or nothing (the drive is read whole):
// nothing also for a copy whose paged header fails its checks or that is in
// the older form.
std::optional<SavedCopyState> load_journal_state(const std::optional<std::string>& base, bool completo, char letter);
// Writes the copy through a temporary sibling; a failure is only traced and
// leaves an older copy as it was.
// With `kept`, the copy those bytes came from is patched where the changed
// numbers lie, when it has room; otherwise a whole copy is written.
void save_journal_table(const std::string& path, const VolumeTable& table, const JournalState& journal,
                        std::uint64_t read_time, std::shared_ptr<const KeptCopyBytes> kept = nullptr);

struct CopiaLeida {
  SavedCopyState state;
  RecordList records;
};
// The whole copy, checked; nothing when it is unusable.
std::optional<CopiaLeida> read_journal_table(std::string_view base, char letter);
// The same checks on bytes already in memory.
std::optional<CopiaLeida> decode_journal_table(std::string_view bytes);

// A paged copy read back for a merge, and the record numbers the catch-up
// changed, so that the next copy patches only the pages those numbers touch
// (the table's first `records` records being the copy's others, as read).
struct KeptCopyBytes {
  win::VistaArchivo vista;             // the old copy's file, viewed
  std::vector<std::uint64_t> changed;  // ascending, unique
  std::size_t records = 0;
};

// A copy read back for a catch-up's merge (paged copies only): the checks of read_journal_table,
// but the records whose numbers are in `changed` are left out as they are
// met instead of being decoded, and `room` more records fit in the list
// before it grows. `dropped_links` gives the left-out records that were
// links (name surrogates), ascending.
struct CopiaSinCambios {
  SavedCopyState state;
  RecordList records;
  std::vector<std::uint64_t> dropped_links;
  std::shared_ptr<const KeptCopyBytes> kept;
};
std::optional<CopiaSinCambios> read_journal_table_without(std::string_view base, char letter,
                                                          const std::vector<std::uint64_t>& changed, std::size_t room);

// Background copy saves: registered when started, joined before the next
// table phase and at the end of the scheduled run.
void start_cache_save(std::string path, std::shared_ptr<const VolumeTable> table, JournalState journal,
                      std::uint64_t read_time, std::shared_ptr<const KeptCopyBytes> kept = nullptr);
void wait_cache_savers();

}  // namespace mft
