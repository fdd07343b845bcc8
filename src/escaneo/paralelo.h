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

#include "escaneo/paralelo.h"

#if !defined(QUORVANE_TSAN)
#include <tbb/task_group.h>
#endif

namespace escaneo {

using escaneo::for_each_index;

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
