#pragma once
// One volume brought up to date as cheaply as possible: from the USN change
// journal since the saved position (re-reading only the records it names),
// or else the whole table with a fresh position for next time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "mft/lectura.h"
#include "mft/registros.h"
#include "mft/tabla_volumen.h"
#include "win/volumen.h"

namespace mft {

struct WholeRead {
  Registros records;
  std::optional<JournalState> journal;  // absent when the journal could not be queried
};
struct CatchUp {
  std::vector<std::uint64_t> changed;  // ascending, then the re-read system records
  std::uint64_t journal_changed = 0;   // distinct records the journal named
  Registros records;                   // re-read entries
  JournalState journal;
};
using VolumeReadResult = std::variant<WholeRead, CatchUp>;

// (journal, done, total): the catch-up reports journal = true out of 1000,
// the whole read its own counts with journal = false.
using VolumeProgress = std::function<void(bool journal, std::uint64_t done, std::uint64_t total)>;

Leido<VolumeReadResult> read_volume_or_journal(char letter, const std::optional<JournalState>& saved,
                                               const std::atomic<bool>& cancel, const VolumeProgress& progress);

// The catch-up alone on an open volume handle: the error is what made it
// give up (a Format or Io error), or Cancelled.
Leido<CatchUp> catch_up_from_journal(win::Dispositivo& volume, const JournalState& saved,
                                     const std::atomic<bool>& cancel, const VolumeProgress& progress);

// The position a whole read leaves for next time: 2 MiB before NextUsn,
// so that records changed while the table was read are caught up later.
std::int64_t fresh_next_usn(std::int64_t first_usn, std::int64_t next_usn);

// The drive's entry as the pipe or the in-process phase gathers it.
HelperVolumeEntry entry_from_read(VolumeReadResult r);

inline constexpr std::size_t MAX_CHANGED_RECORDS = 300'000;
inline constexpr std::uint64_t MAX_JOURNAL_RECORDS = 20'000'000;
inline constexpr std::size_t MAX_ENTRIES_PER_FILE = 1'024;

}  // namespace mft
