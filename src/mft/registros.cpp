#include "mft/registros.h"

#include <algorithm>

#include "mft/texto.h"

namespace mft {

namespace {

// The fixed part laid out in place, then appended at once, then the name.
void poner_registro(std::string& out, const VolumeTableRecord& r, std::string_view nombre) {
  std::uint8_t f[RECORD_FIXED_BYTES];
  auto poner = [&](std::size_t en, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) f[en + i] = std::uint8_t(v >> (8 * i));
  };
  const std::size_t largo = std::min<std::size_t>(nombre.size(), 65535);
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
  out.append(nombre.substr(0, largo));
}

}  // namespace

void append_record_bytes(std::string& out, const VolumeTableRecord& r) { poner_registro(out, r, r.name); }

void append_record_bytes(std::string& out, const RecordList& records, std::size_t i) {
  poner_registro(out, records.fixed(i), records.name(i));
}

std::string write_records_frame(const RecordList& records) {
  std::string out;
  out.reserve(8 + records.size() * 80);
  put_le(out, records.size(), 8);
  for (std::size_t i = 0; i < records.size(); ++i) append_record_bytes(out, records, i);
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

std::uint64_t records_block_size(const RecordList& records) {
  std::uint64_t n = 8;
  for (std::size_t i = 0; i < records.size(); ++i) n += RECORD_FIXED_BYTES + records.name(i).size();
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
    RecordHead h;
    const std::size_t largo = peek_record_at(resto_, pos_, h);
    if (largo == 0) {
      rechazado_ = true;
      out_ = {};
      resto_ = {};
      pos_ = 0;
      return;
    }
    decode_peeked_record(resto_, pos_, h, uno_);
    out_.push_back(uno_);
    pos_ += largo;
    --faltan_;
  }
}

