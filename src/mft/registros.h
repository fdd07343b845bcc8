#pragma once
// The unit of data of the table reader (one entry per (parent, name) of a file
// record), the journal position, and their byte forms: the records block
// carried by the helper pipe's frames and stored in the per-volume copy.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mft {

// Record numbers above this are impossible on any volume we read; a payload
// that names one is damaged.
inline constexpr std::uint64_t MAX_RECORD_NUMBER = 200'000'000;
inline constexpr std::size_t RECORD_FIXED_BYTES = 55;

struct VolumeTableRecord {
  std::uint64_t record_number = 0;
  std::uint64_t parent_number = 0;
  std::string name;             // UTF-8
  std::uint64_t size = 0;       // unnamed data stream; 0 for a directory
  std::uint64_t allocated = 0;  // that stream plus WofCompressedData; 0 for a directory
  std::uint64_t modified = 0;   // Unix seconds
  std::uint64_t created = 0;
  std::uint32_t attributes = 0;  // Windows bits; a directory always has 0x10 (packed with the flags)
  bool directory = false;
  bool extra_link = false;  // a further (parent, name) of the same file record
  // A junction, symbolic link or mount point (reparse tag with the
  // name-surrogate bit). Flags bit 2: older readers ignore it.
  bool name_surrogate = false;

  bool operator==(const VolumeTableRecord&) const = default;
};

struct JournalState {
  std::uint64_t volume_serial = 0;
  std::uint64_t journal_id = 0;
  std::int64_t next_usn = 0;  // never negative
  bool operator==(const JournalState&) const = default;
};

// The records block: a 64-bit count, then each record in list order.
std::string write_records_frame(const std::vector<VolumeTableRecord>& records);
// nullopt when the payload is rejected (nothing decoded is kept).
std::optional<std::vector<VolumeTableRecord>> decode_records_frame(std::string_view payload);

// One record in its 55-byte form plus name (a name is cut at 65,535 bytes).
void append_record_bytes(std::string& out, const VolumeTableRecord& r);
// The byte length of write_records_frame(records), without building it.
std::uint64_t records_block_size(const std::vector<VolumeTableRecord>& records);

// A records block of known length decoded piece by piece as its bytes
// arrive: finish() gives what decode_records_frame gives for the whole block.
// Room for the records grows with the bytes seen, never with the count alone.
class RecordsBlockReader {
 public:
  explicit RecordsBlockReader(std::uint64_t block_bytes) : total_(block_bytes) {}
  void feed(std::string_view bytes);
  std::optional<std::vector<VolumeTableRecord>> finish();

 private:
  void decodificar();
  std::uint64_t total_;
  std::uint64_t vistos_ = 0;
  std::string resto_;  // bytes of a record not yet whole
  std::size_t pos_ = 0;
  bool con_cuenta_ = false;
  bool rechazado_ = false;
  std::uint64_t faltan_ = 0;
  std::uint64_t tope_ = 0;
  std::vector<VolumeTableRecord> out_;
};
// The fixed fields a reader looks at before it decodes a record.
struct RecordHead {
  std::uint64_t record_number = 0;
  std::uint64_t parent_number = 0;
  std::uint8_t flags = 0;
  std::size_t name_bytes = 0;
};
// The record at `at` of `body`: its head, and its whole byte length; 0 when
// it runs past the body or names a number above MAX_RECORD_NUMBER.
std::size_t peek_record_at(std::string_view body, std::size_t at, RecordHead& h);
// The rest of a record peek_record_at accepted.
void decode_peeked_record(std::string_view body, std::size_t at, const RecordHead& h, VolumeTableRecord& v);
// Decodes `count` records from `body` starting at `pos`; on success `pos` is
// just past the last one. Fails on a record outside the body or a number
// above MAX_RECORD_NUMBER.
bool decode_records_at(std::string_view body, std::size_t& pos, std::uint64_t count,
                       std::vector<VolumeTableRecord>& out);

// The validated content of a changed-records frame.
struct ChangedRecords {
  std::vector<std::uint64_t> record_numbers;  // in order received, no duplicates
  std::uint64_t journal_changed = 0;
  std::vector<VolumeTableRecord> records;
};

// What is gathered for one drive, in process or from the helper pipe.
struct HelperVolumeEntry {
  std::optional<JournalState> journal;
  std::optional<std::vector<VolumeTableRecord>> records;
  std::optional<ChangedRecords> changed;
};

}  // namespace mft
