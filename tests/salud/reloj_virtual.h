#pragma once
// A monotonic clock that moves only when the code under test sleeps (or, with
// `paso`, by that much at every reading), up to a ceiling where sleeps wait
// for real a little and leave it there.
#include <atomic>
#include <chrono>
#include <thread>

#include "win/reloj.h"

namespace prueba {

class RelojVirtual {
 public:
  explicit RelojVirtual(std::chrono::nanoseconds tope = std::chrono::hours(1),
                        std::chrono::nanoseconds paso = std::chrono::nanoseconds(0))
      : tope_(tope.count()), paso_(paso.count()) {
    win::set_monotonic_clock_for_test([this] {
      const auto v = paso_ ? avanzar(paso_) : ns_.load();
      return win::Monotono::time_point(std::chrono::nanoseconds(v));
    });
    win::set_sleep_for_test([this](std::chrono::nanoseconds d) {
      if (ns_.load() + d.count() > tope_) {
        ns_.store(std::max(ns_.load(), tope_));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        ns_ += d.count();
        std::this_thread::yield();
      }
    });
  }
  ~RelojVirtual() {
    win::set_monotonic_clock_for_test({});
    win::set_sleep_for_test({});
  }
  RelojVirtual(const RelojVirtual&) = delete;
  RelojVirtual& operator=(const RelojVirtual&) = delete;

  std::chrono::nanoseconds ahora() const { return std::chrono::nanoseconds(ns_.load()); }
  bool en_el_tope() const { return ns_.load() >= tope_; }

 private:
  long long avanzar(long long d) {
    long long v = ns_.load();
    while (!ns_.compare_exchange_weak(v, std::min(v + d, tope_))) {}
    return std::min(v + d, tope_);
  }
  std::atomic<long long> ns_{0};
  long long tope_;
  long long paso_;
};

}  // namespace prueba
