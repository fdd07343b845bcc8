#pragma once
// Pictures in memory: the decoding and PNG encoding the Windows imaging
// component gives a Windows program, over libpng, libjpeg-turbo, giflib and
// libwebp (BMP read here). The format is recognised by the content.
//
// Each decoder reads the picture's header first and refuses, before any pixel
// buffer is allocated, a picture whose pixels would need more than the limit,
// so a small file that claims 100,000 x 100,000 pixels costs nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win/registro.h"  // ERROR_INVALID_DATA
#include "win/resultado.h"

namespace win {

enum class FormatoImagen { desconocido, png, jpeg, gif, webp, bmp };

// 8 bits per sample, rows top to bottom without padding. canales: 1 grey,
// 2 grey + alpha, 3 RGB, 4 RGBA.
struct Imagen {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::uint8_t canales = 0;
  std::vector<std::uint8_t> pixeles;
};

inline constexpr std::uint64_t kLimiteDecodificar = 512ull * 1024 * 1024;

FormatoImagen picture_format(std::string_view datos);

// The picture (a GIF's first frame, over its logical screen). PNG keeps its
// layout (grey, grey + alpha, RGB, RGBA; palettes become RGB or RGBA, 16-bit
// samples 8-bit); JPEG is grey or RGB; GIF is RGBA; WebP RGB or RGBA; BMP RGB,
// or RGBA when it carries an alpha mask. Failures: ERROR_NOT_ENOUGH_MEMORY
// when the pixels would pass `limite` bytes, ERROR_INVALID_DATA otherwise.
Resultado<Imagen> decode_picture(std::string_view datos, std::uint64_t limite = kLimiteDecodificar);

// The picture as a PNG file with the same layout; ERROR_INVALID_DATA when the
// record is inconsistent or the encoder fails.
Resultado<std::string> encode_png(const Imagen& imagen);

}  // namespace win

namespace win {

// A JPEG decoded at 1/8, 1/4 or 1/2 of its size by the scaled inverse DCT:
// the smallest scale at which one side still reaches `lado`, else full size.
// Samples as the file holds them: 1 component (grey), 3 (RGB) or 4 (CMYK,
// ink amounts, Adobe's inverted storage undone). `exif` is the TIFF block of
// the file's APP1 "Exif" segment, empty when there is none.
struct JpegReducida {
  std::uint32_t ancho0 = 0, alto0 = 0;  // the frame header's size
  std::uint32_t ancho = 0, alto = 0;    // the decoded size
  std::uint8_t componentes = 0;
  std::uint8_t precision = 0;
  std::vector<std::uint8_t> muestras;
  std::string exif;
};
// ERROR_NOT_ENOUGH_MEMORY past `limite` (the library's own memory included),
// ERROR_INVALID_DATA otherwise. The 8-bit library refuses 12- and 16-bit files.
Resultado<JpegReducida> decode_jpeg_reduced(std::string_view datos, std::uint32_t lado, std::uint64_t limite);

// The orientation tag (1 to 8) of the first directory of an EXIF (TIFF)
// block; 0 when absent, malformed or out of range. Only that directory is
// read, so linked directories cannot loop.
std::uint16_t exif_orientation(std::string_view tiff);
// The EXIF orientation a JPEG (APP1), PNG (eXIf) or WebP (EXIF chunk) records;
// 0 for none and for the other formats.
std::uint16_t picture_orientation(std::string_view datos);

// 8-bit grey by the luma weights 0.2126, 0.7152, 0.0722 (alpha ignored).
Imagen grey_picture(const Imagen& imagen);
// A grey picture turned and mirrored upright as the EXIF orientation asks
// (5 to 8 swap width and height); other values leave it.
Imagen orient_grey(Imagen gris, std::uint16_t orientacion);

}  // namespace win

namespace win {

// The stored width and height a picture's header claims (PNG IHDR, JPEG
// frame header, GIF logical screen, WebP, BMP), without decoding; nothing
// when the header cannot be read.
std::optional<std::pair<std::uint32_t, std::uint32_t>> picture_dimensions(std::string_view datos);

}  // namespace win
