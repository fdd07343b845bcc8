// Picture decoding by content, the pixel limit checked from the header, and
// damaged files refused without a crash.
#include <gtest/gtest.h>

#include "fixtures/imagenes.h"
#include "win/imagen.h"
#include "win/registro.h"

using win::FormatoImagen;

namespace {

struct Caso {
  const char* nombre;
  std::string datos;
  FormatoImagen formato;
  std::uint32_t ancho, alto;
  std::uint8_t canales;
};

std::vector<Caso> casos() {
  return {
      {"png gris", prueba::png(5, 3, 1), FormatoImagen::png, 5, 3, 1},
      {"png gris+alfa", prueba::png(5, 3, 2), FormatoImagen::png, 5, 3, 2},
      {"png rgba", prueba::png(7, 2, 4), FormatoImagen::png, 7, 2, 4},
      {"jpeg", prueba::jpeg(17, 9), FormatoImagen::jpeg, 17, 9, 3},
      {"jpeg gris", prueba::jpeg(8, 8, true), FormatoImagen::jpeg, 8, 8, 1},
      {"gif", prueba::gif(6, 4), FormatoImagen::gif, 6, 4, 4},
      {"webp", prueba::webp(9, 5), FormatoImagen::webp, 9, 5, 3},
      {"webp alfa", prueba::webp(9, 5, true), FormatoImagen::webp, 9, 5, 4},
      {"bmp 24", prueba::bmp(5, 3), FormatoImagen::bmp, 5, 3, 3},
      {"bmp 32", prueba::bmp(4, 2, 32), FormatoImagen::bmp, 4, 2, 4},
  };
}

}  // namespace

TEST(DecodificarImagen, CadaFormatoPorSuContenido) {
  for (const auto& c : casos()) {
    EXPECT_EQ(win::picture_format(c.datos), c.formato) << c.nombre;
    auto i = win::decode_picture(c.datos);
    ASSERT_TRUE(i) << c.nombre << " " << i.error();
    EXPECT_EQ(i->ancho, c.ancho) << c.nombre;
    EXPECT_EQ(i->alto, c.alto) << c.nombre;
    EXPECT_EQ(i->canales, c.canales) << c.nombre;
    EXPECT_EQ(i->pixeles.size(), std::size_t(c.ancho) * c.alto * c.canales) << c.nombre;
  }
}

TEST(DecodificarImagen, PixelesExactosDondeElFormatoNoPierde) {
  for (auto [datos, canales] : {std::pair{prueba::png(7, 3, 4), 4}, std::pair{prueba::webp(7, 3, true), 4},
                                std::pair{prueba::bmp(7, 3), 3}, std::pair{prueba::bmp(7, 3, 32), 4}}) {
    auto i = win::decode_picture(datos);
    ASSERT_TRUE(i);
    EXPECT_EQ(i->pixeles, prueba::imagen(7, 3, std::uint8_t(canales)).pixeles) << canales;
  }
  // Stripes of red and blue; colour 1 transparent leaves those pixels clear.
  auto g = win::decode_picture(prueba::gif(2, 1, true));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->pixeles, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
}

TEST(DecodificarImagen, CabecerasEnormesRechazadasSinReservar) {
  const std::pair<const char*, std::string> bombas[] = {
      {"png", prueba::png_que_dice(100000, 100000)},
      {"jpeg", prueba::jpeg_que_dice(65500, 65500)},
      {"gif", prueba::gif_enorme()},
      {"webp", prueba::webp_que_dice(16384, 16384)},
  };
  for (const auto& [nombre, datos] : bombas) {
    auto i = win::decode_picture(datos);
    ASSERT_FALSE(i) << nombre;
    EXPECT_EQ(i.error(), win::kErrorNotEnoughMemory) << nombre;
  }
  std::string bmp = prueba::bmp(2, 2);
  bmp.replace(18, 8, std::string("\xa0\x86\x01\x00\xa0\x86\x01\x00", 8));  // 100,000 x 100,000
  EXPECT_FALSE(win::decode_picture(bmp));
  // The limit is read against the header: one byte under the pixels' size refuses.
  EXPECT_EQ(win::decode_picture(prueba::png(100, 100, 4), 100 * 100 * 4 - 1).error(), win::kErrorNotEnoughMemory);
  EXPECT_TRUE(win::decode_picture(prueba::png(100, 100, 4), 100 * 100 * 4));
}

TEST(DecodificarImagen, DanadasOCortadasNuncaRompen) {
  for (const auto& c : casos()) {
    for (std::size_t largo : {std::size_t(0), std::size_t(3), c.datos.size() / 3, c.datos.size() / 2}) {
      auto i = win::decode_picture(c.datos.substr(0, largo));
      if (!i) {
        EXPECT_EQ(i.error(), win::kErrorInvalidData) << c.nombre << " " << largo;
      }
    }
    std::string roto = c.datos;
    for (std::size_t k = 12; k < roto.size(); k += 7) roto[k] = char(roto[k] ^ 0x5A);
    (void)win::decode_picture(roto);
  }
  EXPECT_EQ(win::decode_picture("no es una imagen").error(), win::kErrorInvalidData);
}

TEST(DecodificarImagen, PngDeIdaYVuelta) {
  for (std::uint8_t canales = 1; canales <= 4; ++canales) {
    const win::Imagen i = prueba::imagen(11, 4, canales);
    auto png = win::encode_png(i);
    ASSERT_TRUE(png);
    auto otra = win::decode_picture(*png);
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra->canales, canales);
    EXPECT_EQ(otra->pixeles, i.pixeles);
  }
  EXPECT_FALSE(win::encode_png(win::Imagen{2, 2, 3, {1, 2, 3}}));
}
