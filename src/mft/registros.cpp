#include "mft/registros.h"

#include <algorithm>

#include "mft/texto.h"

namespace mft {

void append_record_bytes(std::string& out, const VolumeTableRecord& r) {
  // The fixed part laid out in place, then appended at once.
  std::uint8_t f[RECORD_FIXED_BYTES];
  auto poner = [&](std::size_t en, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) f[en + i] = std::uint8_t(v >> (8 * i));
  };
  const std::size_t largo = std::min<std::size_t>(r.name.size(), 65535);
  poner(0, r.record_number, 8);
  poner(8, r.parent_number, 8);
  f[16] = std::uint8_t((r.directory ? 1u : 0u) | (r.extra_link ? 2u : 0u) | (r.name_surrogate ? 4u : 0u));
  poner(17, r.size, 8);
  poner(25, r.allocated, 8);
  poner(33, r.attributes, 4);
  poner(37, r.modified, 8);
  poner(45, r.created, 8);
  poner(53, largo, 2);
  out.append(reinterpret_cast<const char*>(f), sizeof f);
  out.append(r.name, 0, largo);
}

std::string write_records_frame(const std::vector<VolumeTableRecord>& records) {
  std::string out;
  out.reserve(8 + records.size() * 80);
  put_le(out, records.size(), 8);
  for (const auto& r : records) append_record_bytes(out, r);
  return out;
}

std::size_t peek_record_at(std::string_view body, std::size_t at, RecordHead& h) {
  if (at > body.size() || body.size() - at < RECORD_FIXED_BYTES) return 0;
  const auto* r = reinterpret_cast<const std::uint8_t*>(body.data()) + at;
  h.name_bytes = le16(r + 53);
  if (body.size() - at - RECORD_FIXED_BYTES < h.name_bytes) return 0;
  h.record_number = le64(r);
  h.parent_number = le64(r + 8);
  h.flags = r[16];
  if (h.record_number > MAX_RECORD_NUMBER || h.parent_number > MAX_RECORD_NUMBER) return 0;
  return RECORD_FIXED_BYTES + h.name_bytes;
}

void decode_peeked_record(std::string_view body, std::size_t at, const RecordHead& h, VolumeTableRecord& v) {
  const auto* r = reinterpret_cast<const std::uint8_t*>(body.data()) + at;
  v.record_number = h.record_number;
  v.parent_number = h.parent_number;
  v.directory = h.flags & 1;
  v.extra_link = h.flags & 2;
  v.name_surrogate = h.flags & 4;
  v.size = le64(r + 17);
  v.allocated = le64(r + 25);
  v.attributes = le32(r + 33);
  v.modified = le64(r + 37);
  v.created = le64(r + 45);
  v.name = sanitize_utf8(body.substr(at + RECORD_FIXED_BYTES, h.name_bytes));
}

bool decode_records_at(std::string_view body, std::size_t& pos, std::uint64_t count,
                       std::vector<VolumeTableRecord>& out) {
  std::size_t at = pos;
  for (std::uint64_t i = 0; i < count; ++i) {
    RecordHead h;
    const std::size_t largo = peek_record_at(body, at, h);
    if (largo == 0) return false;
    decode_peeked_record(body, at, h, out.emplace_back());
    at += largo;
  }
  pos = at;
  return true;
}

std::uint64_t records_block_size(const std::vector<VolumeTableRecord>& records) {
  std::uint64_t n = 8;
  for (const auto& r : records) n += RECORD_FIXED_BYTES + std::min<std::size_t>(r.name.size(), 65535);
  return n;
}

void RecordsBlockReader::feed(std::string_view bytes) {
  vistos_ += bytes.size();
  if (rechazado_ || (con_cuenta_ && faltan_ == 0)) return;  // bytes after the last record are ignored
  if (pos_ > 0 && pos_ == resto_.size()) {
    resto_.clear();
    pos_ = 0;
  } else if (pos_ > (1u << 20)) {
    resto_.erase(0, pos_);
    pos_ = 0;
  }
  resto_.append(bytes);
  decodificar();
}

void RecordsBlockReader::decodificar() {
  if (!con_cuenta_) {
    if (resto_.size() < 8) return;
    faltan_ = le64(reinterpret_cast<const std::uint8_t*>(resto_.data()));
    // The count is taken on trust only as far as the block could hold it.
    tope_ = std::min<std::uint64_t>({faltan_, total_ / 33, 20'000'000});
    con_cuenta_ = true;
    pos_ = 8;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(resto_.data());
  while (faltan_ > 0) {
    if (resto_.size() - pos_ < RECORD_FIXED_BYTES) break;
    if (resto_.size() - pos_ - RECORD_FIXED_BYTES < le16(p + pos_ + 53)) break;
    if (out_.size() == out_.capacity()) {
      // Room for what the bytes seen so far could hold (records are at least
      // 55 bytes), up to the trusted count.
      out_.reserve(std::max<std::size_t>(out_.size() + 1, std::min<std::uint64_t>(tope_, vistos_ / 20)));
    }
    if (!decode_records_at(resto_, pos_, 1, out_)) {
      rechazado_ = true;
      out_ = {};
      resto_ = {};
      pos_ = 0;
      return;
    }
    --faltan_;
  }
}

std::optional<std::vector<VolumeTableRecord>> RecordsBlockReader::finish() {
  // A block shorter than it said, or one whose records run past its end.
  if (rechazado_ || !con_cuenta_ || faltan_ > 0 || vistos_ != total_) return std::nullopt;
  return std::move(out_);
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
