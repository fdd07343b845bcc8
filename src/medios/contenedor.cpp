/*
 * Reads the length and codec of MP4 and Matroska videos straight from their bytes, without an
 * outside tool. For MP4 it walks the top-level boxes through the caller's read function to the
 * movie box, then searches a bounded part of its payload. For Matroska it searches the opening
 * bytes the caller has already read. Doubtful or short data gives no duration, or false for the
 * codec, never an error.
 */
#include "medios/contenedor.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

namespace medios {
namespace {

using u64 = std::uint64_t;

constexpr std::size_t kCabezaPelicula = 65'536;
constexpr std::size_t kCodecPelicula = 4'194'304;

// The cast stops bytes from 0x80 up from being sign-extended over the rest. Callers pass at most 8
// bytes; more would push the first ones out.
u64 big_endian(const char* p, std::size_t n) {
  u64 v = 0;
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// All `n` bytes or nothing.
bool read_exactly(const LeerEn& leer, u64 desde, char* datos, std::size_t n) {
  const auto r = leer(desde, datos, n);
  return r && *r == n;
}

std::optional<std::string> read_payload(const LeerEn& leer, const CajaPelicula& caja, std::size_t tope) {
  // The cap bounds the memory whatever size the box claims. A box claiming more than the file
  // holds gives a short read, and so nothing.
  const auto n = static_cast<std::size_t>(std::min<u64>(caja.carga, tope));
  std::string datos(n, '\0');
  if (!read_exactly(leer, caja.carga_desde, datos.data(), n)) return std::nullopt;
  return datos;
}

bool contains_any(std::string_view datos, std::initializer_list<std::string_view> codigos) {
  return std::any_of(codigos.begin(), codigos.end(),
                     [&](std::string_view c) { return datos.find(c) != std::string_view::npos; });
}

}  // namespace

std::optional<CajaPelicula> find_movie_box(const LeerEn& leer, u64 tam_archivo) {
  if (tam_archivo < 8) return std::nullopt;
  u64 desde = 0;
  for (;;) {
    char cabeza[8];
    if (!read_exactly(leer, desde, cabeza, 8)) return std::nullopt;
    u64 tam = big_endian(cabeza, 4);
    u64 largo_cabeza = 8;
    // A size of 1 means the real size follows as 64 bits, making the header 16 bytes; 0 means the
    // box runs to the end of the file.
    if (tam == 1) {
      char grande[8];
      if (!read_exactly(leer, desde + 8, grande, 8)) return std::nullopt;
      tam = big_endian(grande, 8);
      largo_cabeza = 16;
    } else if (tam == 0) {
      tam = tam_archivo - desde;
    }
    // A 64-bit size inside its own 16-byte header would make the payload wrap.
    if (tam < 8 || tam < largo_cabeza) return std::nullopt;
    // Returned before the size is compared with the file, so the readers must cope with a payload
    // that is cut short.
    if (std::string_view(cabeza + 4, 4) == "moov") return CajaPelicula{desde + largo_cabeza, tam - largo_cabeza};
    // Compared by subtraction because desde + tam could overflow. Past this check `desde` stays
    // within the file, and sizes of at least 8 make every turn advance.
    if (tam > tam_archivo - desde) return std::nullopt;
    desde += tam;
    if (tam_archivo - desde < 8) return std::nullopt;
  }
}

std::optional<double> mp4_duration(const LeerEn& leer, u64 tam_archivo) {
  const auto caja = find_movie_box(leer, tam_archivo);
  if (!caja || caja->carga < 4) return std::nullopt;
  const auto datos = read_payload(leer, *caja, kCabezaPelicula);
  if (!datos) return std::nullopt;
  const auto p = datos->find("mvhd");
  if (p == std::string::npos) return std::nullopt;
  const std::size_t fin = p + 4;
  if (fin >= datos->size()) return std::nullopt;
  const bool v1 = static_cast<unsigned char>((*datos)[fin]) == 1;
  // After "mvhd" come 4 bytes of version and flags and two dates: 4 + 2 × 4 = 12 in version 0, 4 +
  // 2 × 8 = 20 in version 1. The time scale follows, then the duration: 120,500 at scale 1,000 is
  // 120.5 s.
  const std::size_t escala_en = fin + (v1 ? 20 : 12);
  const std::size_t largo = v1 ? 8 : 4;
  if (escala_en + 4 + largo > datos->size()) return std::nullopt;
  const u64 escala = big_endian(datos->data() + escala_en, 4);
  const u64 duracion = big_endian(datos->data() + escala_en + 4, largo);
  if (escala == 0) return std::nullopt;
  return static_cast<double>(duracion) / static_cast<double>(escala);
}

std::optional<double> matroska_duration(std::string_view inicio) {
  const std::string_view b = inicio.substr(0, std::min(inicio.size(), kLecturaMatroska));
  u64 escala = 1'000'000;
  if (const auto p = b.find("\x2A\xD7\xB1"); p != std::string_view::npos && p + 3 < b.size()) {
    // The low four bits of the size byte give the length: 0x83 means 3 bytes. If the element is
    // absent or zero, the standard 1,000,000 ns per tick stays.
    const std::size_t largo = static_cast<unsigned char>(b[p + 3]) & 0x0F;
    if (largo >= 1 && largo <= b.size() - (p + 4)) {
      const u64 v = big_endian(b.data() + p + 4, largo);
      if (v != 0) escala = v;
    }
  }
  const auto p = b.find("\x44\x89");
  if (p == std::string_view::npos || p + 2 >= b.size()) return std::nullopt;
  const auto tam = static_cast<unsigned char>(b[p + 2]);
  const std::size_t datos = p + 3;
  double valor = 0;
  // The size byte tells the float's width: 0x88 is an 8-byte double, 0x84 a 4-byte float.
  if (tam == 0x88 && b.size() - datos >= 8) {
    valor = std::bit_cast<double>(big_endian(b.data() + datos, 8));
  } else if (tam == 0x84 && b.size() - datos >= 4) {
    valor = std::bit_cast<float>(static_cast<std::uint32_t>(big_endian(b.data() + datos, 4)));
  } else {
    return std::nullopt;
  }
  // Written as !(valor > 0) so that NaN is refused along with zero and negatives.
  if (!(valor > 0) || !std::isfinite(valor)) return std::nullopt;
  // Ticks times nanoseconds per tick: 120,500 × 1,000,000 / 1e9 = 120.5 s.
  return valor * static_cast<double>(escala) / 1e9;
}

bool mp4_efficient_codec(const LeerEn& leer, u64 tam_archivo) {
  const auto caja = find_movie_box(leer, tam_archivo);
  if (!caja) return false;
  const auto datos = read_payload(leer, *caja, kCodecPelicula);
  // Looks for the codes anywhere in the payload instead of parsing the track boxes, so one beyond
  // the cap is missed and gives false.
  return datos && contains_any(*datos, {"hvc1", "hev1", "av01", "vp09", "dvh1", "dvhe"});
}

bool matroska_efficient_codec(std::string_view inicio) {
  return contains_any(inicio.substr(0, std::min(inicio.size(), kLecturaCodecMatroska)),
                      {"V_MPEGH/ISO/HEVC", "V_AV1", "V_VP9"});
}

}  // namespace medios
