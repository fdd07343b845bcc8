#pragma once
// BLAKE3 (default hash mode, 32-byte output), incremental. Whole chunks are
// hashed several at a time with the widest vector kernel the processor has
// (AVX-512, AVX2 or SSE4.1, chosen at run time); the portable kernel is kept
// for other processors and as the reference the others are checked against.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lib {

using Blake3Digest = std::array<std::uint8_t, 32>;

enum class Blake3Kernel : std::uint8_t { kPortable, kSse41, kAvx2, kAvx512 };

// The widest kernel this processor (and its operating system) can run.
Blake3Kernel blake3_best_kernel();
bool blake3_kernel_available(Blake3Kernel k);

class Blake3 {
 public:
  Blake3();
  // A kernel the processor cannot run falls back to the best one it can.
  explicit Blake3(Blake3Kernel k);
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
  Blake3Kernel nucleo_;
};

Blake3Digest blake3(std::string_view datos);
Blake3Digest blake3(std::string_view datos, Blake3Kernel k);

}  // namespace lib
