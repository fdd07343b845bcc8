#pragma once
// A deadline on a started process: a read of its pipes waits for the
// process, so a hang would hold the test until ctest ends it. Past the
// deadline the process (and its group) is ended, which closes its pipes and
// ends every read, and the test fails saying what hung.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "win/proceso.h"

namespace prueba {

class Guardia {
 public:
  Guardia(win::Proceso p, std::chrono::seconds plazo, std::string que)
      : hilo_([this, p, plazo, que = std::move(que)]() mutable {
          std::unique_lock l(m_);
          if (cv_.wait_for(l, plazo, [this] { return basta_; })) return;
          if (p.WaitForSingleObject(0) == win::kWaitObject0) return;
          ADD_FAILURE() << que << " still running after " << plazo.count() << " s: ended";
          p.TerminateProcess(9);
        }) {}
  ~Guardia() {
    {
      std::lock_guard l(m_);
      basta_ = true;
    }
    cv_.notify_all();
    hilo_.join();
  }
  Guardia(const Guardia&) = delete;
  Guardia& operator=(const Guardia&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool basta_ = false;
  std::thread hilo_;  // last: starts once the rest is ready
};

}  // namespace prueba
