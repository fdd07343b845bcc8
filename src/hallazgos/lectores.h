#pragma once
// The reading threads of the duplicate search. Each takes the next index and
// blocks in its reads; none spins waiting for work, and they end with the
// list (a compute pool's workers spin between short jobs, and the search
// hands out hundreds of them). More threads than processors: most of their
// time is spent waiting on the disk, and several reads at once keep a
// solid-state disk busy.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace hallazgos {

// As many as processors, 8 to 16. Cold, 2,200 files of one size on a
// virtual solid-state disk took 0.35-0.43 s this way on two processors,
// where the compute pool's two threads took 0.77-1.07 s; warm, no slower.
inline std::size_t reader_threads() { return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 8, 16); }

// `hacer(k)` once for every k below n, on up to `hilos` threads (the caller's
// one of them); the first exception a call throws ends the handing out and
// is thrown here once all have stopped.
template <class F>
void read_each(std::size_t n, std::size_t hilos, F&& hacer) {
  std::atomic<std::size_t> siguiente{0};
  std::exception_ptr fallo;
  std::mutex m;
  auto trabajar = [&] {
    for (std::size_t k; (k = siguiente.fetch_add(1, std::memory_order_relaxed)) < n;) {
      try {
        hacer(k);
      } catch (...) {
        std::lock_guard<std::mutex> g(m);
        if (!fallo) fallo = std::current_exception();
        siguiente.store(n, std::memory_order_relaxed);
      }
    }
  };
  std::vector<std::thread> otros;
  const std::size_t extra = std::min(n, hilos) > 1 ? std::min(n, hilos) - 1 : 0;
  otros.reserve(extra);
  for (std::size_t i = 0; i < extra; ++i) {
    try {
      otros.emplace_back(trabajar);
    } catch (const std::system_error&) {
      break;  // fewer threads, the same work
    }
  }
  trabajar();
  for (auto& t : otros) t.join();
  if (fallo) std::rethrow_exception(fallo);
}

template <class F>
void read_each(std::size_t n, F&& hacer) {
  read_each(n, reader_threads(), std::forward<F>(hacer));
}

}  // namespace hallazgos
