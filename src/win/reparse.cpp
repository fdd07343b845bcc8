// The mount-point reparse buffer's layout, the same on both systems: the
// checks NTFS makes of it and the buffer for a substitute and a print name.
#include "win/reparse.h"

#include "win/proceso.h"
#include "win/ruta_windows.h"

namespace win::interno {
namespace {

std::uint16_t u16(std::string_view b, std::size_t en) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[en]) | static_cast<unsigned char>(b[en + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t en) {
  return u16(b, en) | static_cast<std::uint32_t>(u16(b, en + 2)) << 16;
}
void put16(std::string& b, std::uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
void put32(std::string& b, std::uint32_t v) {
  put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(b, static_cast<std::uint16_t>(v >> 16));
}
std::u16string from_le(std::string_view b) {
  std::u16string r;
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) r += static_cast<char16_t>(u16(b, i));
  return r;
}
void put_le(std::string& b, std::u16string_view t) {
  for (char16_t c : t) put16(b, static_cast<std::uint16_t>(c));
}

}  // namespace

Resultado<NombresUnion> mount_point_names(std::string_view b) {
  using R = Resultado<NombresUnion>;
  if (b.size() < 16 || b.size() > kMaximumReparseDataBufferSize) return R::fallo(kErrorInvalidReparseData);
  if (u32(b, 0) != kIoReparseTagMountPoint) return R::fallo(kErrorInvalidReparseData);
  const std::size_t datos = u16(b, 4);
  if (datos + 8 != b.size() || datos < 8) return R::fallo(kErrorInvalidReparseData);
  const std::size_t ruta = datos - 8;
  const std::size_t so = u16(b, 8), sl = u16(b, 10), po = u16(b, 12), pl = u16(b, 14);
  if ((so | sl | po | pl) & 1 || so + sl > ruta || po + pl > ruta || sl == 0) return R::fallo(kErrorInvalidReparseData);
  NombresUnion n;
  n.sustituto = WideCharToMultiByte(from_le(b.substr(16 + so, sl)));
  n.impreso = WideCharToMultiByte(from_le(b.substr(16 + po, pl)));
  const std::string& sub = n.sustituto;
  if (sub.size() < 7 || sub.compare(0, 4, "\\??\\") != 0 || !is_drive_letter(sub[4]) || sub[5] != ':' || sub[6] != '\\')
    return R::fallo(kErrorInvalidReparseData);
  return n;
}

std::string mount_point_buffer(std::string_view sustituto, std::string_view impreso) {
  const std::u16string print = MultiByteToWideChar(impreso);
  const std::u16string sub = MultiByteToWideChar(sustituto);
  const std::size_t ruta = (sub.size() + 1 + print.size() + 1) * 2;
  std::string r;
  put32(r, kIoReparseTagMountPoint);
  put16(r, static_cast<std::uint16_t>(ruta + 8));
  put16(r, 0);
  put16(r, 0);
  put16(r, static_cast<std::uint16_t>(sub.size() * 2));
  put16(r, static_cast<std::uint16_t>(sub.size() * 2 + 2));
  put16(r, static_cast<std::uint16_t>(print.size() * 2));
  put_le(r, sub);
  put16(r, 0);
  put_le(r, print);
  put16(r, 0);
  return r;
}

}  // namespace win::interno
