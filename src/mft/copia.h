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
// A table read in place from its copy patches that copy where the changed
// numbers lie; any other is written whole.
void save_journal_table(const std::string& path, const VolumeTable& table, const JournalState& journal,
                        std::uint64_t read_time);

struct CopiaLeida {
  SavedCopyState state;
  RecordList records;
};
// The whole copy, checked; nothing when it is unusable.
std::optional<CopiaLeida> read_journal_table(std::string_view base, char letter);
// The same checks on bytes already in memory.
std::optional<CopiaLeida> decode_journal_table(std::string_view bytes);

// Background copy saves: registered when started, joined before the next
// table phase and at the end of the scheduled run.
void start_cache_save(std::string path, std::shared_ptr<const VolumeTable> table, JournalState journal,
                      std::uint64_t read_time);
void wait_cache_savers();

}  // namespace mft
