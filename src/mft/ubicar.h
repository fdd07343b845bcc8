#pragma once
// Locating the file table: the boot sector's geometry, record 0 of the
// $MFT, its attribute list when the table is very fragmented, and the data
// runs; plus the small reads of a run-mapped stream and of one file record.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mft/lectura.h"

namespace mft {

struct DataRun {
  bool on_disk = true;
  std::int64_t first_cluster = 0;  // meaningless for a sparse run
  std::uint64_t length = 0;        // clusters
  bool operator==(const DataRun&) const = default;
};

struct MftLayout {
  std::uint64_t cluster_size = 0;
  std::uint64_t record_size = 0;
  std::vector<DataRun> runs;
  std::uint64_t valid_length = 0;
};

// The geometry the boot sector gives, or the format text of the first bad field.
struct Geometria {
  std::uint64_t cluster_size = 0, record_size = 0, mft_cluster = 0;
};
Leido<Geometria> parse_boot_sector(const std::uint8_t* sector);

// A run list, or the failure text ("data runs: ...").
std::variant<std::vector<DataRun>, std::string> decode_data_runs(std::string_view bytes);

Leido<MftLayout> locate_mft(VolumeReader& reader);
Leido<std::string> read_volume_range(VolumeReader& reader, const std::vector<DataRun>& runs, std::uint64_t cluster_size,
                                     std::uint64_t offset, std::uint64_t count);
Leido<std::string> read_table_record(VolumeReader& reader, std::uint64_t cluster_size, std::uint64_t record_size,
                                     const std::vector<DataRun>& runs, std::uint64_t record_number);

inline constexpr const char* TEXTO_DESBORDE = "desborde al calcular una posición";

}  // namespace mft
