/*
 * Checks the kind of a parsed JSON value and hands back its content, or throws through fallar with
 * the place, the kind expected and the kind found. `objeto` and `lista` return the very value they
 * were given, so the reference lasts only as long as the tree, while the text readers return
 * copies. Vistas is a separate check that the reader of an object has to make, since the tree
 * keeps repeated members.
 */
#include "reglas/lectura.h"

#include <algorithm>

namespace reglas::lectura {

using json::Valor;

void fallar(const std::string& que) { throw FalloLectura(que); }

namespace {
[[noreturn]] void tipo_malo(const Valor& v, std::string_view donde, const char* esperado) {
  fallar(std::string(donde) + ": se esperaba " + esperado + " y hay " + json::nombre_tipo(v.tipo));
}
}  // namespace

const Valor& objeto(const Valor& v, std::string_view donde) {
  if (v.tipo != Valor::Tipo::objeto) tipo_malo(v, donde, "un objeto");
  return v;
}

const Valor& lista(const Valor& v, std::string_view donde) {
  if (v.tipo != Valor::Tipo::lista) tipo_malo(v, donde, "una lista");
  return v;
}

std::string texto(const Valor& v, std::string_view donde) {
  if (v.tipo != Valor::Tipo::texto) tipo_malo(v, donde, "un texto");
  return v.texto;
}

// A JSON null gives an empty optional, while "" gives an optional that holds an empty text.
std::optional<std::string> texto_o_nulo(const Valor& v, std::string_view donde) {
  if (v.tipo == Valor::Tipo::nulo) return std::nullopt;
  return texto(v, donde);
}

std::vector<std::string> textos(const Valor& v, std::string_view donde) {
  lista(v, donde);
  std::vector<std::string> salida;
  salida.reserve(v.elementos.size());
  // One element of another kind refuses the whole list; an empty list gives an empty vector.
  for (const Valor& e : v.elementos) salida.push_back(texto(e, donde));
  return salida;
}

std::uint64_t natural(const Valor& v, std::string_view donde) {
  if (v.tipo != Valor::Tipo::natural) tipo_malo(v, donde, "un número natural");
  return v.natural;
}

bool booleano(const Valor& v, std::string_view donde) {
  if (v.tipo != Valor::Tipo::booleano) tipo_malo(v, donde, "true o false");
  return v.booleano;
}

void Vistas::marcar(std::string_view clave, std::string_view donde) {
  if (vista(clave)) fallar(std::string(donde) + ": la clave \"" + std::string(clave) + "\" está dos veces");
  claves_.emplace_back(clave);
}

bool Vistas::vista(std::string_view clave) const {
  return std::find(claves_.begin(), claves_.end(), clave) != claves_.end();
}

}  // namespace reglas::lectura
