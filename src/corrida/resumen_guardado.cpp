/*
 * Reads the bytes of a saved summary into a Resumen, or into an error with its line and column.
 * Constant tables describe each record's keys and kinds. The library's SAX parser drives Lector,
 * which checks values against those tables as they arrive and stores the accepted ones in a small
 * DOM; summary_of and its helpers then copy that DOM into the records, relying on those kinds. A
 * new field therefore needs a table row, a line in the matching conversion and one in the
 * serializer. Unknown keys are skipped, while a wrong kind or a repeated known key refuses the
 * whole file.
 */
#include "corrida/resumen_guardado.h"

#include <array>
#include <cmath>
#include <iterator>
#include <span>

#include "lib/json_estricto.h"
#include "plataforma/rutas_protegidas.h"

namespace corrida {

using nlohmann::json;

namespace {

// ---- The shape of resumen.json, record by record -------------------------

enum class Base { u64, u32, u8, f64, texto, booleano, lista, registro };

struct Esquema;
// `elem` is set only for a `lista` and `reg` only for a `registro`; open() hands them to the new
// frame without testing them for null.
struct Tipo {
  Base base;
  bool nulo = false;  // null accepted (reads as absent)
  const Tipo* elem = nullptr;
  const Esquema* reg = nullptr;
};
struct Campo {
  std::string_view clave;
  Tipo tipo;
};
// The rows serve both forms of a record. As an object they are found by key in any order; as an
// array the n-th value belongs to the n-th row, so moving a row changes how array records are
// read. `nombre` appears only in error messages.
struct Esquema {
  std::string_view nombre;
  std::span<const Campo> campos;
};

constexpr Tipo U64{Base::u64}, U32{Base::u32}, U8{Base::u8}, F64{Base::f64}, TEXTO{Base::texto},
    TEXTO_NULO{Base::texto, true}, U64_NULO{Base::u64, true}, BOOL{Base::booleano};
constexpr Tipo LISTA_TEXTO{Base::lista, false, &TEXTO};

// Declared before they are defined because the kinds below need their addresses, while the field
// tables, which the schemas point to, need those kinds.
extern const Esquema E_TOTAL, E_TIPOS_RAIZ, E_ITEM, E_HALLAZGO, E_GRANDE, E_NODO, E_DISCO, E_INCREMENTAL, E_ANALIZADA,
    E_RESUMEN;

constexpr Tipo R_TOTAL{Base::registro, false, nullptr, &E_TOTAL};
constexpr Tipo R_TIPOS_RAIZ{Base::registro, false, nullptr, &E_TIPOS_RAIZ};
constexpr Tipo R_ITEM{Base::registro, false, nullptr, &E_ITEM};
constexpr Tipo R_HALLAZGO{Base::registro, false, nullptr, &E_HALLAZGO};
constexpr Tipo R_GRANDE{Base::registro, false, nullptr, &E_GRANDE};
constexpr Tipo R_NODO{Base::registro, false, nullptr, &E_NODO};
constexpr Tipo R_DISCO{Base::registro, false, nullptr, &E_DISCO};
// The one record that may be null: serialize_incremental writes null when there is no incremental
// data.
constexpr Tipo R_INCREMENTAL_NULO{Base::registro, true, nullptr, &E_INCREMENTAL};
constexpr Tipo R_ANALIZADA{Base::registro, false, nullptr, &E_ANALIZADA};
constexpr Tipo L_ANALIZADA{Base::lista, false, &R_ANALIZADA};
constexpr Tipo L_TOTAL{Base::lista, false, &R_TOTAL}, L_TIPOS_RAIZ{Base::lista, false, &R_TIPOS_RAIZ},
    L_ITEM{Base::lista, false, &R_ITEM}, L_HALLAZGO{Base::lista, false, &R_HALLAZGO},
    L_GRANDE{Base::lista, false, &R_GRANDE}, L_NODO{Base::lista, false, &R_NODO}, L_DISCO{Base::lista, false, &R_DISCO};

constexpr std::array C_TOTAL{Campo{"tipo", TEXTO}, Campo{"bytes", U64}, Campo{"cantidad", U64}};
constexpr std::array C_TIPOS_RAIZ{Campo{"ruta", TEXTO}, Campo{"tipos", L_TOTAL}};
// Any row may be missing from the file, as nothing checks for absent keys; the nullable kinds
// matter only when the key is there and its value is null.
constexpr std::array C_ITEM{Campo{"ruta", TEXTO},          Campo{"bytes", U64},       Campo{"local", U64},
                            Campo{"modificado", U64},      Campo{"nota", TEXTO_NULO}, Campo{"que_es", TEXTO_NULO},
                            Campo{"hasta", U64_NULO},      Campo{"ultima_de", U8},    Campo{"unidades", LISTA_TEXTO},
                            Campo{"original", TEXTO_NULO}, Campo{"clase", U8},        Campo{"volumen", U64},
                            Campo{"id_archivo", U64}};
constexpr std::array C_HALLAZGO{
    Campo{"id", TEXTO},      Campo{"regla", TEXTO},         Campo{"titulo", TEXTO}, Campo{"explicacion", TEXTO},
    Campo{"detalle", TEXTO}, Campo{"grupo", TEXTO},         Campo{"riesgo", TEXTO}, Campo{"accion", TEXTO},
    Campo{"boton", TEXTO},   Campo{"contexto", TEXTO_NULO}, Campo{"bytes", U64},    Campo{"local", U64},
    Campo{"items", L_ITEM},  Campo{"pospuestos", L_ITEM}};
constexpr std::array C_GRANDE{Campo{"ruta", TEXTO}, Campo{"bytes", U64}, Campo{"local", U64}, Campo{"modificado", U64},
                              Campo{"que_es", TEXTO_NULO}};
// `protegida` has no row, so the key that serialize_folder_nodes may write is skipped here and
// node_of works out the flag again.
constexpr std::array C_NODO{Campo{"id", U32},    Campo{"nombre", TEXTO}, Campo{"ruta", TEXTO},  Campo{"tam", U64},
                            Campo{"local", U64}, Campo{"archivos", U64}, Campo{"carpetas", U64}};
constexpr std::array C_DISCO{
    Campo{"letra", TEXTO}, Campo{"raiz", TEXTO},  Campo{"etiqueta", TEXTO},  Campo{"sistema_archivos", TEXTO},
    Campo{"total", U64},   Campo{"libre", U64},   Campo{"es_sistema", BOOL}, Campo{"clase", TEXTO},
    Campo{"medio", TEXTO}, Campo{"salud", TEXTO}, Campo{"modelo", TEXTO}};
constexpr std::array C_INCREMENTAL{Campo{"desde", U64}, Campo{"cambios", U64}};
constexpr std::array C_ANALIZADA{Campo{"ruta", TEXTO}, Campo{"volumen", U64}, Campo{"id_archivo", U64}};
// A record can have at most 32 rows, because Lector marks the keys it has seen in the bits of a
// 32-bit word; this one, the longest, has 20.
constexpr std::array C_RESUMEN{Campo{"hallazgos", L_HALLAZGO},
                               Campo{"grandes", L_GRANDE},
                               Campo{"raices", L_NODO},
                               Campo{"discos", L_DISCO},
                               Campo{"archivos", U64},
                               Campo{"bytes", U64},
                               Campo{"carpetas", U64},
                               Campo{"errores", U64},
                               Campo{"segundos", F64},
                               Campo{"cancelado", BOOL},
                               Campo{"sin_medir", LISTA_TEXTO},
                               Campo{"repetidos_sin_terminar", BOOL},
                               Campo{"tipos", L_TIPOS_RAIZ},
                               Campo{"edades", L_TIPOS_RAIZ},
                               Campo{"tamanos", L_TIPOS_RAIZ},
                               Campo{"registro_id", U64},
                               Campo{"fecha", U64},
                               Campo{"guardado", BOOL},
                               Campo{"incremental", R_INCREMENTAL_NULO},
                               Campo{"analizadas", L_ANALIZADA}};

constexpr Tipo R_RESUMEN{Base::registro, false, nullptr, &E_RESUMEN};

const Esquema E_TOTAL{"TotalTipo", C_TOTAL}, E_TIPOS_RAIZ{"TiposRaiz", C_TIPOS_RAIZ}, E_ITEM{"Item", C_ITEM},
    E_HALLAZGO{"Hallazgo", C_HALLAZGO}, E_GRANDE{"LargeFileEntry", C_GRANDE}, E_NODO{"NodoVista", C_NODO},
    E_DISCO{"Disco", C_DISCO}, E_INCREMENTAL{"Incremental", C_INCREMENTAL}, E_ANALIZADA{"RaizAnalizada", C_ANALIZADA},
    E_RESUMEN{"Resumen", C_RESUMEN};

// Records and lists nested this deep fail; the summary's own go six deep.
constexpr std::size_t PROFUNDIDAD_MAXIMA = 128;
// Values skipped under unknown keys are skipped by counting, not by recursion;
// past this depth the file is refused rather than followed further.
constexpr std::size_t PROFUNDIDAD_SALTO = 100'000;

// Completes messages such as "null where a string was expected". A record is named as object or
// array because open() takes both.
std::string_view kind_name(const Tipo& t) {
  switch (t.base) {
    case Base::u64:
      return "an unsigned 64-bit integer";
    case Base::u32:
      return "an unsigned 32-bit integer";
    case Base::u8:
      return "an unsigned 8-bit integer";
    case Base::f64:
      return "a number";
    case Base::texto:
      return "a string";
    case Base::booleano:
      return "true or false";
    case Base::lista:
      return "an array";
    case Base::registro:
      return "an object or array";
  }
  return "?";
}

std::uint64_t max_of(Base b) { return b == Base::u32 ? 0xFFFFFFFFULL : b == Base::u8 ? 0xFFULL : UINT64_MAX; }

bool is_integer(Base b) { return b == Base::u64 || b == Base::u32 || b == Base::u8; }

// Counts what the parser has consumed, so a refusal can say where it stopped.
struct Contador {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;
  const char* p = nullptr;
  const char* base = nullptr;
  // The parser works on copies of the iterator, so the count lives outside them and each copy
  // writes to the same place.
  std::size_t* leidos = nullptr;
  reference operator*() const { return *p; }
  Contador& operator++() {
    ++p;
    *leidos = static_cast<std::size_t>(p - base);
    return *this;
  }
  Contador operator++(int) {
    auto c = *this;
    ++*this;
    return c;
  }
  bool operator==(const Contador& o) const { return p == o.p; }
};

// Reads the events of one document against the shape above, keeping only
// recognised values in a small DOM; everything it keeps already has its kind.
class Lector : public nlohmann::json_sax<json> {
 public:
  // Keeps the pointer, not the number, so that an error reads the count as it stands at that
  // moment; the counter must outlive the reader.
  explicit Lector(const std::size_t* leidos) : leidos_(leidos) {}

