#pragma once
// The unit of data of the table reader (one entry per (parent, name) of a file
// record), the journal position, and their byte forms: the records block
// carried by the helper pipe's frames and stored in the per-volume copy.
#include <cstddef>
#include <compare>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

struct RecordHead;

// The records of a table in list order, kept compact: a 44-byte slot per
// record (numbers in 32 bits, as no volume we read has more) and the names
// in 64 KiB blocks, so a table of a million records grows without copying
// what it already holds. Numbers and times that do not fit 32 bits go in a side list.
// Reading an element gives a VolumeTableRecord (a copy); the accessors give
// one field without building it.
class RecordList {
 public:
  RecordList() = default;
  RecordList(const std::vector<VolumeTableRecord>& v);  // NOLINT: a list is its records
  RecordList(std::initializer_list<VolumeTableRecord> v) : RecordList(std::vector<VolumeTableRecord>(v)) {}
  RecordList(const RecordList& o) { *this = o; }
  RecordList& operator=(const RecordList& o);
  // A list moved from is left empty and usable.
  RecordList(RecordList&& o) noexcept { *this = std::move(o); }
  RecordList& operator=(RecordList&& o) noexcept;

  std::size_t size() const { return slots_.size(); }
  bool empty() const { return slots_.empty(); }
  void reserve(std::size_t n) { slots_.reserve(n); }
  std::size_t capacity() const { return slots_.capacity(); }
  void clear();
  // Drops the records from `n` on (their names' bytes stay until clear()).
  void truncate(std::size_t n);
  void push_back(const VolumeTableRecord& r);
  // The record of `body` at `at` that peek_record_at accepted, decoded
  // straight into the list: what decode_peeked_record and push_back give.
  void push_back_form(std::string_view body, std::size_t at, const RecordHead& h);
  // `o`'s records after these ones.
  void append(const RecordList& o);

  VolumeTableRecord operator[](std::size_t i) const;
  VolumeTableRecord front() const { return (*this)[0]; }
  VolumeTableRecord back() const { return (*this)[size() - 1]; }
  // The record at `i` without its name.
  VolumeTableRecord fixed(std::size_t i) const;
  std::uint64_t record_number(std::size_t i) const {
    return slots_[i].bloque_y_flags & 8u ? ancho(i).record_number : slots_[i].record_number;
  }
  std::uint64_t parent_number(std::size_t i) const {
    return slots_[i].bloque_y_flags & 8u ? ancho(i).parent_number : slots_[i].parent_number;
  }
  std::string_view name(std::size_t i) const {
    const Slot& s = slots_[i];
    if (s.name_bytes == 0) return {};
    return {bloques_[s.bloque_y_flags >> 8].get() + s.name_at, s.name_bytes};
  }
  bool directory(std::size_t i) const { return slots_[i].bloque_y_flags & 1; }

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = VolumeTableRecord;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = VolumeTableRecord;
    const_iterator() = default;
    const_iterator(const RecordList* l, std::size_t i) : l_(l), i_(i) {}
    VolumeTableRecord operator*() const { return (*l_)[i_]; }
    VolumeTableRecord operator[](std::ptrdiff_t n) const { return (*l_)[i_ + std::size_t(n)]; }
    // The record read, held for the arrow.
    struct Flecha {
      VolumeTableRecord r;
      const VolumeTableRecord* operator->() const { return &r; }
    };
    Flecha operator->() const { return {(*l_)[i_]}; }
    const_iterator& operator++() {
      ++i_;
      return *this;
    }
    const_iterator operator++(int) {
      auto c = *this;
      ++i_;
      return c;
    }
    const_iterator& operator--() {
      --i_;
      return *this;
    }
    const_iterator& operator+=(std::ptrdiff_t n) {
      i_ += std::size_t(n);
      return *this;
    }
    const_iterator& operator-=(std::ptrdiff_t n) {
      i_ -= std::size_t(n);
      return *this;
    }
    const_iterator operator+(std::ptrdiff_t n) const { return {l_, i_ + std::size_t(n)}; }
    const_iterator operator-(std::ptrdiff_t n) const { return {l_, i_ - std::size_t(n)}; }
    std::ptrdiff_t operator-(const const_iterator& o) const { return std::ptrdiff_t(i_) - std::ptrdiff_t(o.i_); }
    bool operator==(const const_iterator& o) const { return i_ == o.i_; }
    auto operator<=>(const const_iterator& o) const { return i_ <=> o.i_; }

   private:
    const RecordList* l_ = nullptr;
    std::size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, slots_.size()}; }

  std::vector<VolumeTableRecord> to_vector() const;
  operator std::vector<VolumeTableRecord>() const { return to_vector(); }  // NOLINT: a list is its records
  bool operator==(const RecordList& o) const;

 private:
  static constexpr std::size_t BLOQUE = 65536;
#pragma pack(push, 4)
  struct Slot {
    std::uint32_t record_number;
    std::uint32_t parent_number;
    std::uint64_t size;
    std::uint64_t allocated;
    std::uint32_t modified;  // these four: low 32 bits; all 64 in `anchos_` when flag 8 is set
    std::uint32_t created;
    std::uint32_t attributes;
    // The name's block, shifted by 8; below it directory 1, extra link 2,
    // name surrogate 4, wide times 8.
    std::uint32_t bloque_y_flags;
    std::uint16_t name_at;
    std::uint16_t name_bytes;
  };
#pragma pack(pop)
  struct Ancho {
    std::size_t index;
    std::uint64_t record_number, parent_number, modified, created;
  };
  const Ancho& ancho(std::size_t i) const;
  void poner_nombre(Slot& s, std::string_view n);
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<char[]>> bloques_;
  std::size_t usado_ = BLOQUE;  // bytes used in the last block
  std::vector<Ancho> anchos_;   // ascending index
};

struct JournalState {
  std::uint64_t volume_serial = 0;
  std::uint64_t journal_id = 0;
  std::int64_t next_usn = 0;  // never negative
  bool operator==(const JournalState&) const = default;
};

// The records block: a 64-bit count, then each record in list order.
std::string write_records_frame(const RecordList& records);
// nullopt when the payload is rejected (nothing decoded is kept).
std::optional<std::vector<VolumeTableRecord>> decode_records_frame(std::string_view payload);

// One record in its 55-byte form plus name (a name is cut at 65,535 bytes).
void append_record_bytes(std::string& out, const VolumeTableRecord& r);
// The same for the record at `i` of a list.
void append_record_bytes(std::string& out, const RecordList& records, std::size_t i);
// The byte length of write_records_frame(records), without building it.
std::uint64_t records_block_size(const RecordList& records);

// A records block of known length decoded piece by piece as its bytes
// arrive: finish() gives what decode_records_frame gives for the whole block.
// Room for the records grows with the bytes seen, never with the count alone.
class RecordsBlockReader {
 public:
  explicit RecordsBlockReader(std::uint64_t block_bytes) : total_(block_bytes) {}
  void feed(std::string_view bytes);
  std::optional<RecordList> finish();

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
  RecordList out_;
  VolumeTableRecord uno_;  // the record being decoded, its name's room kept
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
  std::optional<RecordList> records;
  std::optional<ChangedRecords> changed;
};

}  // namespace mft
