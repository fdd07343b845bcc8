#pragma once
// Pictures in memory: the decoding and PNG encoding the Windows imaging
// component gives a Windows program, over libpng, libjpeg-turbo, giflib and
// libwebp (BMP read here). The format is recognised by the content.
//
// Each decoder reads the picture's header first and refuses, before any pixel
// buffer is allocated, a picture whose pixels would need more than the limit,
// so a small file that claims 100,000 x 100,000 pixels costs nothing.
#include <cstdint>
#include <string>
#include <string_view>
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
