#pragma once
// The data-parallel pool (duplicate search, the move engine's per-file tests): every index of a
// list handled once, pieces as small as one index; two jobs side by side.
// oneTBB normally; under ThreadSanitizer plain threads, because the oneTBB
// library is not instrumented and its hand-offs between workers would hide
// (and invent) races in the code it runs.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <utility>
#include <vector>

#if !defined(QUORVANE_TSAN)
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#endif

namespace escaneo {

template <class F>
void for_each_index(std::size_t n, F&& hacer) {
#if defined(QUORVANE_TSAN)
  std::atomic<std::size_t> siguiente{0};
  const std::size_t hilos = std::min<std::size_t>(n, std::max(2u, std::thread::hardware_concurrency()));
  std::vector<std::thread> v;
  for (std::size_t h = 0; h < hilos; ++h)
    v.emplace_back([&] {
      for (std::size_t k; (k = siguiente.fetch_add(1)) < n;) hacer(k);
    });
  for (auto& t : v) t.join();
#else
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 1), [&](const tbb::blocked_range<std::size_t>& r) {
    for (auto k = r.begin(); k != r.end(); ++k) hacer(k);
  });
#endif
}

template <class A, class B>
void side_by_side(A&& a, B&& b) {
#if defined(QUORVANE_TSAN)
  std::thread t(std::forward<A>(a));
  b();
  t.join();
#else
  tbb::task_group g;
  g.run(std::forward<A>(a));
  g.run(std::forward<B>(b));
  g.wait();
#endif
}

}  // namespace escaneo