  json raiz;
  // Empty means no failure so far; the first failure sets it together with `posicion`, and later
  // ones leave both alone.
  std::string error;
  std::size_t posicion = 0;

  bool null() override {
    if (saltando_) return true;
    auto t = expected();
    if (!t) return ok();
    if (!*t) return true;
    // An accepted null is stored rather than dropped, so in an array record it still uses up its
    // position; member() later reads it as absent.
    if (!(*t)->nulo) return fail("null where " + std::string(kind_name(**t)) + " was expected");
    *slot() = nullptr;
    return true;
  }
  bool boolean(bool v) override {
    return scalar(
        Base::booleano, "a boolean", [&](const Tipo& t) { return t.base == Base::booleano; }, json(v));
  }
  // The library calls this only for numbers with a minus sign, so an integer field refuses them; a
  // number field takes -3 as -3.0.
  bool number_integer(number_integer_t v) override {
    return scalar(
        Base::f64, "a negative number", [&](const Tipo& t) { return t.base == Base::f64; },
        json(static_cast<double>(v)));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (saltando_) return true;
    auto t = expected();
    if (!t) return ok();
    if (!*t) return true;
    // A whole number is fine for a number field: 12 is kept as 12.0, so get<double> finds a
    // double.
    if ((*t)->base == Base::f64) return put(json(static_cast<double>(v)));
    if (!is_integer((*t)->base))
      return fail("the number " + std::to_string(v) + " where " + std::string(kind_name(**t)) + " was expected");
    // Checked here so the narrowing casts in item_of and node_of lose nothing: 255 passes for a u8
    // field and 256 is refused.
    if (v > max_of((*t)->base))
      return fail("the number " + std::to_string(v) + " above the largest " + std::string(kind_name(**t)));
    return put(json(v));
  }
  // An integer too large for 64 bits also arrives here as a float, so 18446744073709551616 in a
  // u64 field is refused rather than rounded.
  bool number_float(number_float_t v, const string_t& texto) override {
    return scalar(
        Base::f64, "the number " + texto + " with a fraction, an exponent or out of range",
        [&](const Tipo& t) { return t.base == Base::f64; }, json(v));
  }
  bool string(string_t& v) override {
    return scalar(
        Base::texto, "a string", [&](const Tipo& t) { return t.base == Base::texto; }, json(std::move(v)));
  }
  bool binary(binary_t&) override { return fail("binary data"); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (saltando_) return true;
    auto& m = marcos_.back();
    m.campo = -2;
    for (std::size_t i = 0; i < m.esq->campos.size(); ++i)
      if (m.esq->campos[i].clave == k) {
        // Bit i stands for row i: a second `bytes` in an Item finds bit 1 already set and fails
        // instead of silently replacing the first.
        if (m.vistos & (1u << i)) return fail("the key \"" + k + "\" twice in one " + std::string(m.esq->nombre));
        m.vistos |= 1u << i;
        m.campo = static_cast<int>(i);
        break;
      }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (error.empty()) {
      error = ex.what();
      posicion = *leidos_;
    }
    return false;
  }

