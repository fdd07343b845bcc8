/*
 * Reads the wall clock as whole Unix seconds and makes random 128-bit identifiers in hexadecimal.
 */
#include "plataforma/tiempo.h"

#include <sodium.h>

#include <chrono>

#include "win/reloj.h"

namespace plataforma {

std::uint64_t unix_now_secs() {
  auto d = win::ahora().time_since_epoch();
  // floor rounds down, so half a second before 1970 gives -1 and then 0.
  auto s = std::chrono::floor<std::chrono::seconds>(d).count();
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string new_random_id() {
  // The static runs sodium_init once, ahead of the first draw.
  static const bool listo = sodium_init() >= 0;
  (void)listo;
  unsigned char bytes[16];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char hex[] = "0123456789abcdef";
  std::string r;
  r.reserve(32);
  for (unsigned char b : bytes) {
    r += hex[b >> 4];
    r += hex[b & 0xF];
  }
  return r;
}

}  // namespace plataforma
