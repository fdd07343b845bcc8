#pragma once
// A monotonic clock that moves only when the code under test sleeps (or, with
// `paso`, by that much at every reading), up to a ceiling. There each sleep
// waits for real a little and, by default, leaves the clock where it is; with
// `AlTope::sigue` the clock goes on by what was asked, so that code waiting
// for a deadline still gets there however long the real work beside it took.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "win/pruebas.h"
#include "win/reloj.h"

namespace prueba {

enum class AlTope { se_para, sigue };

class RelojVirtual {
 public:
  explicit RelojVirtual(std::chrono::nanoseconds tope = std::chrono::hours(1),
                        std::chrono::nanoseconds paso = std::chrono::nanoseconds(0), AlTope al_tope = AlTope::se_para)
      : tope_(tope.count()), paso_(paso.count()), sigue_(al_tope == AlTope::sigue) {
    win::set_monotonic_clock_for_test([this] {
      const auto v = paso_ ? avanzar(paso_) : ns_.load();
      return win::Monotono::time_point(std::chrono::nanoseconds(v));
    });
    win::set_sleep_for_test([this](std::chrono::nanoseconds d) {
      if (auto f = gancho()) f();
      if (ns_.load() + d.count() > tope_) {
        if (sigue_) ns_ += d.count();
        else ns_.store(std::max(ns_.load(), tope_));
        en_el_tope_.fetch_add(1);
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
  // Sleeps that met the ceiling so far.
  long long dormidas_en_el_tope() const { return en_el_tope_.load(); }
  // Called on the sleeping thread before each sleep (empty: none).
  void al_dormir(std::function<void()> f) {
    std::lock_guard<std::mutex> l(m_);
    al_dormir_ = std::move(f);
  }

 private:
  std::function<void()> gancho() {
    std::lock_guard<std::mutex> l(m_);
    return al_dormir_;
  }
  // Readings stop adding `paso` at the ceiling (the clock never goes back).
  long long avanzar(long long d) {
    long long v = ns_.load();
    while (v < tope_ && !ns_.compare_exchange_weak(v, std::min(v + d, tope_))) {}
    return v < tope_ ? std::min(v + d, tope_) : v;
  }
  std::atomic<long long> ns_{0};
  std::atomic<long long> en_el_tope_{0};
  long long tope_;
  long long paso_;
  bool sigue_;
  std::mutex m_;
  std::function<void()> al_dormir_;
};

}  // namespace prueba
