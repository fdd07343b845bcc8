#pragma once
// VolumeTable: one drive's file table as the folder walks consume it, and
// collect_volume_results, which turns what was read for a drive (a whole
// table or a catch-up) into it.
//
// For the walks: children(n) gives the positions in `records` of the named
// entries whose parent is record n, ascending; the root folder is record 5.
// Entries are indexed only when their parent differs from their own number
// and their name passes is_plain_entry_name. A record with name_surrogate set
// is a junction, symbolic link or mount point: a folder walk skips it as it
// skips one it lists from disk. is_ntfs_metafile tells NTFS's own files
// ($MFT, $Bitmap, ... , records below 24) from user folders such as
// "$WINDOWS.~BT" that happen to begin with "$".
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mft/copia.h"
#include "mft/registros.h"

namespace mft {

inline constexpr std::uint64_t ROOT_RECORD = 5;

class VolumeTable {
 public:
  VolumeTable() = default;
  explicit VolumeTable(RecordList records);

  const RecordList& records() const { return records_; }
  std::span<const std::uint32_t> children(std::uint64_t parent) const;

 private:
  RecordList records_;
  // Children index: positions grouped by parent (ascending within a group),
  // with the parent of each group and where it starts.
  std::vector<std::uint32_t> posiciones_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> grupos_;
};

bool is_plain_entry_name(std::string_view name);
bool is_ntfs_metafile(const VolumeTableRecord& r);

// The analysis's note of catch-ups: the oldest copy read time and the sum of
// changes over the drives caught up. Lives in the progress record.
struct IncrementalNote {
  struct Valor {
    std::uint64_t desde = 0;
    std::uint64_t cambios = 0;
  };
  std::mutex lock;
  std::optional<Valor> valor;
  void add(std::uint64_t desde, std::uint64_t cambios);
  std::optional<Valor> get();
};

// Never fails: nothing means the drive has no table and is walked from disk.
std::shared_ptr<const VolumeTable> collect_volume_results(const std::optional<std::string>& base, char letter,
                                                          const std::optional<SavedCopyState>& saved,
                                                          HelperVolumeEntry entry, IncrementalNote* note);

}  // namespace mft
