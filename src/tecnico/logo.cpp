/*
 * Turns Base64 text, with or without a data URL prefix, into PNG bytes of a picture that fits a
 * fixed box. prepare_logo drives the rest: it strips the prefix, decodes strictly, has the win
 * functions read the picture, asks logo_size for the target and calls shrink_area_average only
 * when that differs from the source. A step that fails ends the work with an empty result.
 */
#include "tecnico/logo.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tecnico {

std::optional<std::string> decode_base64_strict(std::string_view texto) {
  if (texto.size() % 4 != 0) return std::nullopt;
  // Four characters give at most three bytes; with padding the real count n is smaller, and the
  // resize below cuts the rest.
  std::string salida(texto.size() / 4 * 3, '\0');
  std::size_t n = 0;
  const char* fin = nullptr;
  // Given an end pointer, sodium reports where it stopped instead of failing on trailing
  // characters, so that point must be compared with the end of the text.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(salida.data()), salida.size(), texto.data(), texto.size(),
                        nullptr, &n, &fin, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fin != texto.data() + texto.size())
    return std::nullopt;
  salida.resize(n);
  return salida;
}

Medidas logo_size(std::uint32_t ancho, std::uint32_t alto) {
  if (ancho <= LOGO_ANCHO && alto <= LOGO_ALTO) return {ancho, alto};
  // The tighter side decides: 1000 x 200 gives min(0.48, 0.8) = 0.48, hence 480 x 96.
  const double razon = std::min(double(LOGO_ANCHO) / ancho, double(LOGO_ALTO) / alto);
  auto medida = [&](std::uint32_t v) {
    // A very long picture keeps at least one pixel: 10000 x 5 scales by 0.048, and 0.24 would
    // round to 0.
    return static_cast<std::uint32_t>(std::max(1.0, std::round(static_cast<double>(v) * razon)));
  };
  return {medida(ancho), medida(alto)};
}

win::Imagen shrink_area_average(const win::Imagen& f, std::uint32_t ancho, std::uint32_t alto) {
  const std::size_t c = f.canales;
  const double sx = double(f.ancho) / ancho, sy = double(f.alto) / alto;
  win::Imagen r;
  r.ancho = ancho;
  r.alto = alto;
  r.canales = f.canales;
  r.pixeles.resize(static_cast<std::size_t>(ancho) * alto * c);
  std::vector<double> fila(static_cast<std::size_t>(ancho) * c), suma(fila.size());
  // Source cells [i, i+1) overlapping [a, b), with the length of the overlap.
  auto cubre = [](double a, double b, std::uint32_t limite, auto&& hacer) {
    const auto desde = static_cast<std::uint32_t>(std::floor(a));
    // The limit keeps a rounding error in b from reaching past the last source row or column.
    const auto hasta = std::min<std::uint32_t>(limite, static_cast<std::uint32_t>(std::ceil(b)));
    for (std::uint32_t i = desde; i < hasta; ++i) {
      // With 3 columns shrunk to 2, target 0 covers [0, 1.5): column 0 weighs 1 and column 1
      // weighs 0.5.
      const double peso = std::min(b, i + 1.0) - std::max(a, double(i));
      if (peso > 0) hacer(i, peso);
    }
  };
  for (std::uint32_t ty = 0; ty < alto; ++ty) {
    std::fill(suma.begin(), suma.end(), 0.0);
    cubre(ty * sy, (ty + 1) * sy, f.alto, [&](std::uint32_t y, double py) {
      const std::uint8_t* src = f.pixeles.data() + static_cast<std::size_t>(y) * f.ancho * c;
      std::fill(fila.begin(), fila.end(), 0.0);
      for (std::uint32_t tx = 0; tx < ancho; ++tx)
        cubre(tx * sx, (tx + 1) * sx, f.ancho, [&](std::uint32_t x, double px) {
          for (std::size_t k = 0; k < c; ++k) fila[tx * c + k] += px * src[x * c + k];
        });
      for (std::size_t k = 0; k < suma.size(); ++k) suma[k] += py * fila[k];
    });
    // The weights of one target pixel add up to this area, so dividing by it gives the mean.
    const double area = sx * sy;
    std::uint8_t* out = r.pixeles.data() + static_cast<std::size_t>(ty) * ancho * c;
    for (std::size_t k = 0; k < suma.size(); ++k)
      out[k] = static_cast<std::uint8_t>(std::clamp(std::round(suma[k] / area), 0.0, 255.0));
  }
  return r;
}

std::optional<std::string> prepare_logo(std::string_view imagen) {
  constexpr std::string_view MARCA = "base64,";
  if (auto i = imagen.find(MARCA); i != std::string_view::npos) imagen.remove_prefix(i + MARCA.size());
  // Text that could not decode within the size limit is refused unread.
  if (imagen.size() > (LOGO_MAXIMO_BYTES + 2) / 3 * 4) return std::nullopt;
  auto bytes = decode_base64_strict(imagen);
  if (!bytes || bytes->empty() || bytes->size() > LOGO_MAXIMO_BYTES) return std::nullopt;
  auto picture = win::decode_picture(*bytes, win::kLimiteDecodificar);
  if (!picture) return std::nullopt;
  const Medidas m = logo_size(picture->ancho, picture->alto);
  if (m.ancho != picture->ancho || m.alto != picture->alto) *picture = shrink_area_average(*picture, m.ancho, m.alto);
  auto png = win::encode_png(*picture);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace tecnico
