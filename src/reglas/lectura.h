#pragma once
// Typed reading of the strict JSON tree, shared by the document readers.
// A fault throws FalloLectura with a short text; the readers turn it into
// their own error answer, so no caller ever sees the exception.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "reglas/json_estricto.h"

namespace reglas::lectura {

struct FalloLectura : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void fallar(const std::string& que);

const json::Valor& objeto(const json::Valor& v, std::string_view donde);
const json::Valor& lista(const json::Valor& v, std::string_view donde);
std::string texto(const json::Valor& v, std::string_view donde);
std::optional<std::string> texto_o_nulo(const json::Valor& v, std::string_view donde);
std::vector<std::string> textos(const json::Valor& v, std::string_view donde);
std::uint64_t natural(const json::Valor& v, std::string_view donde);
bool booleano(const json::Valor& v, std::string_view donde);

// Remembers which keys of a table were seen, so a second one is refused.
class Vistas {
 public:
  // true the first time `clave` is marked; a repeat throws.
  void marcar(std::string_view clave, std::string_view donde);
  bool vista(std::string_view clave) const;

 private:
  std::vector<std::string> claves_;
};

}  // namespace reglas::lectura
