#pragma once
// Text conversions of the table reader: names come from disk as UTF-16 and
// from frames and copies as UTF-8 that may be damaged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mft {

// UTF-16LE code units (as stored by NTFS) to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16le_to_utf8(const std::uint8_t* datos, std::size_t unidades);

// UTF-8 with every invalid sequence (its maximal valid prefix) replaced by U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Little-endian reads and writes on byte buffers; callers check bounds first.
inline std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint64_t le64(const std::uint8_t* p) { return std::uint64_t(le32(p)) | std::uint64_t(le32(p + 4)) << 32; }
inline void put_le(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(char(v >> (8 * i)));
}

// A safe path component (what the children index takes): false when the
// name is empty, ".", "..", or holds "/", ":", "\\", a character below 32 or
// one from 127 to 159.
bool is_plain_entry_name(std::string_view name);

}  // namespace mft
