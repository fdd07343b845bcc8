#include "win/vista.h"

#include <utility>

namespace win {

VistaArchivo::VistaArchivo(VistaArchivo&& o) noexcept
    : p_(std::exchange(o.p_, nullptr)), tam_(std::exchange(o.tam_, 0)) {}

VistaArchivo& VistaArchivo::operator=(VistaArchivo&& o) noexcept {
  if (this != &o) {
    liberar();
    p_ = std::exchange(o.p_, nullptr);
    tam_ = std::exchange(o.tam_, 0);
  }
  return *this;
}

VistaArchivo::~VistaArchivo() { liberar(); }

}  // namespace win
