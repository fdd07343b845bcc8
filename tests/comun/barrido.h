#pragma once
// Which hooked layer calls a fault or kill sweep takes. Every call is the
// strongest check and, under the sanitizers, the slowest part of the run: the
// everyday run takes the first and last calls of the range (where a step
// begins and ends) and an even spread between them; with
// QUORVANE_BARRIDO_COMPLETO=1 (scripts/probar --completo) it takes them all.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace prueba {

inline bool barrido_completo() {
  const char* v = std::getenv("QUORVANE_BARRIDO_COMPLETO");
  return v && std::strcmp(v, "1") == 0;
}

// How many random moments a kill sweep tries: a few every day, 24 in the
// whole run.
inline int pruebas_al_azar() { return barrido_completo() ? 24 : 3; }

// The calls from `desde` to `hasta` (both included) that a sweep takes: all of
// them in a whole sweep or when there are no more than `como_mucho`; else the
// first and last four and an even spread, `como_mucho` in all.
inline std::vector<std::uint64_t> puntos_de_barrido(std::uint64_t desde, std::uint64_t hasta,
                                                    std::uint64_t como_mucho = 40) {
  std::vector<std::uint64_t> r;
  if (hasta < desde) return r;
  const std::uint64_t n = hasta - desde + 1;
  if (barrido_completo() || n <= como_mucho || como_mucho < 10) {
    for (std::uint64_t i = desde; i <= hasta; ++i) r.push_back(i);
    return r;
  }
  constexpr std::uint64_t kBordes = 4;
  for (std::uint64_t i = 0; i < kBordes; ++i) r.push_back(desde + i);
  const std::uint64_t medio = como_mucho - 2 * kBordes;
  const std::uint64_t primero = desde + kBordes, ultimo = hasta - kBordes;  // the spread lies strictly between
  for (std::uint64_t k = 1; k <= medio; ++k) {
    const std::uint64_t p = primero + (ultimo - primero) * k / (medio + 1);
    if (p > r.back()) r.push_back(p);
  }
  for (std::uint64_t i = kBordes; i > 0; --i)
    if (hasta + 1 - i > r.back()) r.push_back(hasta + 1 - i);
  return r;
}

// The same for one of `partes` tests that share a sweep (call n goes to test
// n mod partes): the spread is taken among this test's own calls.
inline std::vector<std::uint64_t> puntos_de_barrido_de(std::uint64_t desde, std::uint64_t hasta, std::uint64_t parte,
                                                       std::uint64_t partes, std::uint64_t como_mucho = 16) {
  std::vector<std::uint64_t> r;
  std::uint64_t primero = desde + (parte + partes - desde % partes) % partes;
  if (primero > hasta) return r;
  for (const std::uint64_t k : puntos_de_barrido(0, (hasta - primero) / partes, como_mucho))
    r.push_back(primero + k * partes);
  return r;
}

}  // namespace prueba
