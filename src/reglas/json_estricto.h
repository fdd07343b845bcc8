#pragma once
// A strict JSON reader for the documents we accept from outside (rule files,
// known-folder files, own-rules files). It keeps every member of an object in
// document order, repeats included, so each format decides which keys may not
// repeat; numbers keep their JSON kind, so a reader can refuse "1.0", "-1" or
// "1e3" where a whole number is due. Nesting is capped so no document can run
// the readers (or the destructor) deep into the stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace reglas::json {

struct Miembro;

struct Valor {
  enum class Tipo : std::uint8_t { nulo, booleano, natural, negativo, decimal, texto, lista, objeto };
  Tipo tipo = Tipo::nulo;
  bool booleano = false;
  std::uint64_t natural = 0;      // only for Tipo::natural
  std::string texto;              // Tipo::texto
  std::vector<Valor> elementos;   // Tipo::lista
  std::vector<Miembro> miembros;  // Tipo::objeto, repeats kept
};

// One member of an object. A struct of its own, not std::pair, because a pair
// holding the enclosing type is not portable (clang refuses it).
struct Miembro {
  std::string first;
  Valor second;
};

struct ErrorJson {
  std::string mensaje;
  std::size_t linea = 0;  // 1-based; 0 when the fault is not about the syntax
  std::size_t columna = 0;
};

inline constexpr std::size_t PROFUNDIDAD_MAXIMA = 127;

// Standard JSON; only space, tab, LF and CR around the value; a byte-order
// mark is not white space; arrays and objects deeper than `profundidad_maxima`
// are refused.
std::variant<Valor, ErrorJson> leer(std::string_view texto, std::size_t profundidad_maxima = PROFUNDIDAD_MAXIMA);

const char* nombre_tipo(Valor::Tipo tipo);

}  // namespace reglas::json
