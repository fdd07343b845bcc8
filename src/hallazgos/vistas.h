#pragma once
// The set of lower-cased paths the final assembly has met.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hallazgos {

// The lower-cased paths met so far. A flat table with linear probing over
// one buffer holding every text: a large analysis meets hundreds of
// thousands of paths, and a node-based set or a string per path spends most
// of the assembly on cache misses and allocations.
class RutasVistas {
 public:
  // Room for `cantidad` texts of `bytes` in all before anything grows.
  explicit RutasVistas(std::size_t cantidad, std::size_t bytes = 0) {
    std::size_t n = 16;
    while (n < 2 * cantidad) n *= 2;  // at most half full
    mascara_ = n - 1;
    casillas_.assign(n, Casilla{});
    inicios_.reserve(cantidad + 1);
    inicios_.push_back(0);
    texto_.reserve(bytes);
  }
  // Whether `s` is met for the first time (it is then kept).
  bool agregar(std::string_view s) {
    if (2 * (cuantas() + 1) > casillas_.size()) crecer();
    const std::size_t h = std::hash<std::string_view>{}(s);
    for (std::size_t i = h & mascara_;; i = (i + 1) & mascara_) {
      Casilla& c = casillas_[i];
      if (c.indice == VACIA) {
        c = {h, cuantas()};
        texto_.append(s);
        inicios_.push_back(texto_.size());
        return true;
      }
      if (c.hash == h && texto(c.indice) == s) return false;
    }
  }

  std::size_t casillas() const { return casillas_.size(); }

 private:
  static constexpr std::size_t VACIA = static_cast<std::size_t>(-1);
  struct Casilla {
    std::size_t hash = 0;
    std::size_t indice = VACIA;
  };
  std::size_t cuantas() const { return inicios_.size() - 1; }
  std::string_view texto(std::size_t k) const {
    return std::string_view(texto_).substr(inicios_[k], inicios_[k + 1] - inicios_[k]);
  }
  void crecer() {
    std::vector<Casilla> viejas = std::move(casillas_);
    casillas_.assign(viejas.size() * 2, Casilla{});
    mascara_ = casillas_.size() - 1;
    for (const Casilla& c : viejas) {
      if (c.indice == VACIA) continue;
      std::size_t i = c.hash & mascara_;
      while (casillas_[i].indice != VACIA) i = (i + 1) & mascara_;
      casillas_[i] = c;
    }
  }
  std::vector<Casilla> casillas_;
  std::string texto_;                 // every text kept, one after another
  std::vector<std::size_t> inicios_;  // text k is [inicios_[k], inicios_[k + 1])
  std::size_t mascara_ = 0;
};

}  // namespace hallazgos
