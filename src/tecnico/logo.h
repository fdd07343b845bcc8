#pragma once
// The technician's logo: the picture sent by the settings card, checked,
// shrunk to at most 480 x 160 pixels and turned into PNG.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "win/imagen.h"

namespace tecnico {

inline constexpr std::uint32_t LOGO_ANCHO = 480;
inline constexpr std::uint32_t LOGO_ALTO = 160;
inline constexpr std::size_t LOGO_MAXIMO_BYTES = 15728640;

// Standard Base64 with its "=" padding and zero spare bits, nothing else
// (no blanks); nothing when the text is not exactly that.
std::optional<std::string> decode_base64_strict(std::string_view texto);

// The size a picture is shrunk to (proportions kept, never enlarged).
struct Medidas {
  std::uint32_t ancho, alto;
};
Medidas logo_size(std::uint32_t ancho, std::uint32_t alto);

// Each target pixel the average of the source area it covers.
win::Imagen shrink_area_average(const win::Imagen& fuente, std::uint32_t ancho, std::uint32_t alto);

// From the `imagen` text (a data URL or bare Base64, already trimmed and not
// empty) to the PNG bytes to store; nothing when the picture is refused.
std::optional<std::string> prepare_logo(std::string_view imagen);

}  // namespace tecnico
