#pragma once
// BLAKE3 (default hash mode, 32-byte output), incremental. Portable code, no
// SIMD: the table copies hash about as fast as they are written.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lib {

using Blake3Digest = std::array<std::uint8_t, 32>;

class Blake3 {
 public:
  Blake3();
  void update(const void* datos, std::size_t tam);
  void update(std::string_view datos) { update(datos.data(), datos.size()); }
  Blake3Digest finalize() const;  // the hasher stays usable

 private:
  struct Trozo {
    std::array<std::uint32_t, 8> cv;
    std::uint64_t contador = 0;
    std::array<std::uint8_t, 64> bloque{};
    std::uint8_t bloque_tam = 0;
    std::uint8_t bloques_hechos = 0;
  };
  void empezar_trozo(std::uint64_t contador);
  void cerrar_trozo();
  void apilar(const std::array<std::uint32_t, 8>& cv, std::uint64_t total_trozos);

  Trozo trozo_;
  std::array<std::array<std::uint32_t, 8>, 54> pila_{};
  std::uint8_t pila_tam_ = 0;
};

Blake3Digest blake3(std::string_view datos);

}  // namespace lib
