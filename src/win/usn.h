#pragma once
// The NTFS change journal in the shape of FSCTL_QUERY_USN_JOURNAL and
// FSCTL_READ_USN_JOURNAL on a volume handle. Linux keeps no such journal, so
// a volume's journal is a file beside its image ("<volumen>.usn"): a 64-byte
// header holding USN_JOURNAL_DATA_V0's values, then real USN_RECORD_V2 bytes
// in ascending USN order. The record's USN is its own field, not its place in
// the file, so a file may model any journal range.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "win/resultado.h"

namespace win {

inline constexpr DWORD kFsctlQueryUsnJournal = 0x000900F4;
inline constexpr DWORD kFsctlReadUsnJournal = 0x000900BB;

inline constexpr std::uint32_t kUsnReasonDataOverwrite = 0x00000001;
inline constexpr std::uint32_t kUsnReasonDataExtend = 0x00000002;
inline constexpr std::uint32_t kUsnReasonFileCreate = 0x00000100;
inline constexpr std::uint32_t kUsnReasonFileDelete = 0x00000200;
inline constexpr std::uint32_t kUsnReasonRenameOldName = 0x00001000;
inline constexpr std::uint32_t kUsnReasonRenameNewName = 0x00002000;
inline constexpr std::uint32_t kUsnReasonBasicInfoChange = 0x00008000;
inline constexpr std::uint32_t kUsnReasonClose = 0x80000000;

inline constexpr std::size_t kUsnJournalDataV0Bytes = 56;
inline constexpr std::size_t kReadUsnJournalDataV0Bytes = 40;
inline constexpr std::size_t kUsnRecordV2Fixed = 60;

struct UsnJournalData {
  std::uint64_t journal_id = 0;
  std::int64_t first_usn = 0;
  std::int64_t next_usn = 0;
  std::int64_t lowest_valid_usn = 0;
  std::int64_t max_usn = INT64_MAX;
  std::uint64_t maximum_size = 32ull << 20;
  std::uint64_t allocation_delta = 8ull << 20;
};

struct UsnRecord {
  std::uint64_t file_reference = 0;
  std::uint64_t parent_reference = 0;
  std::int64_t usn = 0;
  std::int64_t timestamp = 0;  // FILETIME
  std::uint32_t reason = 0;
  std::uint32_t attributes = 0;
  std::string name;  // UTF-8; written as UTF-16LE
};

// One USN_RECORD_V2, its length rounded up to 8 bytes.
std::string encode_usn_record_v2(const UsnRecord& r);
// USN_JOURNAL_DATA_V0 (56 bytes).
std::string encode_usn_journal_data(const UsnJournalData& d);

// The journal file: header then records (already encoded, USN ascending).
inline constexpr std::string_view kUsnFileMagic{"QVJRNL\x01\x00", 8};
inline constexpr std::size_t kUsnFileHeader = 64;
std::string encode_usn_file_header(const UsnJournalData& d);
std::optional<UsnJournalData> decode_usn_file_header(std::string_view bytes);

// The journal file of a volume image.
std::string usn_journal_path(std::string_view volumen);

// A loaded journal file, as the volume device answers from it.
class DiarioUsn {
 public:
  // ERROR_JOURNAL_NOT_ACTIVE when the file is missing or malformed.
  static Resultado<DiarioUsn> load(const std::string& ruta);
  const UsnJournalData& data() const { return datos_; }
  // FSCTL_READ_USN_JOURNAL with a READ_USN_JOURNAL_DATA_V0 input: the next
  // USN, then every whole record from StartUsn on that fits.
  CodigoError read(const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam_salida,
                   DWORD& devueltos) const;

 private:
  UsnJournalData datos_;
  std::string bytes_;
  std::vector<std::pair<std::int64_t, std::size_t>> registros_;  // (usn, offset)
};

}  // namespace win
