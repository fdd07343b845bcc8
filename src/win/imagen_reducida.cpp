// The JPEG decoding at reduced scale, the EXIF orientation readers and the
// grey conversions of the picture hash.
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <webp/decode.h>

#include "win/imagen.h"
#include "win/jpeg_comun.h"

namespace win {
namespace {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u64 = std::uint64_t;

// Rounds up in 64 bits, so v + d - 1 cannot wrap: 1001 at 1/8 gives 1008 / 8 = 126.
std::uint32_t ceil_escala(std::uint32_t v, unsigned d) { return static_cast<std::uint32_t>((u64(v) + d - 1) / d); }

// No C++ object with a destructor is created between setjmp and the library calls.
bool decodificar(std::string_view datos, std::uint32_t lado, u64 limite, JpegReducida* r, DWORD* error) {
  jpeg_decompress_struct cinfo;
  jpeg::ErrorJpeg e;
  jpeg::prepare(cinfo, e);
  // A jump to e.salto during the library calls below resumes here with a nonzero result. Nothing
  // else releases the decoder's memory on that path, and *error keeps the value the caller set.
  if (setjmp(e.salto)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg::create(cinfo, limite);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(datos.data()), static_cast<unsigned long>(datos.size()));
  // The library drops APP1 segments unless told beforehand, so this must precede jpeg_read_header;
  // 0xFFFF keeps the whole segment.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  r->ancho0 = cinfo.image_width;
  r->alto0 = cinfo.image_height;
  r->precision = static_cast<u8>(cinfo.data_precision);
  unsigned d = 1;
  // Strongest reduction first: 4000 x 3000 with lado 600 gives 500 x 375 at 1/8, too small, then
  // 1000 x 750 at 1/4, so d is 4.
  for (unsigned cand : {8u, 4u, 2u})
    if (ceil_escala(r->ancho0, cand) >= lado || ceil_escala(r->alto0, cand) >= lado) {
      d = cand;
      break;
    }
  cinfo.scale_num = 1;
  cinfo.scale_denom = d;
  // The library turns YCCK into CMYK but not into RGB, so both four-component kinds come out as
  // CMYK.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool gris = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : gris ? JCS_GRAYSCALE : JCS_RGB;
  r->componentes = cmyk ? 4 : gris ? 1 : 3;
  const u64 w = ceil_escala(r->ancho0, d), h = ceil_escala(r->alto0, d);
  // Dividing the limit avoids overflow in the triple product, and the test has to come before
  // muestras is allocated.
  if (w == 0 || h == 0 || w * h > limite / r->componentes) {
    *error = kErrorNotEnoughMemory;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // The six identifier bytes are cut off, so exif begins at the TIFF header, where
  // exif_orientation expects it. The first matching segment wins.
  for (auto* m = cinfo.marker_list; m; m = m->next)
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      r->exif.assign(reinterpret_cast<const char*>(m->data) + 6, m->data_length - 6);
      break;
    }
  r->muestras.assign(static_cast<std::size_t>(w * h * r->componentes), 0);
  jpeg_start_decompress(&cinfo);
  // muestras was sized from our own rounding; a library size that differs would make the row
  // writes below miss or overrun the buffer.
  if (cinfo.output_width != w || cinfo.output_height != h || cinfo.output_components != r->componentes) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  r->ancho = static_cast<std::uint32_t>(w);
  r->alto = static_cast<std::uint32_t>(h);
  const std::size_t paso = static_cast<std::size_t>(w) * r->componentes;
  // Each row is decoded straight into its place; the library advances output_scanline.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW fila = r->muestras.data() + std::size_t(cinfo.output_scanline) * paso;
    if (jpeg_read_scanlines(&cinfo, &fila, 1) != 1) break;
  }
  // Short data: the rest stays 0 and the caller sees the rows that came.
  // Adobe stores CMYK inverted; plain storage is already ink amounts.
  if (cmyk && cinfo.saw_Adobe_marker)
    for (auto& v : r->muestras) v = static_cast<u8>(255 - v);
  // Destroying without jpeg_finish_decompress also suits a loop that stopped early, where
  // finishing would raise an error.
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Neither reader checks bounds: the caller must have made sure that 2 or 4 bytes exist at p. Bytes
// 01 02 read 0x0201 with le, else 0x0102.
std::uint16_t rd16(const u8* p, bool le) { return le ? u16(p[0] | p[1] << 8) : u16(p[0] << 8 | p[1]); }
std::uint32_t rd32(const u8* p, bool le) {
  return le ? (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24)
            : (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]));
}

}  // namespace

