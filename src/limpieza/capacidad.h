#pragma once
// Whether a drive's Recycle Bin will really keep what is sent to it: the
// volume root that holds a path and the facts about that volume's bin, with
// two process-wide caches (facts for 30 seconds, mount points for 5).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace limpieza {

// The default stands for a drive without a Recycle Bin.
struct RecycleBinInfo {
  bool has_max_capacity = false;
  std::uint64_t max_capacity = 0;  // bytes; only with has_max_capacity
  std::uint64_t volume_total = 0;  // 0 when it cannot be read
  bool fixed = false;              // the only kind of drive with a bin
  bool off = false;                // Windows deletes at once
  bool operator==(const RecycleBinInfo&) const = default;
};

// Never fails; anything it cannot learn stays at the default.
RecycleBinInfo recycle_bin_capacity(std::string_view ruta);

// Why an item of `bytes` may not go to that bin (no bin, turned off, bigger
// than it holds: Windows would delete it for good), in the user's language;
// none when it may.
std::optional<std::string> recycle_bin_refusal(const RecycleBinInfo& bin, std::uint64_t bytes);

// The root of the volume holding the path ("C:\" or a folder mount point such
// as "D:\Datos\Disco2\"), or none.
std::optional<std::string> volume_mount_points(std::string_view ruta);

// Drops both caches: the next answer is measured again.
void forget_recycle_bin_capacities();

}  // namespace limpieza
