#include "win/imagen.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <gif_lib.h>
#include <png.h>
#include <webp/decode.h>

#include "win/jpeg_comun.h"

namespace win {

namespace {

using u8 = std::uint8_t;
using u64 = std::uint64_t;

struct LectorMemoria {
  const u8* datos;
  std::size_t tam;
  std::size_t pos = 0;
};

// What a decoder leaves: the picture, or why there is none.
struct Salida {
  Imagen imagen;
  DWORD error = kErrorInvalidData;
};

bool cabe(u64 ancho, u64 alto, u64 canales, u64 limite) {
  if (ancho == 0 || alto == 0) return false;
  return ancho * alto <= limite / canales;  // no overflow: both below 2^32
}

// Sizes the pixel buffer; false (and the reason) when it would pass the limit
// or cannot be had.
bool reservar(Salida& s, u64 ancho, u64 alto, u8 canales, u64 limite) {
  if (!cabe(ancho, alto, canales, limite)) {
    s.error = kErrorNotEnoughMemory;
    return false;
  }
  try {
    s.imagen.pixeles.assign(static_cast<std::size_t>(ancho * alto * canales), 0);
  } catch (const std::bad_alloc&) {
    s.error = kErrorNotEnoughMemory;
    return false;
  }
  s.imagen.ancho = static_cast<std::uint32_t>(ancho);
  s.imagen.alto = static_cast<std::uint32_t>(alto);
  s.imagen.canales = canales;
  return true;
}

// ---- PNG ----

void leer_png(png_structp png, png_bytep destino, png_size_t n) {
  auto* l = static_cast<LectorMemoria*>(png_get_io_ptr(png));
  if (l->tam - l->pos < n) png_error(png, "short file");
  std::memcpy(destino, l->datos + l->pos, n);
  l->pos += n;
}
void silencio_png(png_structp, png_const_charp) {}

// No C++ object with a destructor lives between setjmp and the libpng calls.
bool decodificar_png(const LectorMemoria& fuente, u64 limite, Salida* s, std::vector<png_bytep>* filas) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, silencio_png);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  LectorMemoria l = fuente;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_error_fn(png, nullptr, nullptr, silencio_png);
  // Limits before the header is read: dimensions, ancillary chunk sizes and counts.
  png_set_user_limits(png, 1000000, 1000000);
  png_set_chunk_malloc_max(png, 8u << 20);
  png_set_chunk_cache_max(png, 1000);
  png_set_read_fn(png, &l, leer_png);
  png_read_info(png, info);
  const png_uint_32 ancho = png_get_image_width(png, info);
  const png_uint_32 alto = png_get_image_height(png, info);
  const int profundidad = png_get_bit_depth(png, info);
  const int color = png_get_color_type(png, info);
  if (profundidad == 16) png_set_strip_16(png);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && profundidad < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int canales = png_get_channels(png, info);
  if (canales < 1 || canales > 4 || png_get_rowbytes(png, info) != static_cast<png_size_t>(ancho) * canales ||
      !reservar(*s, ancho, alto, static_cast<u8>(canales), limite)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  try {
    filas->resize(alto);
  } catch (const std::bad_alloc&) {
    s->error = kErrorNotEnoughMemory;
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  for (png_uint_32 y = 0; y < alto; ++y)
    (*filas)[y] = s->imagen.pixeles.data() + static_cast<std::size_t>(y) * ancho * canales;
  png_read_image(png, filas->data());
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// ---- JPEG ----

bool decodificar_jpeg(const LectorMemoria& l, u64 limite, Salida* s, std::vector<u8>* fila) {
  jpeg_decompress_struct cinfo;
  jpeg::ErrorJpeg error;
  jpeg::prepare(cinfo, error);
  if (setjmp(error.salto)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg::create(cinfo, limite);
  jpeg_mem_src(&cinfo, l.datos, static_cast<unsigned long>(l.tam));
  jpeg_read_header(&cinfo, TRUE);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool gris = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = cmyk ? JCS_CMYK : gris ? JCS_GRAYSCALE : JCS_RGB;
  const u8 canales = gris ? 1 : 3;
  if (!reservar(*s, cinfo.image_width, cinfo.image_height, canales, limite)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  try {
    fila->resize(static_cast<std::size_t>(cinfo.image_width) * 4);
  } catch (const std::bad_alloc&) {
    s->error = kErrorNotEnoughMemory;
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != s->imagen.ancho || cinfo.output_height != s->imagen.alto ||
      cinfo.output_components != (cmyk ? 4 : canales)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  // Adobe writes CMYK inverted; everyone else writes it plain.
  const bool invertido = cinfo.saw_Adobe_marker;
  const std::size_t paso = static_cast<std::size_t>(cinfo.output_width) * canales;
  while (cinfo.output_scanline < cinfo.output_height) {
    const std::size_t y = cinfo.output_scanline;
    u8* destino = s->imagen.pixeles.data() + y * paso;
    JSAMPROW fila_jpeg = cmyk ? fila->data() : destino;
    if (jpeg_read_scanlines(&cinfo, &fila_jpeg, 1) != 1) break;
    if (cmyk) {
      for (std::size_t x = 0; x < cinfo.output_width; ++x) {
        const u8* p = fila->data() + x * 4;
        const unsigned k = invertido ? p[3] : 255u - p[3];
        for (int c = 0; c < 3; ++c) {
          const unsigned v = invertido ? p[c] : 255u - p[c];
          destino[x * 3 + c] = static_cast<u8>((v * k + 127) / 255);
        }
      }
    }
  }
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// ---- GIF ----

int leer_gif(GifFileType* g, GifByteType* destino, int n) {
  auto* l = static_cast<LectorMemoria*>(g->UserData);
  const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n < 0 ? 0 : n), l->tam - l->pos);
  std::memcpy(destino, l->datos + l->pos, k);
  l->pos += k;
  return static_cast<int>(k);
}

bool decodificar_gif(const LectorMemoria& fuente, u64 limite, Salida& s) {
  LectorMemoria l = fuente;
  int error = 0;
  GifFileType* g = DGifOpen(&l, leer_gif, &error);
  if (!g) return false;
  struct Cierre {
    GifFileType* g;
    ~Cierre() {
      int e = 0;
      DGifCloseFile(g, &e);
    }
  } cierre{g};
  int transparente = -1;
  for (;;) {
    GifRecordType tipo;
    if (DGifGetRecordType(g, &tipo) == GIF_ERROR) return false;
    if (tipo == TERMINATE_RECORD_TYPE) return false;  // no frame at all
    if (tipo == EXTENSION_RECORD_TYPE) {
      int codigo = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(g, &codigo, &ext) == GIF_ERROR) return false;
      if (codigo == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4 && (ext[1] & 1)) transparente = ext[4];
      while (ext)
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return false;
      continue;
    }
    if (tipo != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return false;
    const GifImageDesc& d = g->Image;
    const ColorMapObject* mapa = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!mapa || d.Width <= 0 || d.Height <= 0 || d.Left < 0 || d.Top < 0) return false;
    const u64 ancho = std::max<u64>(static_cast<u64>(g->SWidth), static_cast<u64>(d.Left) + d.Width);
    const u64 alto = std::max<u64>(static_cast<u64>(g->SHeight), static_cast<u64>(d.Top) + d.Height);
    if (!reservar(s, ancho, alto, 4, limite)) return false;
    std::vector<GifPixelType> linea(static_cast<std::size_t>(d.Width));
    auto pintar = [&](int fila) {
      u8* destino = s.imagen.pixeles.data() + ((static_cast<std::size_t>(d.Top) + fila) * ancho + d.Left) * 4;
      for (int x = 0; x < d.Width; ++x, destino += 4) {
        const int i = linea[x];
        if (i == transparente) continue;
        if (i < mapa->ColorCount) {
          destino[0] = mapa->Colors[i].Red;
          destino[1] = mapa->Colors[i].Green;
          destino[2] = mapa->Colors[i].Blue;
        }
        destino[3] = 255;
      }
    };
    if (d.Interlace) {
      static constexpr int inicio[] = {0, 4, 2, 1}, paso[] = {8, 8, 4, 2};
      for (int pasada = 0; pasada < 4; ++pasada)
        for (int y = inicio[pasada]; y < d.Height; y += paso[pasada]) {
          if (DGifGetLine(g, linea.data(), d.Width) == GIF_ERROR) return false;
          pintar(y);
        }
    } else {
      for (int y = 0; y < d.Height; ++y) {
        if (DGifGetLine(g, linea.data(), d.Width) == GIF_ERROR) return false;
        pintar(y);
      }
    }
    return true;
  }
}

// ---- WebP ----

bool decodificar_webp(const LectorMemoria& l, u64 limite, Salida& s) {
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(l.datos, l.tam, &f) != VP8_STATUS_OK || f.has_animation || f.width <= 0 || f.height <= 0)
    return false;
  const u8 canales = f.has_alpha ? 4 : 3;
  if (!reservar(s, static_cast<u64>(f.width), static_cast<u64>(f.height), canales, limite)) return false;
  const int paso = f.width * canales;
  u8* p = s.imagen.pixeles.data();
  const std::size_t n = s.imagen.pixeles.size();
  return (f.has_alpha ? WebPDecodeRGBAInto(l.datos, l.tam, p, n, paso)
                      : WebPDecodeRGBInto(l.datos, l.tam, p, n, paso)) != nullptr;
}

// ---- BMP ----

std::uint32_t le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t le16(const u8* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// One channel of a bit-field pixel scaled to 8 bits.
struct Campo {
  std::uint32_t mascara = 0;
  int desplazamiento = 0;
  std::uint32_t maximo = 0;
  explicit Campo(std::uint32_t m = 0) : mascara(m) {
    if (!m) return;
    while (!((m >> desplazamiento) & 1)) ++desplazamiento;
    maximo = m >> desplazamiento;
  }
  u8 de(std::uint32_t v) const {
    if (!mascara) return 0;
    return static_cast<u8>((static_cast<u64>((v & mascara) >> desplazamiento) * 255 + maximo / 2) / maximo);
  }
};

bool decodificar_bmp(const LectorMemoria& l, u64 limite, Salida& s) {
  const u8* d = l.datos;
  const std::size_t n = l.tam;
  if (n < 26) return false;
  const std::uint32_t desde = le32(d + 10);
  const std::uint32_t cabecera = le32(d + 14);
  std::int64_t ancho = 0, alto = 0;
  unsigned bits = 0;
  std::uint32_t compresion = 0, colores = 0;
  std::size_t tam_paleta = 4;
  std::uint32_t m[4] = {0, 0, 0, 0};
  if (cabecera == 12) {
    ancho = le16(d + 18);
    alto = le16(d + 20);
    bits = le16(d + 24);
    tam_paleta = 3;
  } else if (cabecera >= 40 && cabecera <= 124) {
    if (n < 14 + static_cast<std::size_t>(cabecera)) return false;
    ancho = static_cast<std::int32_t>(le32(d + 18));
    alto = static_cast<std::int32_t>(le32(d + 22));
    bits = le16(d + 28);
    compresion = le32(d + 30);
    colores = le32(d + 46);
    if (compresion == 3 || compresion == 6) {  // BI_BITFIELDS, BI_ALPHABITFIELDS
      const std::size_t mascaras = 14 + 40;    // inside a V2+ header, right after a V1 one
      const int cuantas = (cabecera >= 56 || compresion == 6) ? 4 : 3;
      if (n < mascaras + 4 * cuantas) return false;
      for (int i = 0; i < cuantas; ++i) m[i] = le32(d + mascaras + 4 * i);
    } else if (compresion != 0) {
      return false;  // run-length and embedded JPEG/PNG are not read
    }
  } else {
    return false;
  }
  const bool de_arriba = alto < 0;
  if (de_arriba) alto = -alto;
  if (ancho <= 0 || alto <= 0 || ancho > 1000000 || alto > 1000000) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if ((compresion == 3 || compresion == 6) && bits != 16 && bits != 32) return false;
  if (bits == 16 && compresion == 0) m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
  if (bits == 32 && compresion == 0) m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF;
  const u64 paso = (static_cast<u64>(ancho) * bits + 31) / 32 * 4;
  if (desde > n || paso * static_cast<u64>(alto) > n - desde) return false;
  const std::size_t paleta_desde = 14 + cabecera;
  std::size_t en_paleta = 0;
  if (bits <= 8) {
    en_paleta = colores && colores < (1u << bits) ? colores : (1u << bits);
    if (paleta_desde + en_paleta * tam_paleta > desde) return false;
  }
  const u8 canales = (bits == 16 || bits == 32) && m[3] ? 4 : 3;
  if (!reservar(s, static_cast<u64>(ancho), static_cast<u64>(alto), canales, limite)) return false;
  const Campo campos[4] = {Campo(m[0]), Campo(m[1]), Campo(m[2]), Campo(m[3])};
  for (std::int64_t y = 0; y < alto; ++y) {
    const u8* fila = d + desde + paso * static_cast<u64>(de_arriba ? y : alto - 1 - y);
    u8* destino = s.imagen.pixeles.data() + static_cast<std::size_t>(y * ancho * canales);
    for (std::int64_t x = 0; x < ancho; ++x, destino += canales) {
      if (bits <= 8) {
        const unsigned bit = static_cast<unsigned>(x) * bits;
        const unsigned i = (fila[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (i >= en_paleta) continue;
        const u8* c = d + paleta_desde + i * tam_paleta;
        destino[0] = c[2], destino[1] = c[1], destino[2] = c[0];
      } else if (bits == 24) {
        const u8* c = fila + x * 3;
        destino[0] = c[2], destino[1] = c[1], destino[2] = c[0];
      } else {
        const std::uint32_t v = bits == 16 ? le16(fila + x * 2) : le32(fila + x * 4);
        for (int c = 0; c < canales; ++c) destino[c] = campos[c].de(v);
      }
    }
  }
  return true;
}

}  // namespace

FormatoImagen picture_format(std::string_view datos) {
  auto empieza = [&](std::string_view p) { return datos.substr(0, p.size()) == p; };
  if (empieza("\x89PNG\r\n\x1a\n")) return FormatoImagen::png;
  if (empieza("\xFF\xD8\xFF")) return FormatoImagen::jpeg;
  if (empieza("GIF87a") || empieza("GIF89a")) return FormatoImagen::gif;
  if (datos.size() >= 12 && empieza("RIFF") && datos.substr(8, 4) == "WEBP") return FormatoImagen::webp;
  if (empieza("BM")) return FormatoImagen::bmp;
  return FormatoImagen::desconocido;
}

Resultado<Imagen> decode_picture(std::string_view datos, std::uint64_t limite) {
  const LectorMemoria l{reinterpret_cast<const u8*>(datos.data()), datos.size()};
  Salida s;
  bool hecho = false;
  switch (picture_format(datos)) {
    case FormatoImagen::png: {
      std::vector<png_bytep> filas;
      hecho = decodificar_png(l, limite, &s, &filas);
      break;
    }
    case FormatoImagen::jpeg: {
      std::vector<u8> fila;
      hecho = decodificar_jpeg(l, limite, &s, &fila);
      break;
    }
    case FormatoImagen::gif:
      hecho = decodificar_gif(l, limite, s);
      break;
    case FormatoImagen::webp:
      hecho = decodificar_webp(l, limite, s);
      break;
    case FormatoImagen::bmp:
      hecho = decodificar_bmp(l, limite, s);
      break;
    case FormatoImagen::desconocido:
      break;
  }
  if (!hecho) return Resultado<Imagen>::fallo(s.error);
  return std::move(s.imagen);
}

Resultado<std::string> encode_png(const Imagen& imagen) {
  static constexpr png_uint_32 formatos[] = {0, PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
  if (imagen.canales < 1 || imagen.canales > 4 || imagen.ancho == 0 || imagen.alto == 0 ||
      imagen.pixeles.size() != static_cast<std::size_t>(imagen.ancho) * imagen.alto * imagen.canales)
    return Resultado<std::string>::fallo(kErrorInvalidData);
  png_image im;
  std::memset(&im, 0, sizeof im);
  im.version = PNG_IMAGE_VERSION;
  im.width = imagen.ancho;
  im.height = imagen.alto;
  im.format = formatos[imagen.canales];
  png_alloc_size_t tam = 0;
  if (!png_image_write_get_memory_size(im, tam, 0, imagen.pixeles.data(), 0, nullptr))
    return Resultado<std::string>::fallo(kErrorInvalidData);
  std::string salida(tam, '\0');
  if (!png_image_write_to_memory(&im, salida.data(), &tam, 0, imagen.pixeles.data(), 0, nullptr))
    return Resultado<std::string>::fallo(kErrorInvalidData);
  salida.resize(tam);
  return salida;
}

}  // namespace win
