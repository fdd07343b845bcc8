/*
 * Parses JSON text into a tree of Valor, or returns an error with line and column. leer drives
 * nlohmann's SAX parser, whose events reach Constructor; scalars go through poner, containers
 * through abrir and cerrar, and a stack of open containers tells where the next value belongs. A
 * handler that returns false stops the parse, and leer then asks the handler why.
 */
#include "reglas/json_estricto.h"

#include <nlohmann/json.hpp>

namespace reglas::json {
namespace {

using nlohmann::json;

// Builds the tree from the SAX events. nlohmann's parser is itself iterative,
// so only this handler's own stack of open containers grows, and it is capped.
class Constructor : public nlohmann::json_sax<json> {
 public:
  explicit Constructor(std::size_t maximo) : maximo_(maximo) {}

  bool null() override { return poner(Valor{}); }
  bool boolean(bool b) override {
    Valor v;
    v.tipo = Valor::Tipo::booleano;
    v.booleano = b;
    return poner(std::move(v));
  }
  // Only the kind is kept and the number itself is dropped, so -5 and -7 give equal values.
  bool number_integer(number_integer_t) override {
    // nlohmann only reports signed integers for text that starts with "-".
    Valor v;
    v.tipo = Valor::Tipo::negativo;
    return poner(std::move(v));
  }
  bool number_unsigned(number_unsigned_t n) override {
    Valor v;
    v.tipo = Valor::Tipo::natural;
    v.natural = n;
    return poner(std::move(v));
  }
  // Whole numbers too large for 64 unsigned bits also arrive here, so 18446744073709551616 counts
  // as a decimal and not as a natural.
  bool number_float(number_float_t, const string_t&) override {
    Valor v;
    v.tipo = Valor::Tipo::decimal;
    return poner(std::move(v));
  }
  bool string(string_t& s) override {
    Valor v;
    v.tipo = Valor::Tipo::texto;
    v.texto = std::move(s);
    return poner(std::move(v));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return abrir(Valor::Tipo::objeto); }
  // The key waits here until its value arrives. Members are appended and not looked up, so a
  // repeated key yields two entries in document order, left for the reader of the tree to judge.
  bool key(string_t& k) override {
    clave_pendiente_ = std::move(k);
    return true;
  }
  bool end_object() override { return cerrar(); }
  bool start_array(std::size_t) override { return abrir(Valor::Tipo::lista); }
  bool end_array() override { return cerrar(); }
  bool parse_error(std::size_t posicion, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    posicion_error_ = posicion;
    return false;
  }

  bool demasiado_profundo() const { return demasiado_profundo_; }
  const std::string& error() const { return error_; }
  std::size_t posicion_error() const { return posicion_error_; }
  // Moves the tree out, so it is meant to be called once, after a successful parse.
  Valor tomar() { return std::move(raiz_); }

 private:
  bool poner(Valor v) {
    // With no container open, the value is the whole document, such as a bare 7.
    if (pila_.empty()) {
      raiz_ = std::move(v);
      return true;
    }
    Valor& arriba = *pila_.back();
    if (arriba.tipo == Valor::Tipo::lista) {
      arriba.elementos.push_back(std::move(v));
    } else {
      arriba.miembros.push_back({std::move(clave_pendiente_), std::move(v)});
    }
    return true;
  }
  bool abrir(Valor::Tipo tipo) {
    // Checked before the container is added: with a maximum of 2, "[[" is accepted and a third "["
    // stops the parse.
    if (pila_.size() >= maximo_) {
      demasiado_profundo_ = true;
      return false;
    }
    Valor v;
    v.tipo = tipo;
    if (pila_.empty()) {
      raiz_ = std::move(v);
      pila_.push_back(&raiz_);
      return true;
    }
    Valor& arriba = *pila_.back();
    Valor* nuevo;
    if (arriba.tipo == Valor::Tipo::lista) {
      arriba.elementos.push_back(std::move(v));
      nuevo = &arriba.elementos.back();
    } else {
      arriba.miembros.push_back({std::move(clave_pendiente_), std::move(v)});
      nuevo = &arriba.miembros.back().second;
    }
    // The pointer must refer to the element already stored in its parent, not to the local v, or
    // later children would be lost.
    pila_.push_back(nuevo);
    return true;
  }
  bool cerrar() {
    pila_.pop_back();
    return true;
  }

  std::size_t maximo_;
  Valor raiz_;
  // Pointers stay valid: only the innermost open container ever grows.
  std::vector<Valor*> pila_;
  // One slot is enough: a nested object uses up its own key in abrir before any inner key arrives.
  std::string clave_pendiente_;
  bool demasiado_profundo_ = false;
  std::string error_;
  std::size_t posicion_error_ = 0;
};

ErrorJson con_posicion(std::string mensaje, std::string_view texto, std::size_t posicion) {
  ErrorJson e{std::move(mensaje), 1, 1};
  // The parser's count can run past the end when input stops early; the clamp keeps the loop
  // inside the text.
  if (posicion > texto.size()) posicion = texto.size();
  for (std::size_t i = 0; i < posicion; ++i) {
    if (texto[i] == '\n') {
      ++e.linea;
      e.columna = 1;
    } else {
      ++e.columna;
    }
  }
  return e;
}

}  // namespace

std::variant<Valor, ErrorJson> leer(std::string_view texto, std::size_t profundidad_maxima) {
  // nlohmann skips a UTF-8 byte-order mark on its own; these formats do not.
  if (texto.size() >= 3 && static_cast<unsigned char>(texto[0]) == 0xEF &&
      static_cast<unsigned char>(texto[1]) == 0xBB && static_cast<unsigned char>(texto[2]) == 0xBF) {
    return ErrorJson{"marca de orden de bytes antes del documento", 1, 1};
  }
  Constructor c(profundidad_maxima);
  // The final true demands that nothing but whitespace follow the document.
  bool ok = json::sax_parse(texto.begin(), texto.end(), &c, json::input_format_t::json, true);
  if (!ok) {
    // Tested first because a refusal by the handler triggers no parse_error, leaving neither
    // message nor position; 0, 0 marks that.
    if (c.demasiado_profundo()) {
      return ErrorJson{"anidado a más de " + std::to_string(profundidad_maxima) + " niveles", 0, 0};
    }
    return con_posicion(c.error().empty() ? "JSON inválido" : c.error(), texto, c.posicion_error());
  }
  return c.tomar();
}

const char* nombre_tipo(Valor::Tipo tipo) {
  switch (tipo) {
    case Valor::Tipo::nulo:
      return "null";
    case Valor::Tipo::booleano:
      return "booleano";
    case Valor::Tipo::natural:
      return "número natural";
    case Valor::Tipo::negativo:
      return "número negativo";
    case Valor::Tipo::decimal:
      return "número con decimales";
    case Valor::Tipo::texto:
      return "texto";
    case Valor::Tipo::lista:
      return "lista";
    case Valor::Tipo::objeto:
      return "objeto";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

}  // namespace reglas::json