 private:
  enum class Clase { objeto, arreglo_registro, lista };
  // One open object or array. `campo` is used only by an object, `pos` only by an array record and
  // `elem` only by a list.
  struct Marco {
    Clase clase;
    const Esquema* esq = nullptr;
    const Tipo* elem = nullptr;
    // Stays valid while the frame is open: the container holding the target gains no new element
    // until this frame closes.
    json* destino = nullptr;
    std::uint32_t vistos = 0;
    std::size_t pos = 0;
    int campo = -1;  // the pending key's row; -2 for a key to skip
  };

  bool ok() const { return error.empty(); }
  // Always returns false, and that value, passed back to the parser, ends the parse.
  bool fail(std::string texto) {
    if (error.empty()) {
      error = std::move(texto);
      posicion = *leidos_;
    }
    return false;
  }

  // The kind the next value must have: nothing on failure, a null pointer
  // for a value to skip.
  std::optional<const Tipo*> expected() {
    // Only the outermost value has no frame around it, and it must be a summary.
    if (marcos_.empty()) {
      if (hecho_) return fail("a second value"), std::nullopt;
      return &R_RESUMEN;
    }
    auto& m = marcos_.back();
    switch (m.clase) {
      case Clase::objeto:
        return m.campo >= 0 ? &m.esq->campos[static_cast<std::size_t>(m.campo)].tipo : nullptr;
      case Clase::arreglo_registro:
        // Extra values are refused, since no row could take them; a shorter array is accepted and
        // its missing rows read as absent.
        if (m.pos >= m.esq->campos.size())
          return fail("more than " + std::to_string(m.esq->campos.size()) + " values in an array " +
                      std::string(m.esq->nombre)),
                 std::nullopt;
        return &m.esq->campos[m.pos].tipo;
      case Clase::lista:
        return m.elem;
    }
    return std::nullopt;
  }

