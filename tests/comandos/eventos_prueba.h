#pragma once
// The window's events as a command body sends them, kept for the test to
// read, with an optional hook run on the sending thread after each one.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/eventos.h"

namespace prueba {

class Eventos : public lib::EmisorEventos {
 public:
  using J = nlohmann::ordered_json;
  bool emit(std::string_view nombre, const J& payload) override {
    std::function<void(std::string_view, const J&)> hacer;
    {
      std::lock_guard g(m_);
      todos_.emplace_back(std::string(nombre), payload);
      hacer = hacer_;
    }
    if (hacer) hacer(nombre, payload);
    return true;
  }
  std::vector<std::pair<std::string, J>> todos() {
    std::lock_guard g(m_);
    return todos_;
  }
  std::vector<J> de(std::string_view nombre) {
    std::vector<J> r;
    for (auto& [n, p] : todos())
      if (n == nombre) r.push_back(p);
    return r;
  }
  void clear() {
    std::lock_guard g(m_);
    todos_.clear();
  }
  void al_emitir(std::function<void(std::string_view, const J&)> f) {
    std::lock_guard g(m_);
    hacer_ = std::move(f);
  }

 private:
  std::mutex m_;
  std::vector<std::pair<std::string, J>> todos_;
  std::function<void(std::string_view, const J&)> hacer_;
};

}  // namespace prueba
