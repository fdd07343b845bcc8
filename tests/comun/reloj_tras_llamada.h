#pragma once
// The program's monotonic clock for a tool that hangs until its limit: it
// stands still until the stand-in tools' log (QUORVANE_HERRAMIENTAS_LOG)
// holds `marca`, so the limit counts from where the clock stood; then each
// reading moves it a second, up to `tope`. A limit below `tope` is met after
// a moment of real waiting, whatever the machine's load; one above it never.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include "win/pruebas.h"
#include "win/reloj.h"

namespace prueba {

class RelojTrasLlamada {
 public:
  RelojTrasLlamada(std::string log, std::string marca, std::chrono::seconds tope)
      : log_(std::move(log)), marca_(std::move(marca)), tope_(tope.count()) {
    win::set_monotonic_clock_for_test([this] {
      long long s = segundos_.load();
      if (s < tope_ && llamada()) segundos_.compare_exchange_strong(s, s + 1);
      return win::Monotono::time_point(std::chrono::seconds(segundos_.load()));
    });
  }
  ~RelojTrasLlamada() { win::set_monotonic_clock_for_test({}); }
  RelojTrasLlamada(const RelojTrasLlamada&) = delete;
  RelojTrasLlamada& operator=(const RelojTrasLlamada&) = delete;

  std::chrono::seconds ahora() const { return std::chrono::seconds(segundos_.load()); }

 private:
  bool llamada() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {}).find(marca_) != std::string::npos;
  }
  std::string log_, marca_;
  long long tope_;
  std::atomic<long long> segundos_{0};
};

}  // namespace prueba
