#pragma once
// A value or the Windows error code that stopped it.
#include <cassert>
#include <optional>
#include <utility>

#include "win/errores.h"

namespace win {

template <class T>
class Resultado {
 public:
  Resultado(T valor) : valor_(std::move(valor)), error_(kErrorSuccess) {}
  static Resultado fallo(DWORD error) { return Resultado(error, 0); }

  bool ok() const { return valor_.has_value(); }
  explicit operator bool() const { return ok(); }
  DWORD error() const { return error_; }
  T& operator*() {
    assert(ok());
    return *valor_;
  }
  const T& operator*() const {
    assert(ok());
    return *valor_;
  }
  T* operator->() {
    assert(ok());
    return &*valor_;
  }
  const T* operator->() const {
    assert(ok());
    return &*valor_;
  }
  T valor_o(T otro) const { return ok() ? *valor_ : std::move(otro); }

 private:
  Resultado(DWORD error, int) : error_(error == kErrorSuccess ? kErrorGenFailure : error) {}
  std::optional<T> valor_;
  DWORD error_;
};

// For calls that give nothing back but may fail: ERROR_SUCCESS or the code.
using CodigoError = DWORD;

}  // namespace win