  // Where the value just accepted goes.
  json* slot() {
    // Call this once for each accepted value, after expected(): a list grows by one and an array
    // record moves on a row each time.
    if (marcos_.empty()) return &raiz;
    auto& m = marcos_.back();
    switch (m.clase) {
      case Clase::objeto:
        return &(*m.destino)[std::string(m.esq->campos[static_cast<std::size_t>(m.campo)].clave)];
      case Clase::arreglo_registro:
        return &(*m.destino)[std::string(m.esq->campos[m.pos++].clave)];
      case Clase::lista:
        m.destino->push_back(nullptr);
        return &m.destino->back();
    }
    return nullptr;
  }

  bool put(json v) {
    *slot() = std::move(v);
    return true;
  }

  // The shared path of booleans, strings, negative numbers and fractions: skip, look up the kind,
  // test, store. An empty result from expected() means the error is already set, so ok() returns
  // false and stops the parse.
  template <class Acepta>
  bool scalar(Base, const std::string& hallado, Acepta acepta, json v) {
    if (saltando_) return true;
    auto t = expected();
    if (!t) return ok();
    if (!*t) return true;
    if (!acepta(**t)) return fail(hallado + " where " + std::string(kind_name(**t)) + " was expected");
    return put(std::move(v));
  }

  bool open(bool objeto) {
    // Inside a skipped value only the depth is counted: for an unknown key holding {"a":[1]} it
    // goes 1, 2, 1, 0 and no frame is made.
    if (saltando_) {
      if (++saltando_ > PROFUNDIDAD_SALTO) return fail("a skipped value nested too deeply");
      return true;
    }
    auto t = expected();
    if (!t) return ok();
    if (!*t) {
      saltando_ = 1;
      return true;
    }
    const Tipo& tipo = **t;
    if (tipo.base != Base::lista && tipo.base != Base::registro)
      return fail(std::string(objeto ? "an object" : "an array") + " where " + std::string(kind_name(tipo)) +
                  " was expected");
    // A list must be an array, but a record may come in either form; which one decides the frame's
    // class below.
    if (tipo.base == Base::lista && objeto) return fail("an object where an array was expected");
    if (marcos_.size() + 1 >= PROFUNDIDAD_MAXIMA) return fail("records nested too deeply");
    // Must come before the push: slot() works on the parent, which is still the last frame.
    json* destino = slot();
    Marco m;
    if (tipo.base == Base::lista) {
      *destino = json::array();
      m.clase = Clase::lista;
      m.elem = tipo.elem;
    } else {
      *destino = json::object();
      m.clase = objeto ? Clase::objeto : Clase::arreglo_registro;
      m.esq = tipo.reg;
    }
    m.destino = destino;
    marcos_.push_back(m);
    return true;
  }

