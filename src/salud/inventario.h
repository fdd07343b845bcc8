#pragma once
// The disk inventory: the script that gathers Windows' storage data, the
// completion from each drive, the cache the windowed process keeps, and the
// body of the disk list command.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "salud/disco_fisico.h"

namespace salud {

// The inventory script, byte for byte (1,985 bytes).
extern const std::string_view kInventoryScript;
inline constexpr std::uint64_t kInventoryScriptLimitSeconds = 60;

// Builds the list, ascending numero; never fails (an unusable answer is an
// empty list). Blocks for up to the script's limit and then the drive queries.
std::vector<PhysicalDisk> query_disk_inventory();
// The drive queries merged into parsed records (each drive opened once,
// without read or write access).
void complete_from_drives(std::vector<PhysicalDisk>& discos);

// Not built yet, or a list (possibly empty). Its lock is held only while a
// list is copied in or out, never while one is built.
// A build takes a ticket before it starts: a list whose build started before
// the stored one's is older and is dropped (the start-up fill finishing after
// a refresh asked meanwhile must not replace the newer list).
class DiskInventoryCache {
 public:
  std::optional<std::vector<PhysicalDisk>> copy() const;
  std::uint64_t begin_build();
  void store(std::vector<PhysicalDisk> lista, std::uint64_t ticket);
  void store(std::vector<PhysicalDisk> lista) { store(std::move(lista), begin_build()); }

 private:
  mutable std::mutex m_;
  std::optional<std::vector<PhysicalDisk>> lista_;
  std::uint64_t siguiente_ = 1, guardado_ = 0;
};

// The cached list, built and stored first when nothing is cached.
std::vector<PhysicalDisk> cached_physical_disks(DiskInventoryCache& cache);
// The start-up fill: builds and replaces whatever is cached.
void refresh_disk_inventory_cache(DiskInventoryCache& cache);

// `discos_fisicos`: the cached list, or a fresh one when `refrescar` is true
// or nothing is cached yet (then stored); the JSON array of the disks.
nlohmann::ordered_json discos_fisicos(DiskInventoryCache& cache, std::optional<bool> refrescar);

}  // namespace salud
