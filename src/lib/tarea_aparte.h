#pragma once
// One function run on a thread of its own while the caller goes on. A thread
// that cannot be started leaves the work to the caller's wait; a function
// that throws gives nothing instead of losing the caller's answer.
#include <future>
#include <optional>
#include <system_error>
#include <thread>

namespace lib {

template <class T>
class TareaAparte {
 public:
  template <class F>
  explicit TareaAparte(F&& f) : tarea_(std::forward<F>(f)), futuro_(tarea_.get_future()) {
    // The thread holds only `this`, so the task stays here when it cannot start.
    try {
      hilo_ = std::thread([this] { tarea_(); });
      empezada_ = true;
    } catch (const std::system_error&) {}
  }
  TareaAparte(const TareaAparte&) = delete;
  TareaAparte& operator=(const TareaAparte&) = delete;
  ~TareaAparte() {
    if (hilo_.joinable()) hilo_.join();
  }
  // The function's result; nothing when it threw.
  std::optional<T> esperar() {
    if (!empezada_) tarea_();  // never started: run here
    if (hilo_.joinable()) hilo_.join();
    try {
      return futuro_.get();
    } catch (...) {
      return std::nullopt;
    }
  }

 private:
  std::packaged_task<T()> tarea_;
  std::future<T> futuro_;
  std::thread hilo_;
  bool empezada_ = false;
};

}  // namespace lib
