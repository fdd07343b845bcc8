#include "lib/xxh64.h"

#include <bit>
#include <cstring>

namespace lib {
namespace {

static_assert(std::endian::native == std::endian::little, "the lanes are read as little-endian words");

constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

std::uint64_t leer64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
std::uint32_t leer32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t ronda(std::uint64_t acc, std::uint64_t entrada) {
  acc += entrada * P2;
  acc = std::rotl(acc, 31);
  return acc * P1;
}

std::uint64_t fundir(std::uint64_t h, std::uint64_t v) {
  h ^= ronda(0, v);
  return h * P1 + P4;
}

// Whole 32-byte stripes of `p`; returns the bytes taken. The lanes are held
// in locals: the input's bytes may alias the array, so rounds on it would be
// stored and loaded again at every stripe.
std::size_t franjas(std::array<std::uint64_t, 4>& v, const std::uint8_t* p, std::size_t tam) {
  std::uint64_t a = v[0], b = v[1], c = v[2], d = v[3];
  std::size_t hecho = 0;
  for (; hecho + 32 <= tam; hecho += 32) {
    a = ronda(a, leer64(p + hecho));
    b = ronda(b, leer64(p + hecho + 8));
    c = ronda(c, leer64(p + hecho + 16));
    d = ronda(d, leer64(p + hecho + 24));
  }
  v = {a, b, c, d};
  return hecho;
}

}  // namespace

Xxh64::Xxh64(std::uint64_t semilla) : v_{semilla + P1 + P2, semilla + P2, semilla, semilla - P1}, semilla_(semilla) {}

void Xxh64::update(const void* datos, std::size_t tam) {
  auto p = static_cast<const std::uint8_t*>(datos);
  total_ += tam;
  if (resto_tam_ + tam < 32) {
    if (tam) std::memcpy(resto_.data() + resto_tam_, p, tam);
    resto_tam_ += tam;
    return;
  }
  if (resto_tam_) {
    const std::size_t falta = 32 - resto_tam_;
    std::memcpy(resto_.data() + resto_tam_, p, falta);
    franjas(v_, resto_.data(), 32);
    p += falta;
    tam -= falta;
    resto_tam_ = 0;
  }
  const std::size_t hecho = franjas(v_, p, tam);
  resto_tam_ = tam - hecho;
  if (resto_tam_) std::memcpy(resto_.data(), p + hecho, resto_tam_);
}

std::uint64_t Xxh64::digest() const {
  std::uint64_t h;
  if (total_ >= 32) {
    h = std::rotl(v_[0], 1) + std::rotl(v_[1], 7) + std::rotl(v_[2], 12) + std::rotl(v_[3], 18);
    for (const auto v : v_) h = fundir(h, v);
  } else {
    h = semilla_ + P5;
  }
  h += total_;
  const std::uint8_t* p = resto_.data();
  std::size_t n = resto_tam_;
  for (; n >= 8; p += 8, n -= 8) {
    h ^= ronda(0, leer64(p));
    h = std::rotl(h, 27) * P1 + P4;
  }
  if (n >= 4) {
    h ^= static_cast<std::uint64_t>(leer32(p)) * P1;
    h = std::rotl(h, 23) * P2 + P3;
    p += 4;
    n -= 4;
  }
  for (; n > 0; ++p, --n) {
    h ^= *p * P5;
    h = std::rotl(h, 11) * P1;
  }
  h ^= h >> 33;
  h *= P2;
  h ^= h >> 29;
  h *= P3;
  h ^= h >> 32;
  return h;
}

std::uint64_t xxh64(const void* datos, std::size_t tam, std::uint64_t semilla) {
  Xxh64 h(semilla);
  h.update(datos, tam);
  return h.digest();
}

}  // namespace lib
