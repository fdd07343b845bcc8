#pragma once
// Threads that wait for each other, round after round, as std::barrier does.
// Not std::barrier or std::latch: GCC 12's libstdc++ builds their waits, where
// there is no futex (Windows), from a mutex and a condition variable and reads
// the value before taking the mutex, so a wake-up between the two is lost and
// the thread waits for ever.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sincronia {

class Encuentro {
 public:
  explicit Encuentro(int hilos) : hilos_(hilos) {}
  Encuentro(const Encuentro&) = delete;
  Encuentro& operator=(const Encuentro&) = delete;

  // Returns once every one of the threads has come to this round.
  void arrive_and_wait() {
    std::unique_lock<std::mutex> l(m_);
    const std::uint64_t ronda = ronda_;
    if (++llegados_ == hilos_) {
      llegados_ = 0;
      ++ronda_;
      cv_.notify_all();
      return;
    }
    cv_.wait(l, [&] { return ronda_ != ronda; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  const int hilos_;
  int llegados_ = 0;
  std::uint64_t ronda_ = 0;
};

}  // namespace sincronia
