// What both systems share of the Recycle Bin: the drive a call names and the
// $I record of Windows' own bin.
#include "win/interno.h"
#include "win/papelera.h"
#include "win/proceso.h"

namespace win::interno {

std::optional<char> recycle_bin_root_letter(std::string_view raiz) {
  if (raiz.empty()) return '\0';
  const char c = raiz[0];
  const bool es_letra = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (raiz.size() < 2 || !es_letra || raiz[1] != ':') return std::nullopt;
  return interno::upper_ascii(c);
}

namespace {
std::uint64_t u64(std::string_view b, std::size_t en) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[en + i])) << (8 * i);
  return v;
}
}  // namespace

std::optional<RegistroPapelera> parse_recycle_bin_info(std::string_view b) {
  constexpr std::size_t kCabecera = 24;  // version, size, deletion time
  if (b.size() < kCabecera) return std::nullopt;
  const std::uint64_t version = u64(b, 0);
  std::size_t desde = kCabecera, unidades = 0;
  if (version == 1) {
    // A fixed field of MAX_PATH units, the path NUL-terminated inside it.
    unidades = 260;
    if (b.size() != kCabecera + unidades * 2) return std::nullopt;
  } else if (version == 2) {
    // Its length in units, the NUL included, then the path.
    if (b.size() < kCabecera + 4) return std::nullopt;
    unidades = static_cast<unsigned char>(b[24]) | static_cast<unsigned char>(b[25]) << 8 |
               static_cast<std::size_t>(static_cast<unsigned char>(b[26])) << 16 |
               static_cast<std::size_t>(static_cast<unsigned char>(b[27])) << 24;
    desde = kCabecera + 4;
    if (unidades == 0 || b.size() != desde + unidades * 2) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::u16string ruta;
  for (std::size_t i = 0; i < unidades; ++i) {
    const auto c = static_cast<char16_t>(static_cast<unsigned char>(b[desde + 2 * i]) |
                                         static_cast<unsigned char>(b[desde + 2 * i + 1]) << 8);
    if (c == u'\0') break;
    ruta += c;
  }
  // A record without its NUL, or without a path, is not one Windows wrote.
  if (ruta.empty() || ruta.size() == unidades) return std::nullopt;
  RegistroPapelera r;
  r.bytes = u64(b, 8);
  r.borrado = u64(b, 16);
  r.ruta = WideCharToMultiByte(ruta);
  return r;
}

void sum_listed_entries(char letra, SHQUERYRBINFO& info) {
  std::int64_t bytes = 0, cuenta = 0;
  for (const auto& e : list_trash_entries()) {
    if (e.unidad == 0 || (letra != 0 && e.unidad != letra)) continue;
    bytes += static_cast<std::int64_t>(e.bytes);
    ++cuenta;
  }
  info.i64Size = bytes;
  info.i64NumItems = cuenta;
}

HRESULT hresult_from_error(DWORD codigo) {
  return codigo == kErrorSuccess ? kSOk : static_cast<HRESULT>(0x80070000u | (codigo & 0xFFFFu));
}

}  // namespace win::interno