std::optional<RecordList> RecordsBlockReader::finish() {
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

namespace mft {

RecordList::RecordList(const std::vector<VolumeTableRecord>& v) {
  slots_.reserve(v.size());
  for (const auto& r : v) push_back(r);
}

RecordList& RecordList::operator=(const RecordList& o) {
  if (this == &o) return *this;
  slots_ = o.slots_;
  anchos_ = o.anchos_;
  usado_ = o.usado_;
  bloques_.clear();
  for (std::size_t b = 0; b < o.bloques_.size(); ++b) {
    bloques_.push_back(std::make_unique_for_overwrite<char[]>(BLOQUE));
    const std::size_t n = b + 1 == o.bloques_.size() ? o.usado_ : BLOQUE;
    std::copy_n(o.bloques_[b].get(), n, bloques_.back().get());
  }
  return *this;
}

RecordList& RecordList::operator=(RecordList&& o) noexcept {
  if (this == &o) return *this;
  slots_ = std::exchange(o.slots_, {});
  bloques_ = std::exchange(o.bloques_, {});
  anchos_ = std::exchange(o.anchos_, {});
  usado_ = std::exchange(o.usado_, BLOQUE);
  return *this;
}

void RecordList::clear() {
  slots_.clear();
  bloques_.clear();
  anchos_.clear();
  usado_ = BLOQUE;
}

void RecordList::truncate(std::size_t n) {
  if (n >= slots_.size()) return;
  slots_.resize(n);
  while (!anchos_.empty() && anchos_.back().index >= n) anchos_.pop_back();
}

void RecordList::poner_nombre(Slot& s, std::string_view n) {
  // Names are cut where the byte forms cut them.
  n = n.substr(0, std::min<std::size_t>(n.size(), 65535));
  s.name_bytes = std::uint16_t(n.size());
  if (n.empty()) return;  // no block: name() knows an empty one by its length
  if (BLOQUE - usado_ < n.size()) {
    bloques_.push_back(std::make_unique_for_overwrite<char[]>(BLOQUE));
    usado_ = 0;
  }
  std::copy(n.begin(), n.end(), bloques_.back().get() + usado_);
  s.bloque_y_flags |= std::uint32_t(bloques_.size() - 1) << 8;
  s.name_at = std::uint16_t(usado_);
  usado_ += n.size();
}

void RecordList::push_back(const VolumeTableRecord& r) {
  Slot s{};
  s.record_number = std::uint32_t(r.record_number);
  s.parent_number = std::uint32_t(r.parent_number);
  s.size = r.size;
  s.allocated = r.allocated;
  s.modified = std::uint32_t(r.modified);
  s.created = std::uint32_t(r.created);
  s.attributes = r.attributes;
  s.bloque_y_flags = (r.directory ? 1u : 0u) | (r.extra_link ? 2u : 0u) | (r.name_surrogate ? 4u : 0u);
  if (((r.record_number | r.parent_number | r.modified | r.created) >> 32) != 0) {
    s.bloque_y_flags |= 8u;
    anchos_.push_back({slots_.size(), r.record_number, r.parent_number, r.modified, r.created});
  }
  poner_nombre(s, r.name);
  slots_.push_back(s);
}

void RecordList::push_back_form(std::string_view body, std::size_t at, const RecordHead& h) {
  const auto* r = reinterpret_cast<const std::uint8_t*>(body.data()) + at;
  const std::uint64_t modificado = le64(r + 37), creado = le64(r + 45);
  Slot s{};
  s.record_number = std::uint32_t(h.record_number);
  s.parent_number = std::uint32_t(h.parent_number);
  s.size = le64(r + 17);
  s.allocated = le64(r + 25);
  s.modified = std::uint32_t(modificado);
  s.created = std::uint32_t(creado);
  s.attributes = le32(r + 33);
  s.bloque_y_flags = h.flags & 7u;
  if (((h.record_number | h.parent_number | modificado | creado) >> 32) != 0) {
    s.bloque_y_flags |= 8u;
    anchos_.push_back({slots_.size(), h.record_number, h.parent_number, modificado, creado});
  }
  const std::string_view nombre = body.substr(at + RECORD_FIXED_BYTES, h.name_bytes);
  // Plain ASCII, the usual name, goes in as it is; anything else is checked.
  bool ascii = true;
  for (char c : nombre) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    poner_nombre(s, nombre);
  } else {
    poner_nombre(s, sanitize_utf8(nombre));
  }
  slots_.push_back(s);
}

void RecordList::append(const RecordList& o) {
  const std::size_t antes = slots_.size();
  slots_.reserve(antes + o.size());
  for (std::size_t i = 0; i < o.size(); ++i) {
    Slot s = o.slots_[i];
    s.bloque_y_flags &= 0xFFu;
    poner_nombre(s, o.name(i));
    slots_.push_back(s);
  }
  for (Ancho a : o.anchos_) {
    a.index += antes;
    anchos_.push_back(a);
  }
}

const RecordList::Ancho& RecordList::ancho(std::size_t i) const {
  return *std::lower_bound(anchos_.begin(), anchos_.end(), i,
                           [](const Ancho& a, std::size_t n) { return a.index < n; });
}

VolumeTableRecord RecordList::operator[](std::size_t i) const {
  VolumeTableRecord r = fixed(i);
  r.name = std::string(name(i));
  return r;
}

VolumeTableRecord RecordList::fixed(std::size_t i) const {
  const Slot& s = slots_[i];
  VolumeTableRecord r;
  r.record_number = s.record_number;
  r.parent_number = s.parent_number;
  r.size = s.size;
  r.allocated = s.allocated;
  r.modified = s.modified;
  r.created = s.created;
  if (s.bloque_y_flags & 8u) {
    const Ancho& a = ancho(i);
    r.record_number = a.record_number;
    r.parent_number = a.parent_number;
    r.modified = a.modified;
    r.created = a.created;
  }
  r.attributes = s.attributes;
  r.directory = s.bloque_y_flags & 1u;
  r.extra_link = s.bloque_y_flags & 2u;
  r.name_surrogate = s.bloque_y_flags & 4u;
  return r;
}

std::vector<VolumeTableRecord> RecordList::to_vector() const {
  std::vector<VolumeTableRecord> v;
  v.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) v.push_back((*this)[i]);
  return v;
}

bool RecordList::operator==(const RecordList& o) const {
  if (size() != o.size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if (!((*this)[i] == o[i])) return false;
  }
  return true;
}

}  // namespace mft
