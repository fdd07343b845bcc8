#include "mft/registros.h"

#include <algorithm>

#include "mft/texto.h"

namespace mft {

void append_record_bytes(std::string& out, const VolumeTableRecord& r) {
  put_le(out, r.record_number, 8);
  put_le(out, r.parent_number, 8);
  put_le(out, (r.directory ? 1u : 0u) | (r.extra_link ? 2u : 0u) | (r.name_surrogate ? 4u : 0u), 1);
  put_le(out, r.size, 8);
  put_le(out, r.allocated, 8);
  put_le(out, r.attributes, 4);
  put_le(out, r.modified, 8);
  put_le(out, r.created, 8);
  std::size_t largo = std::min<std::size_t>(r.name.size(), 65535);
  put_le(out, largo, 2);
  out.append(r.name, 0, largo);
}

std::string write_records_frame(const std::vector<VolumeTableRecord>& records) {
  std::string out;
  out.reserve(8 + records.size() * 80);
  put_le(out, records.size(), 8);
  for (const auto& r : records) append_record_bytes(out, r);
  return out;
}

bool decode_records_at(std::string_view body, std::size_t& pos, std::uint64_t count,
                       std::vector<VolumeTableRecord>& out) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
  std::size_t at = pos;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at > body.size() || body.size() - at < RECORD_FIXED_BYTES) return false;
    const std::uint8_t* r = p + at;
    std::size_t largo = le16(r + 53);
    if (body.size() - at - RECORD_FIXED_BYTES < largo) return false;
    VolumeTableRecord v;
    v.record_number = le64(r);
    v.parent_number = le64(r + 8);
    if (v.record_number > MAX_RECORD_NUMBER || v.parent_number > MAX_RECORD_NUMBER) return false;
    v.directory = r[16] & 1;
    v.extra_link = r[16] & 2;
    v.name_surrogate = r[16] & 4;
    v.size = le64(r + 17);
    v.allocated = le64(r + 25);
    v.attributes = le32(r + 33);
    v.modified = le64(r + 37);
    v.created = le64(r + 45);
    v.name = sanitize_utf8(body.substr(at + RECORD_FIXED_BYTES, largo));
    out.push_back(std::move(v));
    at += RECORD_FIXED_BYTES + largo;
  }
  pos = at;
  return true;
}

std::optional<std::vector<VolumeTableRecord>> decode_records_frame(std::string_view payload) {
  if (payload.size() < 8) return std::nullopt;
  std::uint64_t count = le64(reinterpret_cast<const std::uint8_t*>(payload.data()));
  std::vector<VolumeTableRecord> out;
  // The count is taken on trust only as far as the payload could hold it.
  out.reserve(std::min<std::uint64_t>({count, payload.size() / 33, 20'000'000}));
  std::size_t pos = 8;
  if (!decode_records_at(payload, pos, count, out)) return std::nullopt;
  return out;
}

}  // namespace mft
