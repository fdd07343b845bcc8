#pragma once
// File record decoding shared by every reading road: the update-sequence
// check, one record into a RecordDecoder, the entries of one file, and the
// completion of files spread over several records.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mft/registros.h"

namespace mft {

struct PartialRecord {
  bool has_data = false;
  std::uint64_t size = 0;
  std::uint64_t allocated = 0;
  std::vector<std::pair<std::uint64_t, std::string>> names;  // (parent, UTF-8 name)
  std::uint64_t modified = 0;
  std::uint64_t created = 0;
  std::uint64_t wof_allocated = 0;
  std::uint32_t attributes = 0;
  bool directory = false;
  bool attribute_list = false;
  bool dos_name_only = false;
  bool name_surrogate = false;  // reparse tag with bit 29 (junction, symbolic link)
};

struct ExtensionFragment {
  std::uint64_t base_record = 0;
  PartialRecord partial;
};

struct RecordDecoder {
  PartialRecord current;
  RecordList output;
  std::vector<ExtensionFragment> fragments;
  std::map<std::uint64_t, PartialRecord> pending;
};

// 100 ns since 1601 -> Unix seconds; 0 before 1970.
std::uint64_t filetime_to_unix(std::uint64_t ft);

bool check_record_fixup(std::uint8_t* record, std::size_t length);
void parse_file_record(RecordDecoder& d, std::uint64_t record_number, std::uint8_t* record, std::size_t length);
void emit_record_entries(std::uint64_t record_number, PartialRecord& p, RecordList& out);
void complete_pending_records(RecordDecoder& d);

}  // namespace mft