Resultado<JpegReducida> decode_jpeg_reduced(std::string_view datos, std::uint32_t lado, std::uint64_t limite) {
  JpegReducida r;
  // The default for every failure; decodificar replaces it only when the pixels pass the limit.
  DWORD error = kErrorInvalidData;
  if (picture_format(datos) != FormatoImagen::jpeg) return Resultado<JpegReducida>::fallo(error);
  bool hecho = false;
  try {
    hecho = decodificar(datos, lado, limite, &r, &error);
  } catch (const std::bad_alloc&) {
    error = kErrorNotEnoughMemory;
  }
  if (!hecho) return Resultado<JpegReducida>::fallo(error);
  return r;
}

std::uint16_t exif_orientation(std::string_view tiff) {
  const auto* p = reinterpret_cast<const u8*>(tiff.data());
  const u64 n = tiff.size();
  if (n < 8) return 0;
  bool le;
  if (std::memcmp(p, "II*\0", 4) == 0) le = true;
  else if (std::memcmp(p, "MM\0*", 4) == 0) le = false;
  else return 0;
  // Held in 64 bits so that an offset near 0xFFFFFFFF cannot wrap past the bounds checks.
  const u64 ifd = rd32(p + 4, le);
  if (ifd + 2 > n) return 0;
  const u64 cuenta = rd16(p + ifd, le);
  for (u64 k = 0; k < cuenta; ++k) {
    // Entries take 12 bytes each after the 2-byte count: with the directory at 8, entry 2 starts
    // at 34. A directory cut short yields 0.
    const u64 e = ifd + 2 + 12 * k;
    if (e + 12 > n) return 0;
    if (rd16(p + e, le) != 0x0112) continue;
    // Only a single SHORT (type 3) is accepted; it sits in the first two bytes of the entry's
    // value field, hence the 16-bit read at e + 8.
    if (rd16(p + e + 2, le) != 3 || rd32(p + e + 4, le) != 1) return 0;
    const std::uint16_t v = rd16(p + e + 8, le);
    return v >= 1 && v <= 8 ? v : 0;
  }
  return 0;
}

std::uint16_t picture_orientation(std::string_view datos) {
  const auto* p = reinterpret_cast<const u8*>(datos.data());
  const u64 n = datos.size();
  switch (picture_format(datos)) {
    case FormatoImagen::jpeg:
      // Walks the segments from just after the two-byte start marker.
      for (u64 i = 2; i + 4 <= n;) {
        if (p[i] != 0xFF) return 0;
        const u8 m = p[i + 1];
        // These markers carry no length field. 0xFF before a marker is fill, so it advances one
        // byte and the next 0xFF is tested again.
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01 || m == 0xFF) {
          i += m == 0xFF ? 1 : 2;
          continue;
        }
        if (m == 0xDA || m == 0xD9) return 0;  // the scan: no more headers
        const u64 largo = rd16(p + i + 2, false);
        // The length counts its own two bytes but not the marker's, so less than 2 is invalid.
        if (largo < 2 || i + 2 + largo > n) return 0;
        // 8 is the length field plus the identifier. An APP1 segment with other content is stepped
        // over.
        if (m == 0xE1 && largo >= 8 && std::memcmp(p + i + 4, "Exif\0\0", 6) == 0)
          return exif_orientation(datos.substr(i + 10, largo - 8));
        i += 2 + largo;
      }
      return 0;
    case FormatoImagen::png:
      for (u64 i = 8; i + 12 <= n;) {
        const u64 largo = rd32(p + i, false);
        // The loop condition keeps n - i - 12 from going below zero; 12 covers length, type and
        // CRC.
        if (largo > n - i - 12) return 0;
        if (std::memcmp(p + i + 4, "eXIf", 4) == 0) return exif_orientation(datos.substr(i + 8, largo));
        if (std::memcmp(p + i + 4, "IEND", 4) == 0) return 0;
        i += 12 + largo;
      }
      return 0;
    case FormatoImagen::webp:
      for (u64 i = 12; i + 8 <= n;) {
        const u64 largo = rd32(p + i + 4, true);
        if (largo > n - i - 8) return 0;
        if (std::memcmp(p + i, "EXIF", 4) == 0) {
          std::string_view b = datos.substr(i + 8, largo);
          // The JPEG-style identifier is tolerated in front of the TIFF block.
          if (b.substr(0, 6) == std::string_view("Exif\0\0", 6)) b.remove_prefix(6);
          return exif_orientation(b);
        }
        // RIFF chunks are padded to even sizes: a length of 5 advances 8 + 5 + 1 = 14 bytes.
        i += 8 + largo + (largo & 1);
      }
      return 0;
    default:
      return 0;
  }
}

