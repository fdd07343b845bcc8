#include "win/usn.h"

#include <algorithm>
#include <cstring>

#include <fstream>

#include "win/proceso.h"

namespace win {
namespace {

void put(std::string& s, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
}
std::uint64_t get(const char* p, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

std::optional<std::string> leer_host(const std::string& ruta) {
  // One read of the whole length: a character at a time through the stream's
  // iterator was most of the load of a journal of 10,000 changes.
  std::ifstream f(ruta, std::ios::binary | std::ios::ate);
  if (!f) return std::nullopt;
  const auto largo = f.tellg();
  if (largo < 0) return std::nullopt;
  std::string s(std::size_t(largo), '\0');
  f.seekg(0);
  if (!f.read(s.data(), std::streamsize(s.size()))) return std::nullopt;
  return s;
}

}  // namespace

std::string encode_usn_record_v2(const UsnRecord& r) {
  std::u16string nombre = MultiByteToWideChar(r.name);
  std::size_t largo = (kUsnRecordV2Fixed + nombre.size() * 2 + 7) & ~std::size_t(7);
  std::string s;
  s.reserve(largo);
  put(s, largo, 4);
  put(s, 2, 2);
  put(s, 0, 2);
  put(s, r.file_reference, 8);
  put(s, r.parent_reference, 8);
  put(s, std::uint64_t(r.usn), 8);
  put(s, std::uint64_t(r.timestamp), 8);
  put(s, r.reason, 4);
  put(s, 0, 4);  // SourceInfo
  put(s, 0, 4);  // SecurityId
  put(s, r.attributes, 4);
  put(s, nombre.size() * 2, 2);
  put(s, kUsnRecordV2Fixed, 2);
  for (char16_t c : nombre) put(s, c, 2);
  s.resize(largo, '\0');
  return s;
}

std::string encode_usn_journal_data(const UsnJournalData& d) {
  std::string s;
  put(s, d.journal_id, 8);
  put(s, std::uint64_t(d.first_usn), 8);
  put(s, std::uint64_t(d.next_usn), 8);
  put(s, std::uint64_t(d.lowest_valid_usn), 8);
  put(s, std::uint64_t(d.max_usn), 8);
  put(s, d.maximum_size, 8);
  put(s, d.allocation_delta, 8);
  return s;
}

std::string encode_usn_file_header(const UsnJournalData& d) {
  std::string s(kUsnFileMagic);
  s += encode_usn_journal_data(d);
  s.resize(kUsnFileHeader, '\0');
  return s;
}

std::optional<UsnJournalData> decode_usn_file_header(std::string_view b) {
  if (b.size() < kUsnFileHeader || b.substr(0, 8) != kUsnFileMagic) return std::nullopt;
  const char* p = b.data() + 8;
  UsnJournalData d;
  d.journal_id = get(p, 8);
  d.first_usn = std::int64_t(get(p + 8, 8));
  d.next_usn = std::int64_t(get(p + 16, 8));
  d.lowest_valid_usn = std::int64_t(get(p + 24, 8));
  d.max_usn = std::int64_t(get(p + 32, 8));
  d.maximum_size = get(p + 40, 8);
  d.allocation_delta = get(p + 48, 8);
  return d;
}

std::string usn_journal_path(std::string_view volumen) { return std::string(volumen) + ".usn"; }

Resultado<DiarioUsn> DiarioUsn::load(const std::string& ruta) {
  auto bytes = leer_host(ruta);
  if (!bytes) return Resultado<DiarioUsn>::fallo(kErrorJournalNotActive);
  auto d = decode_usn_file_header(*bytes);
  if (!d) return Resultado<DiarioUsn>::fallo(kErrorJournalNotActive);
  DiarioUsn j;
  j.datos_ = *d;
  j.bytes_ = std::move(*bytes);
  // Records are indexed as laid out; a damaged tail is served as it is, so
  // tests can hand the reader bad batches through a real journal file.
  std::size_t pos = kUsnFileHeader;
  while (j.bytes_.size() - pos >= kUsnRecordV2Fixed) {
    std::size_t largo = get(j.bytes_.data() + pos, 4);
    if (largo < 8 || largo > j.bytes_.size() - pos) break;
    j.registros_.emplace_back(std::int64_t(get(j.bytes_.data() + pos + 24, 8)), pos);
    pos += largo;
  }
  if (pos < j.bytes_.size()) j.registros_.emplace_back(INT64_MAX, pos);  // the raw tail
  return j;
}

CodigoError DiarioUsn::read(const void* entrada, std::size_t tam_entrada, void* salida, std::size_t tam_salida,
                            DWORD& devueltos) const {
  devueltos = 0;
  if (!entrada || tam_entrada < kReadUsnJournalDataV0Bytes) return kErrorInvalidParameter;
  const char* in = static_cast<const char*>(entrada);
  std::int64_t inicio = std::int64_t(get(in, 8));
  std::uint64_t id = get(in + 32, 8);
  if (id != datos_.journal_id) return kErrorInvalidParameter;
  if (inicio < 0) return kErrorInvalidParameter;
  if (inicio != 0 && inicio < datos_.first_usn) return kErrorJournalEntryDeleted;
  if (tam_salida < 8) return kErrorInsufficientBuffer;
  auto it = std::lower_bound(registros_.begin(), registros_.end(), std::make_pair(inicio, std::size_t(0)));
  char* out = static_cast<char*>(salida);
  std::size_t usado = 8;
  std::int64_t siguiente = datos_.next_usn;
  for (; it != registros_.end(); ++it) {
    std::size_t desde = it->second;
    std::size_t hasta = (it + 1 != registros_.end()) ? (it + 1)->second : bytes_.size();
    if (it->first == INT64_MAX) hasta = bytes_.size();
    std::size_t largo = hasta - desde;
    if (largo > tam_salida - usado) {
      siguiente = it->first == INT64_MAX ? datos_.next_usn : it->first;
      break;
    }
    std::memcpy(out + usado, bytes_.data() + desde, largo);
    usado += largo;
  }
  std::string cabeza;
  put(cabeza, std::uint64_t(siguiente), 8);
  std::memcpy(out, cabeza.data(), 8);
  devueltos = DWORD(usado);
  return kErrorSuccess;
}

}  // namespace win
