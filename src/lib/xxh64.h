#pragma once
// XXH64, the 64-bit non-cryptographic hash of the xxHash family, as its
// reference library computes it (seed 0 unless given), incremental. Several times faster
// than BLAKE3 on one core: for telling apart content that is then confirmed
// with BLAKE3, never for anything kept or trusted on its own.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace lib {

class Xxh64 {
 public:
  explicit Xxh64(std::uint64_t semilla = 0);
  void update(const void* datos, std::size_t tam);
  void update(std::string_view datos) { update(datos.data(), datos.size()); }
  std::uint64_t digest() const;  // the hasher stays usable

 private:
  std::array<std::uint64_t, 4> v_;
  std::uint64_t semilla_;
  std::uint64_t total_ = 0;
  std::array<std::uint8_t, 32> resto_{};
  std::size_t resto_tam_ = 0;
};

std::uint64_t xxh64(const void* datos, std::size_t tam, std::uint64_t semilla = 0);
inline std::uint64_t xxh64(std::string_view datos, std::uint64_t semilla = 0) {
  return xxh64(datos.data(), datos.size(), semilla);
}

}  // namespace lib
