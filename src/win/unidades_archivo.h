#pragma once
// The file QUORVANE_UNIDADES names, read the same way on both sides: the map
// that stands in for the machine's drives (tests, image-backed volumes).
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "win/unidades.h"

namespace win::interno {

// A member's "carpeta" in its system's form (no trailing separator except a
// root's own); nothing when it is not an absolute folder of that system.
using FormaDeCarpeta = std::function<std::optional<std::string>(const std::string&)>;

// The members of the file, in file order, with only what the file says;
// nothing when it is unreadable or malformed, and the reason in `error`.
std::optional<std::vector<Unidad>> drive_map_file(const std::string& archivo, const FormaDeCarpeta& forma,
                                                  std::string& error);

// Every load of a map, kept for the process's life: callers may hold
// references into an earlier one. The current one is one atomic load.
template <class Mapa>
class CargasDelMapa {
 public:
  template <class Cargar>
  const Mapa& actual(Cargar cargar) {
    if (const Mapa* m = actual_.load(std::memory_order_acquire)) return *m;
    std::lock_guard g(m_);
    if (const Mapa* m = actual_.load(std::memory_order_acquire)) return *m;
    return poner(cargar());
  }
  template <class Cargar>
  void recargar(Cargar cargar) {
    std::lock_guard g(m_);
    poner(cargar());
  }

 private:
  const Mapa& poner(std::unique_ptr<Mapa> m) {
    versiones_.push_back(std::move(m));
    actual_.store(versiones_.back().get(), std::memory_order_release);
    return *versiones_.back();
  }
  std::mutex m_;
  std::vector<std::unique_ptr<Mapa>> versiones_;
  std::atomic<const Mapa*> actual_{nullptr};
};

}  // namespace win::interno
