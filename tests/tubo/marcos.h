#pragma once
// Frames built by hand and a pipe made of bytes, for the reader's tests.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mft/registros.h"
#include "tubo/marcos.h"
#include "win/entorno.h"

namespace prueba {

inline std::string le(std::uint64_t v, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
  return s;
}

inline std::string marco(std::uint8_t kind, char letra, const std::string& carga) {
  return std::string(1, char(kind)) + letra + le(carga.size(), 4) + carga;
}

inline std::string progreso(std::uint64_t hecho, std::uint64_t total) { return le(hecho, 8) + le(total, 8); }

inline mft::VolumeTableRecord reg(std::uint64_t n, std::uint64_t padre, std::string nombre, bool dir = false) {
  mft::VolumeTableRecord r;
  r.record_number = n;
  r.parent_number = padre;
  r.name = std::move(nombre);
  r.directory = dir;
  r.attributes = dir ? 0x10 : 0x20;
  r.size = dir ? 0 : n * 3;
  return r;
}

// The analysis side of a pipe that holds fixed bytes, handed out in small
// uneven pieces so that every read is partial; the client is this process.
class FuenteBytes : public tubo::Fuente {
 public:
  explicit FuenteBytes(std::string b) : b_(std::move(b)) {}
  win::CodigoError connect() override { return win::kErrorPipeConnected; }
  win::Resultado<std::size_t> read(void* d, std::size_t n) override {
    if (pos_ >= b_.size()) return win::Resultado<std::size_t>::fallo(win::kErrorBrokenPipe);
    std::size_t k = std::min({n, b_.size() - pos_, std::size_t(1 + (pos_ % 7) * 1000)});
    std::memcpy(d, b_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  win::Resultado<win::DWORD> client_process_id() override { return win::DWORD(win::GetCurrentProcessId()); }
  void disconnect() override {}
  std::size_t* leido = nullptr;
  ~FuenteBytes() override {
    if (leido) *leido = pos_;
  }

 private:
  std::string b_;
  std::size_t pos_ = 0;
};

// A state whose only allowed client is this process, fed with `bytes`.
inline void leer_bytes(tubo::HelperPipeState& st, std::string bytes, std::size_t* leido = nullptr) {
  auto f = std::make_unique<FuenteBytes>(std::move(bytes));
  f->leido = leido;
  st.pipe = std::move(f);
  st.allowed_process = win::DWORD(win::GetCurrentProcessId());
  st.allowed_known = true;
  tubo::read_helper_pipe(st);
}

}  // namespace prueba