  bool close() {
    if (saltando_) {
      // Reaching 0 means the skipped value itself has closed. There is a frame to go back to
      // because only a key inside an open object can start a skip.
      if (--saltando_ == 0) marcos_.back().campo = -1;
      return true;
    }
    marcos_.pop_back();
    if (marcos_.empty()) hecho_ = true;
    else if (marcos_.back().clase == Clase::objeto) marcos_.back().campo = -1;
    return true;
  }

  const std::size_t* leidos_;
  std::vector<Marco> marcos_;
  std::size_t saltando_ = 0;
  bool hecho_ = false;
};

// ---- From the checked DOM to the records ---------------------------------

const json* member(const json& o, const char* k) {
  // Absent and null look the same to each caller, which then uses its default: empty text, 0,
  // false, no value or an empty list.
  auto it = o.find(k);
  return it == o.end() || it->is_null() ? nullptr : &*it;
}
std::string text_of(const json& o, const char* k) {
  auto m = member(o, k);
  return m ? m->get<std::string>() : std::string();
}
std::optional<std::string> optional_text(const json& o, const char* k) {
  auto m = member(o, k);
  return m ? std::optional(m->get<std::string>()) : std::nullopt;
}
std::uint64_t u64_of(const json& o, const char* k) {
  auto m = member(o, k);
  return m ? m->get<std::uint64_t>() : 0;
}
bool bool_of(const json& o, const char* k) {
  auto m = member(o, k);
  return m && m->get<bool>();
}
template <class T, class F>
std::vector<T> list_of(const json& o, const char* k, F f) {
  std::vector<T> v;
  if (auto m = member(o, k))
    for (const auto& e : *m) v.push_back(f(e));
  return v;
}

Item item_of(const json& o) {
  Item i;
  i.ruta = text_of(o, "ruta");
  i.bytes = u64_of(o, "bytes");
  i.local = u64_of(o, "local");
  i.modificado = u64_of(o, "modificado");
  i.nota = optional_text(o, "nota");
  i.que_es = optional_text(o, "que_es");
  if (auto m = member(o, "hasta")) i.hasta = m->get<std::uint64_t>();
  i.ultima_de = static_cast<std::uint8_t>(u64_of(o, "ultima_de"));
  i.unidades = list_of<std::string>(o, "unidades", [](const json& e) { return e.get<std::string>(); });
  i.original = optional_text(o, "original");
  i.clase = static_cast<std::uint8_t>(u64_of(o, "clase"));
  i.volumen = u64_of(o, "volumen");
  i.id_archivo = u64_of(o, "id_archivo");
  return i;
}

Hallazgo finding_of(const json& o) {
  Hallazgo h;
  h.id = text_of(o, "id");
  h.regla = text_of(o, "regla");
  h.titulo = text_of(o, "titulo");
  h.explicacion = text_of(o, "explicacion");
  h.detalle = text_of(o, "detalle");
  h.grupo = text_of(o, "grupo");
  h.riesgo = text_of(o, "riesgo");
  h.accion = text_of(o, "accion");
  h.boton = text_of(o, "boton");
  h.contexto = optional_text(o, "contexto");
  h.bytes = u64_of(o, "bytes");
  h.local = u64_of(o, "local");
  h.items = list_of<Item>(o, "items", item_of);
  h.pospuestos = list_of<Item>(o, "pospuestos", item_of);
  return h;
}

escaneo::LargeFileEntry large_file_of(const json& o) {
  escaneo::LargeFileEntry g;
  g.ruta = text_of(o, "ruta");
  g.bytes = u64_of(o, "bytes");
  g.local = u64_of(o, "local");
  g.modificado = u64_of(o, "modificado");
  g.que_es = optional_text(o, "que_es");
  return g;
}

NodoVista node_of(const json& o) {
  // Filled by position, so these lines must follow the order of NodoVista's members.
  NodoVista n{static_cast<std::uint32_t>(u64_of(o, "id")),
              text_of(o, "nombre"),
              text_of(o, "ruta"),
              u64_of(o, "tam"),
              u64_of(o, "local"),
              u64_of(o, "archivos"),
              u64_of(o, "carpetas")};
  // Told by this machine's rules now, not by the file.
  n.protegida = plataforma::is_protected_system_path(n.ruta);
  return n;
}

plataforma::Disco drive_of(const json& o) {
  plataforma::Disco d;
  d.letra = text_of(o, "letra");
  d.raiz = text_of(o, "raiz");
  d.etiqueta = text_of(o, "etiqueta");
  d.sistema_archivos = text_of(o, "sistema_archivos");
  d.total = u64_of(o, "total");
  d.libre = u64_of(o, "libre");
  d.es_sistema = bool_of(o, "es_sistema");
  d.clase = text_of(o, "clase");
  d.medio = text_of(o, "medio");
  d.salud = text_of(o, "salud");
  d.modelo = text_of(o, "modelo");
  return d;
}

TiposRaiz distribution_of(const json& o) {
  return {text_of(o, "ruta"), list_of<escaneo::TotalTipo>(o, "tipos", [](const json& e) {
            escaneo::TotalTipo t;
            t.tipo = text_of(e, "tipo");
            t.bytes = u64_of(e, "bytes");
            t.cantidad = u64_of(e, "cantidad");
            return t;
          })};
}

Resumen summary_of(const json& o) {
  Resumen r;
  r.hallazgos = list_of<Hallazgo>(o, "hallazgos", finding_of);
  r.grandes = list_of<escaneo::LargeFileEntry>(o, "grandes", large_file_of);
  r.raices = list_of<NodoVista>(o, "raices", node_of);
  r.discos = list_of<plataforma::Disco>(o, "discos", drive_of);
  r.archivos = u64_of(o, "archivos");
  r.bytes = u64_of(o, "bytes");
  r.carpetas = u64_of(o, "carpetas");
  r.errores = u64_of(o, "errores");
  // When absent, `segundos` keeps the value a new Resumen starts with.
  if (auto m = member(o, "segundos")) r.segundos = m->get<double>();
  r.cancelado = bool_of(o, "cancelado");
  r.sin_medir = list_of<std::string>(o, "sin_medir", [](const json& e) { return e.get<std::string>(); });
  r.repetidos_sin_terminar = bool_of(o, "repetidos_sin_terminar");
  r.tipos = list_of<TiposRaiz>(o, "tipos", distribution_of);
  r.edades = list_of<TiposRaiz>(o, "edades", distribution_of);
  r.tamanos = list_of<TiposRaiz>(o, "tamanos", distribution_of);
  r.registro_id = u64_of(o, "registro_id");
  r.fecha = u64_of(o, "fecha");
  r.guardado = bool_of(o, "guardado");
  // An empty object still counts as present and gives an Incremental with both figures 0.
  if (auto m = member(o, "incremental")) r.incremental = Incremental{u64_of(*m, "desde"), u64_of(*m, "cambios")};
  r.analizadas = list_of<RaizAnalizada>(o, "analizadas", [](const json& e) {
    return RaizAnalizada{text_of(e, "ruta"), u64_of(e, "volumen"), u64_of(e, "id_archivo")};
  });
  return r;
}

ErrorResumen located(std::string texto, std::string_view bytes, std::size_t posicion) {
  ErrorResumen e;
  e.linea = 1;
  e.columna = 1;
  for (std::size_t i = 0; i < std::min(posicion, bytes.size()); ++i) {
    if (bytes[i] == '\n') {
      ++e.linea;
      e.columna = 1;
    } else {
      ++e.columna;
    }
  }
  e.texto = std::move(texto) + " at line " + std::to_string(e.linea) + ", column " + std::to_string(e.columna);
  return e;
}

}  // namespace

std::variant<Resumen, ErrorResumen> read_saved_summary(std::string_view bytes) {
  // The parser would step over a byte-order mark; the file must not have one.
  if (lib::starts_with_bom(bytes)) return located("a byte-order mark before the summary", bytes, 0);
  // Declared before the reader and both iterators, which all keep a pointer to it.
  std::size_t leidos = 0;
  Lector lector(&leidos);
  Contador inicio{bytes.data(), bytes.data(), &leidos}, fin{bytes.data() + bytes.size(), bytes.data(), &leidos};
  bool bien = false;
  try {
    // `true` makes anything but blanks after the summary an error, and `false` refuses comments.
    // The result is false both for bad JSON and for a value Lector turned down.
    bien = json::sax_parse(inicio, fin, &lector, json::input_format_t::json, true, false);
  } catch (const std::exception& x) {
    return located(std::string("unreadable summary: ") + x.what(), bytes, leidos);
  }
  if (!bien) return located(lector.error.empty() ? "unreadable summary" : lector.error, bytes, lector.posicion);
  // Reached only after a full parse, so each value kept has been checked; a file holding just {}
  // gives a summary of defaults.
  return summary_of(lector.raiz);
}
}  // namespace corrida
