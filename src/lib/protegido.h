#pragma once
// A value behind its own lock: every access goes through lock(), so the
// value cannot be reached without it.
#include <mutex>
#include <utility>

namespace lib {

template <class T>
class Protegido {
 public:
  class Acceso {
   public:
    T& operator*() { return *valor_; }
    T* operator->() { return valor_; }

   private:
    friend class Protegido;
    Acceso(std::mutex& m, T& v) : cierre_(m), valor_(&v) {}
    std::unique_lock<std::mutex> cierre_;
    T* valor_;
  };

  Protegido() = default;
  explicit Protegido(T valor) : valor_(std::move(valor)) {}
  Protegido(const Protegido&) = delete;
  Protegido& operator=(const Protegido&) = delete;

  Acceso lock() { return Acceso(mutex_, valor_); }
  T copy() const {
    std::lock_guard<std::mutex> g(mutex_);
    return valor_;
  }
  void set(T nuevo) {
    std::lock_guard<std::mutex> g(mutex_);
    valor_ = std::move(nuevo);
  }
  // Runs f on the value under the lock and gives back what f returns.
  template <class F>
  auto con(F&& f) {
    std::lock_guard<std::mutex> g(mutex_);
    return f(valor_);
  }
  template <class F>
  auto con(F&& f) const {
    std::lock_guard<std::mutex> g(mutex_);
    return f(valor_);
  }
  // Takes the value out, leaving an empty one (the requested screen and folder).
  T take() {
    std::lock_guard<std::mutex> g(mutex_);
    return std::exchange(valor_, T{});
  }

 private:
  mutable std::mutex mutex_;
  T valor_{};
};

}  // namespace lib