// Expects pixeles to hold ancho * alto * canales bytes; this is not checked.
Imagen grey_picture(const Imagen& im) {
  Imagen g{im.ancho, im.alto, 1, {}};
  const std::size_t n = std::size_t(im.ancho) * im.alto;
  g.pixeles.resize(n);
  const std::size_t c = im.canales;
  for (std::size_t i = 0; i < n; ++i) {
    const u8* s = im.pixeles.data() + i * c;
    if (c < 3) g.pixeles[i] = s[0];
    else g.pixeles[i] = static_cast<u8>((2126u * s[0] + 7152u * s[1] + 722u * s[2] + 5000u) / 10000u);
  }
  return g;
}

Imagen orient_grey(Imagen g, std::uint16_t o) {
  if (o < 2 || o > 8) return g;
  const std::size_t W = g.ancho, H = g.alto;
  const bool gira = o >= 5;
  Imagen r{gira ? g.alto : g.ancho, gira ? g.ancho : g.alto, 1, std::vector<u8>(W * H)};
  const std::size_t w2 = r.ancho, h2 = r.alto;
  for (std::size_t y = 0; y < h2; ++y)
    for (std::size_t x = 0; x < w2; ++x) {
      // (sx, sy) is the source pixel for destination (x, y). With orientation 6 a 3 x 2 picture
      // becomes 2 x 3, and destination (0, 0) reads source (0, 1), the bottom left corner.
      std::size_t sx = x, sy = y;
      switch (o) {
        case 2:
          sx = W - 1 - x;
          break;
        case 3:
          sx = W - 1 - x;
          sy = H - 1 - y;
          break;
        case 4:
          sy = H - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = H - 1 - x;
          break;
        case 7:
          sx = W - 1 - y;
          sy = H - 1 - x;
          break;
        case 8:
          sx = W - 1 - y;
          sy = x;
          break;
      }
      r.pixeles[y * w2 + x] = g.pixeles[sy * W + sx];
    }
  return r;
}

}  // namespace win

namespace win {

std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_dimensions(std::string_view datos) {
  const auto* p = reinterpret_cast<const u8*>(datos.data());
  const u64 n = datos.size();
  using Par = std::pair<std::uint32_t, std::uint32_t>;
  switch (picture_format(datos)) {
    case FormatoImagen::png:
      if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return std::nullopt;
      return Par{rd32(p + 16, false), rd32(p + 20, false)};
    case FormatoImagen::gif:
      if (n < 10) return std::nullopt;
      return Par{rd16(p + 6, true), rd16(p + 8, true)};
    case FormatoImagen::bmp: {
      if (n < 26) return std::nullopt;
      const std::uint32_t cabecera = rd32(p + 14, true);
      if (cabecera == 12) return Par{rd16(p + 18, true), rd16(p + 20, true)};
      const auto w = static_cast<std::int32_t>(rd32(p + 18, true)), h = static_cast<std::int32_t>(rd32(p + 22, true));
      // A negative height marks rows stored top to bottom, so only its size matters; INT32_MIN has
      // no positive counterpart to negate to.
      if (w <= 0 || h == 0 || h == INT32_MIN) return std::nullopt;
      return Par{std::uint32_t(w), std::uint32_t(h < 0 ? -h : h)};
    }
    case FormatoImagen::webp: {
      int w = 0, h = 0;
      if (!WebPGetInfo(p, n, &w, &h) || w <= 0 || h <= 0) return std::nullopt;
      return Par{std::uint32_t(w), std::uint32_t(h)};
    }
    case FormatoImagen::jpeg:
      for (u64 i = 2; i + 4 <= n;) {
        if (p[i] != 0xFF) return std::nullopt;
        const u8 m = p[i + 1];
        if (m == 0xFF) {
          ++i;
          continue;
        }
        if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7) || m == 0x01) {
          i += 2;
          continue;
        }
        if (m == 0xDA || m == 0xD9) return std::nullopt;
        const u64 largo = rd16(p + i + 2, false);
        if (largo < 2 || i + 2 + largo > n) return std::nullopt;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
          // Length, precision, height and width need 7 bytes. Height is stored before width, so
          // the pair reads offset 7 first.
          if (largo < 7) return std::nullopt;
          return Par{rd16(p + i + 7, false), rd16(p + i + 5, false)};
        }
        i += 2 + largo;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace win
