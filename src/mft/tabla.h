#pragma once
// VolumeTable: one drive's file table as the folder walks consume it, and
// collect_volume_results, which turns what was read for a drive (a whole
// table or a catch-up) into it.
//
// For the walks: children(n) gives the named entries whose parent is record
// n, in the order of `records`; the root folder is record 5.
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
#include "mft/texto.h"

namespace mft {

inline constexpr std::uint64_t ROOT_RECORD = 5;

class CopiaEnVista;

class VolumeTable {
 public:
  VolumeTable() = default;
  explicit VolumeTable(RecordList records);
  // A caught-up table read in place from its copy (mft/copia_vista.h).
  explicit VolumeTable(std::shared_ptr<const CopiaEnVista> copia);
  VolumeTable(const VolumeTable&) = delete;
  VolumeTable& operator=(const VolumeTable&) = delete;

  std::size_t size() const;
  // The indexed entries whose parent is `parent`, in index order, appended to `out`.
  void children(std::uint64_t parent, std::vector<VolumeTableRecord>& out) const;
  // Every record; a table read in place decodes them all at the first call.
  const RecordList& records() const;
  const CopiaEnVista* in_place() const { return copia_.get(); }

 private:
  std::span<const std::uint32_t> posiciones(std::uint64_t parent) const;
  RecordList records_;
  // Children index: positions grouped by parent (ascending within a group),
  // with the parent of each group and where it starts.
  std::vector<std::uint32_t> posiciones_;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> grupos_;
  std::shared_ptr<const CopiaEnVista> copia_;
  mutable std::once_flag decodificada_;
  mutable RecordList decodificados_;  // a table read in place, all of it
};

// is_plain_entry_name: mft/texto.h.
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
