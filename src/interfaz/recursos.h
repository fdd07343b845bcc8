#pragma once
// The table the build generates (herramientas/empaquetar_interfaz): one
// entry per file of the built interface, sorted by path.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace interfaz {

struct Recurso {
  std::string_view ruta;
  std::size_t tam;  // bytes once decompressed
  std::span<const std::uint8_t> comprimido;
};

std::span<const Recurso> recursos();

}  // namespace interfaz
