/*
 * Keeps the journal of actions in a JSON file that several processes may update. A streaming
 * reader fills Accion records, a merge joins them with the caller's list in memory, and a writer
 * puts out the whole text again. The update functions all go through run_journal_update, which
 * takes the lock file, loads, merges, saves, unlocks and raises the id counter, in that order. The
 * lock covers the file between processes; the caller's list gets no lock here. After a failed
 * write the merged list stays in memory, so a later update can still save it.
 */
#include "lib/historial.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "lib/archivo_datos.h"
#include "lib/carpeta_datos.h"
#include "lib/json_estricto.h"
#include "lib/traza.h"
#include "win/archivos.h"
#include "win/bloqueo.h"
#include "win/entorno.h"
#include "win/reloj.h"

namespace lib {
namespace {

using json = nlohmann::json;

// Reads the journal straight into Accion records: no document tree, so a
// journal of tens of megabytes costs one pass.
class LectorHistorial final : public nlohmann::json_sax<json> {
 public:
  // The records go straight into the caller's vector, which must outlive the reader and may hold
  // half-read entries after a failure.
  explicit LectorHistorial(std::vector<Accion>& salida) : salida_(salida) {}
  // The first reason for stopping; later ones do not replace it.
  std::string error;

  // Only the two optional paths of an item may be null, which reads the same as leaving them out;
  // elsewhere null refuses the whole text.
  bool null() override {
    if (saltando_) return skip_scalar();
    if (nivel_ == Nivel::item && (campo_ == C_DESTINO || campo_ == C_CANONICA)) {
      item().*(campo_ == C_DESTINO ? &ItemAccion::destino : &ItemAccion::canonica) = std::nullopt;
      return true;
    }
    return wrong("null");
  }
  // Each value handler checks the level and the last key together, since names are shared between
  // levels. The comma form assigns and then answers true, which tells the parser to go on; false
  // stops it.
  bool boolean(bool v) override {
    if (saltando_) return skip_scalar();
    if (nivel_ == Nivel::accion && campo_ == C_DESHECHA) return accion().deshecha = v, true;
    if (nivel_ == Nivel::accion && campo_ == C_SE_PUEDE) return accion().se_puede_deshacer = v, true;
    if (nivel_ == Nivel::accion && campo_ == C_EN_CURSO) return accion().en_curso = v, true;
    if (nivel_ == Nivel::accion && campo_ == C_DESHACIENDO) return accion().deshaciendo = v, true;
    if (nivel_ == Nivel::accion && campo_ == C_INTERRUMPIDA) return accion().interrumpida = v, true;
    if (nivel_ == Nivel::item && campo_ == C_PENDIENTE) return item().pendiente = v, true;
    return wrong("boolean");
  }
  // The parser calls this for numbers written with a minus sign. Thus -1 is refused, while -0
  // arrives as 0 and goes on as an unsigned value.
  bool number_integer(number_integer_t v) override {
    if (saltando_) return skip_scalar();
    if (v < 0) return wrong("negative number");
    return number_unsigned(static_cast<number_unsigned_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (saltando_) return skip_scalar();
    if (nivel_ == Nivel::accion) {
      if (campo_ == C_ID) return accion().id = v, true;
      if (campo_ == C_FECHA) return accion().fecha = v, true;
      if (campo_ == C_BYTES) return accion().bytes = v, true;
      if (campo_ == C_REVISION) return accion().revision = v, true;
      if (campo_ == C_ITEMS_DEVUELTOS) return accion().items_devueltos = v, true;
      if (campo_ == C_BYTES_DEVUELTOS) return accion().bytes_devueltos = v, true;
      if (campo_ == C_PROCESO) {
        // Refused rather than cut to 32 bits: 4294967297 would otherwise turn into process 1.
        if (v > 0xFFFFFFFFu) return wrong("process id");
        return accion().proceso = static_cast<std::uint32_t>(v), true;
      }
    } else if (nivel_ == Nivel::item && campo_ == C_BYTES) {
      return item().bytes = v, true;
    }
    return wrong("number");
  }
  // Whole numbers too big for 64 bits also arrive here, as the parser turns them into floating
  // point; they are refused, not rounded.
  bool number_float(number_float_t, const string_t&) override {
    if (saltando_) return skip_scalar();
    return wrong("fractional number");
  }
  // The parser lets a handler take the text it passes, so moving it saves a copy for each path.
  bool string(string_t& v) override {
    if (saltando_) return skip_scalar();
    switch (nivel_) {
      case Nivel::accion:
        if (campo_ == C_TITULO) return accion().titulo = std::move(v), true;
        if (campo_ == C_TIPO) return accion().tipo = std::move(v), true;
        if (campo_ == C_REGLA) return accion().regla = std::move(v), true;
        break;
      case Nivel::item:
        if (campo_ == C_RUTA) return item().ruta = std::move(v), true;
        if (campo_ == C_DESTINO) return item().destino = std::move(v), true;
        if (campo_ == C_CANONICA) return item().canonica = std::move(v), true;
        break;
      // Inside this array there are no keys: each text is one more entry, and campo_ is not looked
      // at.
      case Nivel::fallidos:
        accion().fallidos.push_back(std::move(v));
        return true;
      default:
        break;
    }
    return wrong("text");
  }
  bool binary(binary_t&) override { return wrong("binary"); }

  // Opens a record at the end of its list, which is the one accion() and item() answer from then
  // on. The seen-keys mask starts at zero for each record, so the same key in two records is no
  // duplicate.
  bool start_object(std::size_t) override {
    if (saltando_) return ++hondura_, true;
    if (nivel_ == Nivel::lista) {
      salida_.emplace_back();
      nivel_ = Nivel::accion;
      vistos_ = 0;
      return true;
    }
    if (nivel_ == Nivel::items) {
      accion().items.emplace_back();
      nivel_ = Nivel::item;
      vistos_item_ = 0;
      return true;
    }
    return wrong("object");
  }
  // An unknown key does not fail the read: its value is passed over whole, however deep, so a file
  // with additional members still loads. Such members are not kept, and the next save leaves them
  // out. Objects open only as actions or items, so those are the two key tables needed.
  bool key(string_t& k) override {
    if (saltando_) return true;
    int c = nivel_ == Nivel::accion ? action_key(k) : item_key(k);
    if (c == C_DESCONOCIDO) {
      saltando_ = true;
      hondura_ = 0;
      return true;
    }
    std::uint32_t& vistos = nivel_ == Nivel::accion ? vistos_ : vistos_item_;
    // One bit per field: with C_BYTES at 5, a second "bytes" in the same record finds bit 32 set
    // and fails. Unknown keys left above, so their repeats are not noticed.
    if (vistos & (1u << c)) return fail("key given twice: " + k);
    vistos |= 1u << c;
    campo_ = c;
    return true;
  }
  bool end_object() override {
    if (saltando_) return skip_end();
    // Closing an item goes back to the items array, closing an action to the outer list.
    nivel_ = nivel_ == Nivel::item ? Nivel::items : Nivel::lista;
    return true;
  }
  bool start_array(std::size_t) override {
    if (saltando_) return ++hondura_, true;
    // The outermost value must be an array; an object or a scalar there finds no accepting case
    // and ends in wrong().
    if (nivel_ == Nivel::raiz) return nivel_ = Nivel::lista, true;
    if (nivel_ == Nivel::accion && campo_ == C_ITEMS) return nivel_ = Nivel::items, true;
    if (nivel_ == Nivel::accion && campo_ == C_FALLIDOS) return nivel_ = Nivel::fallidos, true;
    return wrong("array");
  }
  bool end_array() override {
    if (saltando_) return skip_end();
    // Both items and fallidos sit directly in an action, so closing either returns there.
    nivel_ = nivel_ == Nivel::lista ? Nivel::raiz : Nivel::accion;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    if (error.empty()) error = e.what();
    return false;
  }

 private:
  // Where the reader stands: raiz holds lista, lista holds accion, and an accion holds items (made
  // of item) or fallidos. The start and end handlers are what move it.
  enum class Nivel : std::uint8_t { raiz, lista, accion, items, item, fallidos };
  // The values serve as bit positions in the 32-bit masks, so they must stay below 32.
  // C_DESCONOCIDO comes last, at 21, and key() returns before it could be used as a bit.
  enum : int {
    C_ID,
    C_FECHA,
    C_TITULO,
    C_TIPO,
    C_ITEMS,
    C_BYTES,
    C_FALLIDOS,
    C_DESHECHA,
    C_SE_PUEDE,
    C_REGLA,
    C_RUTA,
    C_DESTINO,
    C_CANONICA,
    C_REVISION,
    C_EN_CURSO,
    C_DESHACIENDO,
    C_PROCESO,
    C_INTERRUMPIDA,
    C_PENDIENTE,
    C_ITEMS_DEVUELTOS,
    C_BYTES_DEVUELTOS,
    C_DESCONOCIDO
  };

  // A field added to the journal needs its name here or in item_key, a handler for its type, and a
  // line in both Escritor and action_to_json; without the name here it is silently skipped on
  // reading.
  static int action_key(std::string_view k) {
    static constexpr std::pair<std::string_view, int> claves[] = {{"id", C_ID},
                                                                  {"fecha", C_FECHA},
                                                                  {"titulo", C_TITULO},
                                                                  {"tipo", C_TIPO},
                                                                  {"items", C_ITEMS},
                                                                  {"bytes", C_BYTES},
                                                                  {"fallidos", C_FALLIDOS},
                                                                  {"deshecha", C_DESHECHA},
                                                                  {"se_puede_deshacer", C_SE_PUEDE},
                                                                  {"regla", C_REGLA},
                                                                  {"revision", C_REVISION},
                                                                  {"en_curso", C_EN_CURSO},
                                                                  {"deshaciendo", C_DESHACIENDO},
                                                                  {"proceso", C_PROCESO},
                                                                  {"items_devueltos", C_ITEMS_DEVUELTOS},
                                                                  {"bytes_devueltos", C_BYTES_DEVUELTOS},
                                                                  {"interrumpida", C_INTERRUMPIDA}};
    for (const auto& [nombre, c] : claves)
      if (nombre == k) return c;
    return C_DESCONOCIDO;
  }
  static int item_key(std::string_view k) {
    if (k == "ruta") return C_RUTA;
    if (k == "bytes") return C_BYTES;
    if (k == "destino") return C_DESTINO;
    if (k == "canonica") return C_CANONICA;
    if (k == "pendiente") return C_PENDIENTE;
    return C_DESCONOCIDO;
  }

  Accion& accion() { return salida_.back(); }
  ItemAccion& item() { return salida_.back().items.back(); }

  // At depth 0 the scalar is the whole unwanted value and the skip ends; deeper, it is only a part
  // of it.
  bool skip_scalar() {
    if (hondura_ == 0) saltando_ = false;
    return true;
  }
  // For an unknown member holding {"a": [1]} the depth goes 1, 2, 1, 0, and at 0 the next key is
  // read normally again.
  bool skip_end() {
    if (--hondura_ == 0) saltando_ = false;
    return true;
  }
  bool fail(std::string motivo) {
    if (error.empty()) error = std::move(motivo);
    return false;
  }
  bool wrong(std::string_view que) { return fail("unexpected " + std::string(que)); }

  std::vector<Accion>& salida_;
  Nivel nivel_ = Nivel::raiz;
  // The field named by the last known key; a value handler reads it to choose where to store.
  int campo_ = C_DESCONOCIDO;
  std::uint32_t vistos_ = 0, vistos_item_ = 0;
  bool saltando_ = false;
  // Open objects and arrays inside the value being skipped.
  int hondura_ = 0;
};

}  // namespace

// JSON string escapes as the library writes them; invalid UTF-8 becomes
// U+FFFD so the file always reads back.
void append_json_text(std::string& out, std::string_view s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* fin = p + s.size();
  while (p < fin) {
    // Runs of plain ASCII are copied in one piece, so only quotes, backslashes, control characters
    // and bytes from 0x80 up take the slower path below.
    const auto* inicio = p;
    while (p < fin && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out.append(reinterpret_cast<const char*>(inicio), p - inicio);
    if (p == fin) break;
    unsigned char c = *p;
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default: {
          static const char hex[] = "0123456789abcdef";
          char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
          out.append(u, 6);
        }
      }
      ++p;
      continue;
    }
    // One multi-byte sequence, checked as UTF-8 (no overlongs, no surrogates).
    int n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    bool valida = n > 0 && c <= 0xF4 && fin - p >= n;
    for (int i = 1; valida && i < n; ++i) valida = (p[i] & 0xC0) == 0x80;
    // The second byte has a narrower range after some leads: E0 80 would be an overlong form, ED
    // A0 the first surrogate, F0 80 overlong again, and F4 90 lies above U+10FFFF.
    if (valida && n == 3) valida = !(c == 0xE0 && p[1] < 0xA0) && !(c == 0xED && p[1] >= 0xA0);
    if (valida && n == 4) valida = !(c == 0xF0 && p[1] < 0x90) && !(c == 0xF4 && p[1] >= 0x90);
    if (valida) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      // One bad byte gives one U+FFFD and the next byte is looked at afresh. After E2 82 followed
      // by a quote, two replacements come out and the quote is still escaped, so a cut sequence
      // cannot swallow it.
      out += "\xEF\xBF\xBD";
      ++p;
    }
  }
  out.push_back('"');
}

namespace {

void append_escaped(std::string& out, std::string_view s) { append_json_text(out, s); }

void append_number(std::string& out, std::uint64_t v) {
  // Room for the 20 digits of the largest 64-bit value; no terminator is written or needed.
  char b[24];
  auto r = std::to_chars(b, b + sizeof b, v);
  out.append(b, r.ptr);
}

// Writes the file's pretty form: the same bytes as a two-space dump.
class Escritor {
 public:
  explicit Escritor(std::string& out) : out_(out) {}
  // Writes one action without a line end after it and without indenting its opening brace, which
  // the caller does. At nivel 1 the closing brace has 2 spaces, the fields 4, the items 6 and
  // their fields 8.
  void action(const Accion& a, int nivel) {
    const std::string in(nivel * 2, ' '), in1((nivel + 1) * 2, ' '), in2((nivel + 2) * 2, ' '),
        in3((nivel + 3) * 2, ' ');
    out_ += "{\n";
    key(in1, "id");
    append_number(out_, a.id);
    out_ += ",\n";
    key(in1, "fecha");
    append_number(out_, a.fecha);
    out_ += ",\n";
    key(in1, "titulo");
    append_escaped(out_, a.titulo);
    out_ += ",\n";
    key(in1, "tipo");
    append_escaped(out_, a.tipo);
    out_ += ",\n";
    key(in1, "items");
    if (a.items.empty()) {
      out_ += "[]";
    } else {
      out_ += "[\n";
      for (std::size_t i = 0; i < a.items.size(); ++i) {
        const auto& it = a.items[i];
        out_ += in2;
        out_ += "{\n";
        key(in3, "ruta");
        append_escaped(out_, it.ruta);
        out_ += ",\n";
        key(in3, "bytes");
        append_number(out_, it.bytes);
        // Optional members bring their own comma in front, because the fixed ones before them end
        // without one. That way any mix of them leaves no comma hanging before the closing brace.
        if (it.destino) {
          out_ += ",\n";
          key(in3, "destino");
          append_escaped(out_, *it.destino);
        }
        if (it.canonica) {
          out_ += ",\n";
          key(in3, "canonica");
          append_escaped(out_, *it.canonica);
        }
        if (it.pendiente) {
          out_ += ",\n";
          key(in3, "pendiente");
          out_ += "true";
        }
        out_ += "\n";
        out_ += in2;
        out_ += i + 1 < a.items.size() ? "},\n" : "}\n";
      }
      out_ += in1;
      out_ += "]";
    }
    out_ += ",\n";
    key(in1, "bytes");
    append_number(out_, a.bytes);
    out_ += ",\n";
    key(in1, "fallidos");
    if (a.fallidos.empty()) {
      out_ += "[]";
    } else {
      out_ += "[\n";
      for (std::size_t i = 0; i < a.fallidos.size(); ++i) {
        out_ += in2;
        append_escaped(out_, a.fallidos[i]);
        out_ += i + 1 < a.fallidos.size() ? ",\n" : "\n";
      }
      out_ += in1;
      out_ += "]";
    }
    out_ += ",\n";
    key(in1, "deshecha");
    out_ += a.deshecha ? "true" : "false";
    out_ += ",\n";
    key(in1, "se_puede_deshacer");
    out_ += a.se_puede_deshacer ? "true" : "false";
    out_ += ",\n";
    key(in1, "regla");
    append_escaped(out_, a.regla);
    // From here on a zero or false member is left out, so plain entries stay short. The fixed
    // members end with regla, and each one below starts with the comma that separates it.
    if (a.revision) {
      out_ += ",\n";
      key(in1, "revision");
      append_number(out_, a.revision);
    }
    if (a.en_curso) {
      out_ += ",\n";
      key(in1, "en_curso");
      out_ += "true";
    }
    if (a.deshaciendo) {
      out_ += ",\n";
      key(in1, "deshaciendo");
      out_ += "true";
    }
    if (a.proceso) {
      out_ += ",\n";
      key(in1, "proceso");
      append_number(out_, a.proceso);
    }
    if (a.items_devueltos) {
      out_ += ",\n";
      key(in1, "items_devueltos");
      append_number(out_, a.items_devueltos);
    }
    if (a.bytes_devueltos) {
      out_ += ",\n";
      key(in1, "bytes_devueltos");
      append_number(out_, a.bytes_devueltos);
    }
    if (a.interrumpida) {
      out_ += ",\n";
      key(in1, "interrumpida");
      out_ += "true";
    }
    out_ += "\n";
    out_ += in;
    out_ += "}";
  }

 private:
  // The name goes out unescaped, so it must be a plain literal, as the ones in action() are.
  void key(const std::string& sangria, std::string_view k) {
    out_ += sangria;
    out_.push_back('"');
    out_ += k;
    out_ += "\": ";
  }
  std::string& out_;
};

// An estimate for reserve() only: if escapes make the text longer, the string simply grows. An
// action without items or failures and with 20 bytes of text counts 4 + 320 + 20 = 344.
std::size_t rough_size(const std::vector<Accion>& acciones) {
  std::size_t n = 4;
  for (const auto& a : acciones) {
    n += 320 + a.titulo.size() + a.tipo.size() + a.regla.size();
    for (const auto& i : a.items)
      n += 88 + i.ruta.size() + (i.destino ? i.destino->size() + 20 : 0) + (i.canonica ? i.canonica->size() + 20 : 0);
    for (const auto& f : a.fallidos) n += 8 + f.size();
  }
  return n;
}

void raise_atomic(std::atomic<std::uint64_t>& a, std::uint64_t minimo) {
  auto actual = a.load();
  // A failed exchange refreshes actual, so the loop ends as soon as the counter is high enough,
  // whoever raised it; it is never lowered.
  while (actual < minimo && !a.compare_exchange_weak(actual, minimo)) {}
}

// The missing folder counts like the missing file: in both cases there is no journal to protect.
bool is_missing(win::DWORD e) { return e == win::kErrorFileNotFound || e == win::kErrorPathNotFound; }

}  // namespace

// All or nothing: one wrong member anywhere gives nullopt and the entries already read are
// dropped. An empty text is not JSON and fails as well. error may be null when the caller does not
// need the reason.
std::optional<std::vector<Accion>> parse_action_history(std::string_view texto, std::string* error) {
  std::vector<Accion> lista;
  // The library would skip a byte-order mark; the journal never has one.
  if (starts_with_bom(texto)) {
    if (error) *error = "byte-order mark at the start";
    return std::nullopt;
  }
  LectorHistorial lector(lista);
  bool ok = false;
  try {
    // The last argument asks for the whole input to be consumed, so text after the closing bracket
    // is an error instead of being ignored.
    ok = json::sax_parse(texto.begin(), texto.end(), &lector, json::input_format_t::json, true);
  } catch (const std::exception& e) {
    if (lector.error.empty()) lector.error = e.what();
  }
  if (!ok) {
    if (error) *error = lector.error.empty() ? "not a list of actions" : lector.error;
    return std::nullopt;
  }
  return lista;
}

// Tells four outcomes apart, since the update must know whether it may write: read, absent and
// moved aside leave the path free to be written, while atascado does not. The list is filled only
// when the text was read in full.
CargaHistorial load_action_history_ex(std::string_view ruta) {
  CargaHistorial carga;
  auto bytes = win::read_file_bytes(ruta);
  std::string motivo;
  if (bytes) {
    if (auto lista = parse_action_history(*bytes, &motivo)) {
      carga.acciones = std::move(*lista);
      carga.estado = LecturaHistorial::leido;
      return carga;
    }
  } else if (is_missing(bytes.error())) {
    carga.estado = LecturaHistorial::ausente;
    return carga;
  } else {
    // There but unreadable now (held by another program, an I/O error): what
    // only it holds must not be replaced, and the next update reads it again.
    carga.estado = LecturaHistorial::atascado;
    carga.error = bytes.error();
    trace("historial",
          std::string(ruta) + " no se pudo leer (" + win::format_os_error(bytes.error()) + "): no se reemplaza");
    return carga;
  }
  // Damaged: its content must survive, so it goes aside and the journal
  // starts afresh; if it cannot be moved it must not be replaced.
  if (auto nuevo = keep_aside(ruta)) {
    carga.estado = LecturaHistorial::apartado;
    carga.apartado_como = *nuevo;
    trace("historial", std::string(ruta) + " no se pudo leer (" + motivo + "): se guardó aparte como " + *nuevo);
  } else {
    carga.estado = LecturaHistorial::atascado;
    // The read itself succeeded, so there is no system error to pass on; this code keeps the
    // update from reporting success.
    carga.error = win::kErrorFileCorrupt;
    trace("historial", std::string(ruta) + " no se pudo leer (" + motivo + ") ni apartar: no se reemplaza");
  }
  return carga;
}

// An absent, damaged or blocked file gives an empty list alike; a caller that means to write needs
// load_action_history_ex to tell them apart.
std::vector<Accion> load_action_history(std::string_view ruta) { return load_action_history_ex(ruta).acciones; }

std::string format_action_history(const std::vector<Accion>& acciones) {
  std::string out;
  if (acciones.empty()) return "[]";
  out.reserve(rough_size(acciones));
  Escritor e(out);
  out += "[\n";
  for (std::size_t i = 0; i < acciones.size(); ++i) {
    out += "  ";
    e.action(acciones[i], 1);
    out += i + 1 < acciones.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

win::CodigoError save_action_history(std::string_view ruta, const std::vector<Accion>& acciones) {
  return write_data_file(ruta, format_action_history(acciones));
}

// An empty list gives 1; gaps below the highest id are not filled again.
std::uint64_t next_action_id(const std::vector<Accion>& acciones) {
  std::uint64_t maximo = 0;
  for (const auto& a : acciones) maximo = std::max(maximo, a.id);
  return maximo + 1;
}

Fusion merge_action_journal(std::vector<Accion> memoria, std::vector<Accion> archivo, Accion nueva) {
  return merge_action_journal(std::move(memoria), std::move(archivo), std::optional<Accion>(std::move(nueva)));
}

Fusion merge_action_journal(std::vector<Accion> memoria, std::vector<Accion> archivo, std::optional<Accion> nueva) {
  return merge_action_journal(std::move(memoria), std::move(archivo), std::move(nueva), CambioHistorial{});
}

// Joins both lists by id and date, applies cambio, adds nueva, sorts, and settles repeated ids.
// The order matters: cambio sees the entries of both sides but not nueva, and ids are settled
// last, when each entry is in the list.
Fusion merge_action_journal(std::vector<Accion> memoria, std::vector<Accion> archivo, std::optional<Accion> nueva,
                            const CambioHistorial& cambio) {
  Fusion f;
  f.lista = std::move(memoria);
  f.lista.reserve(f.lista.size() + archivo.size() + 1);

  struct ClaveHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& k) const {
      return std::hash<std::uint64_t>{}(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
  };
  // Maps to positions and not to pointers, so growth of the list cannot break it. The date is part
  // of the key because two processes may have given the same id to different actions.
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, std::size_t, ClaveHash> por_clave;
  por_clave.reserve(f.lista.size() + archivo.size());
  for (std::size_t i = 0; i < f.lista.size(); ++i) por_clave.emplace(std::pair{f.lista[i].id, f.lista[i].fecha}, i);

  // The same entry in both: the later revision (an intent completed, an undo
  // recorded by the other process) is kept whole; at one revision flags only
  // move towards undone and not undoable.
  for (auto& a : archivo) {
    // The size is the position push_back fills just below, so a new key already points to its
    // entry.
    auto [it, nueva_clave] = por_clave.emplace(std::pair{a.id, a.fecha}, f.lista.size());
    if (nueva_clave) {
      f.lista.push_back(std::move(a));
    } else if (a.revision != f.lista[it->second].revision) {
      // With revision 3 in memory and 4 in the file, the file's entry replaces the other; with 2
      // in the file, memory's stays untouched.
      if (a.revision > f.lista[it->second].revision) f.lista[it->second] = std::move(a);
    } else {
      auto& e = f.lista[it->second];
      e.deshecha = e.deshecha || a.deshecha;
      e.se_puede_deshacer = e.se_puede_deshacer && a.se_puede_deshacer;
    }
  }

  if (cambio) cambio(f.lista);

  std::uint64_t maximo = 0;
  if (nueva) {
    bool choca = false;
    for (const auto& a : f.lista) {
      maximo = std::max(maximo, a.id);
      choca = choca || a.id == nueva->id;
    }
    // Only after the loop is maximo the highest of all: with ids 4 and 7 in the list, a new 7
    // becomes 8.
    if (choca) nueva->id = maximo + 1;
    f.lista.insert(f.lista.begin(), *nueva);
    // Carries the final id. That id is unique in the list by now, so the settling below does not
    // change it and the caller's copy keeps matching.
    f.guardada = std::move(*nueva);
  }

  // Newest first; at the same date the higher id goes first, so both processes arrive at the same
  // order.
  std::stable_sort(f.lista.begin(), f.lista.end(), [](const Accion& x, const Accion& y) {
    return x.fecha != y.fecha ? x.fecha > y.fecha : x.id > y.id;
  });

  // Among entries sharing an id the oldest keeps it; newer ones go above max.
  maximo = 0;
  for (const auto& a : f.lista) maximo = std::max(maximo, a.id);
  std::unordered_set<std::uint64_t> vistos;
  vistos.reserve(f.lista.size());
  // Walks from the back, hence oldest first. With a highest id of 9 and two entries numbered 5,
  // dated 100 and 200, the one of 100 keeps 5 and the one of 200 becomes 10.
  for (auto it = f.lista.rbegin(); it != f.lista.rend(); ++it)
    if (!vistos.insert(it->id).second) it->id = ++maximo;
  f.maximo = maximo;
  return f;
}

namespace {

// historial.lock, retried a little when it cannot be opened or locked (a
// virus scanner holding it, a brief sharing failure); waiting for another
// holder is part of the lock itself.
std::optional<win::BloqueoArchivo> take_journal_lock(std::string_view carpeta_datos, win::CodigoError& ultimo) {
  const auto ruta = join_path(carpeta_datos, CERROJO_HISTORIAL);
  for (int intento = 0; intento < kIntentosCerrojo; ++intento) {
    // The pause comes between attempts only; the first one starts at once.
    if (intento > 0) win::Sleep(std::chrono::milliseconds(kPausaCerrojoMs));
    auto cerrojo = win::BloqueoArchivo::exclusivo(ruta);
    if (cerrojo) return std::move(*cerrojo);
    ultimo = cerrojo.error();
  }
  trace("historial", "sin el cerrojo de historial.lock: " + win::format_os_error(ultimo) +
                         "; el cambio queda en memoria hasta la próxima vez");
  return std::nullopt;
}

// The one path by which the journal is changed. memoria is emptied into the merge and refilled
// with the result, written or not. The returned Fusion has had its list moved out: only guardada
// and maximo are of use.
Fusion run_journal_update(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                          std::atomic<std::uint64_t>& siguiente, std::optional<Accion> nueva,
                          const CambioHistorial& cambio = {}, win::CodigoError* escrito = nullptr) {
  // The folder first, so that even the first update has a lock file to hold.
  create_data_folder(carpeta_datos);
  win::CodigoError error = win::kErrorSuccess;
  auto cerrojo = take_journal_lock(carpeta_datos, error);

  auto ruta = join_path(carpeta_datos, ARCHIVO_HISTORIAL);
  // Read after asking for the lock, so that with it held no other process that respects it can
  // write between this read and the save.
  auto carga = load_action_history_ex(ruta);
  // Noted before nueva is moved into the merge.
  const bool con_nueva = nueva.has_value();
  auto f = merge_action_journal(std::move(memoria), std::move(carga.acciones), std::move(nueva), cambio);
  // Unlocked, a write could drop what another process adds meanwhile: the
  // merged list waits in memory for the next update that gets the lock.
  if (cerrojo && carga.estado == LecturaHistorial::atascado) error = carga.error;
  if (cerrojo && carga.estado != LecturaHistorial::atascado) {
    error = save_action_history(ruta, f.lista);
    if (error != win::kErrorSuccess)
      trace("historial", "no se pudo guardar " + ruta + ": " + win::format_os_error(error));
  }
  if (escrito) *escrito = error;
  memoria = std::move(f.lista);
  // Released only after the save, so the next holder reads the list just written.
  if (cerrojo) cerrojo->unlock();
  // Raised even when nothing was written: memoria holds those ids, and the next one handed out
  // must be above them.
  raise_atomic(siguiente, (con_nueva ? std::max(f.guardada.id, f.maximo) : f.maximo) + 1);
  return f;
}

}  // namespace

// The answer is the entry as stored, whose id may differ from the one passed in. A failed write is
// not told here; record_action_journal_in does that.
Accion update_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                std::atomic<std::uint64_t>& siguiente, Accion nueva) {
  auto f = run_journal_update(carpeta_datos, memoria, siguiente, std::move(nueva));
  return std::move(f.guardada);
}

std::optional<Accion> update_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                               std::atomic<std::uint64_t>& siguiente, std::optional<Accion> nueva,
                                               const CambioHistorial& cambio) {
  const bool con_nueva = nueva.has_value();
  auto f = run_journal_update(carpeta_datos, memoria, siguiente, std::move(nueva), cambio);
  if (!con_nueva) return std::nullopt;
  return std::move(f.guardada);
}

// More than a read: the merged list is also written back, so entries left in memory by an earlier
// failure reach the file here.
void refresh_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                               std::atomic<std::uint64_t>& siguiente) {
  run_journal_update(carpeta_datos, memoria, siguiente, std::nullopt);
}

// guardada is set whenever nueva was given, even with an error, because the entry is then in
// memoria all the same; check error to know whether it is on disk.
Anotacion record_action_journal_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                   std::atomic<std::uint64_t>& siguiente, std::optional<Accion> nueva,
                                   const CambioHistorial& cambio) {
  Anotacion a;
  const bool con_nueva = nueva.has_value();
  auto f = run_journal_update(carpeta_datos, memoria, siguiente, std::move(nueva), cambio, &a.error);
  if (con_nueva) a.guardada = std::move(f.guardada);
  return a;
}

bool append_to_action_history(std::string_view carpeta_datos, std::vector<Accion> nuevas,
                              std::chrono::milliseconds paciencia) {
  // Copies from nuevas instead of moving, as a failed attempt runs it again. With a highest id of
  // 7 and three new entries, the last gets 10 and goes to the front, then 9, then 8; ids they came
  // with are ignored.
  const auto poner = [&nuevas](std::vector<Accion>& lista) {
    std::uint64_t maximo = 0;
    for (const auto& a : lista) maximo = std::max(maximo, a.id);
    std::vector<Accion> delante;
    delante.reserve(nuevas.size() + lista.size());
    for (auto it = nuevas.rbegin(); it != nuevas.rend(); ++it) {
      delante.push_back(*it);
      delante.back().id = maximo + static_cast<std::uint64_t>(nuevas.rend() - it);
    }
    std::move(lista.begin(), lista.end(), std::back_inserter(delante));
    lista = std::move(delante);
  };
  const auto hasta = std::chrono::steady_clock::now() + paciencia;
  for (;;) {
    // A fresh list for each attempt: reusing it would keep the entries of a failed one and add
    // them a second time.
    std::vector<Accion> memoria;
    std::atomic<std::uint64_t> siguiente{0};
    if (record_action_journal_in(carpeta_datos, memoria, siguiente, std::nullopt, poner).error == win::kErrorSuccess)
      return true;
    // Checked after the attempt, so even with no patience one is made; the wait may overrun by the
    // pause and the last attempt.
    if (std::chrono::steady_clock::now() >= hasta) break;
    win::Sleep(std::chrono::seconds(1));
  }
  std::string que;
  for (const auto& a : nuevas)
    que += (que.empty() ? "" : "; ") + a.titulo + " (" + std::to_string(a.items.size()) + ")";
  trace("historial", "no se pudo anotar en historial.json, lo movido sigue en la papelera: " + que);
  return false;
}

// Writes the intent before the work starts: the entry is marked as running, with this process's id
// and all its items pending. On an error the caller gets no entry and must not begin, since
// nothing on disk would tell of the work.
win::Resultado<Accion> begin_action_entry_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                             std::atomic<std::uint64_t>& siguiente, Accion intento) {
  intento.en_curso = true;
  intento.proceso = win::GetCurrentProcessId();
  for (auto& i : intento.items) i.pendiente = true;
  auto a = record_action_journal_in(carpeta_datos, memoria, siguiente, std::move(intento));
  if (a.error == win::kErrorSuccess) return std::move(*a.guardada);
  // Not on disk, so not acted on: it must not show as a change either.
  std::erase_if(memoria, [&](const Accion& x) { return x.id == a.guardada->id && x.fecha == a.guardada->fecha; });
  return win::Resultado<Accion>::fallo(a.error);
}

// Changes one entry inside a full update, so cambio works on the merged state and not on a stale
// copy. cambio answers true to keep the entry and false to remove it; ademas then runs on the list
// in either case, also when no entry matched.
Anotacion change_action_entry_in(std::string_view carpeta_datos, std::vector<Accion>& memoria,
                                 std::atomic<std::uint64_t>& siguiente, std::uint64_t id, std::uint64_t fecha,
                                 const CambioEntrada& cambio, const CambioHistorial& ademas) {
  std::optional<Accion> cambiada;
  const auto cambiar = [&](std::vector<Accion>& lista) {
    auto it = std::find_if(lista.begin(), lista.end(), [&](const Accion& x) { return x.id == id && x.fecha == fecha; });
    if (it != lista.end()) {
      const auto revision = it->revision;
      if (cambio(*it)) {
        // Goes above both the old revision and whatever cambio left: from 3, a change that resets
        // it to 0 still gives 4. An equal or lower number would let the next merge ignore the
        // change or undo it.
        it->revision = std::max(it->revision, revision) + 1;
        cambiada = *it;
      } else {
        lista.erase(it);
      }
    }
    if (ademas) ademas(lista);
  };
  auto a = record_action_journal_in(carpeta_datos, memoria, siguiente, std::nullopt, cambiar);
  // Empty when the entry was not found or was removed; set together with an error when only the
  // write failed.
  a.guardada = std::move(cambiada);
  return a;
}

// Gives the same members, in the same order and under the same conditions, as Escritor writes to
// the file; a change to one belongs in the other. The ordered type is what keeps the insertion
// order.
nlohmann::ordered_json action_to_json(const Accion& a) {
  nlohmann::ordered_json o;
  o["id"] = a.id;
  o["fecha"] = a.fecha;
  o["titulo"] = a.titulo;
  o["tipo"] = a.tipo;
  auto items = nlohmann::ordered_json::array();
  for (const auto& i : a.items) {
    nlohmann::ordered_json it;
    it["ruta"] = i.ruta;
    it["bytes"] = i.bytes;
    if (i.destino) it["destino"] = *i.destino;
    if (i.canonica) it["canonica"] = *i.canonica;
    if (i.pendiente) it["pendiente"] = true;
    items.push_back(std::move(it));
  }
  o["items"] = std::move(items);
  o["bytes"] = a.bytes;
  o["fallidos"] = a.fallidos;
  o["deshecha"] = a.deshecha;
  o["se_puede_deshacer"] = a.se_puede_deshacer;
  o["regla"] = a.regla;
  if (a.revision) o["revision"] = a.revision;
  if (a.en_curso) o["en_curso"] = true;
  if (a.deshaciendo) o["deshaciendo"] = true;
  if (a.proceso) o["proceso"] = a.proceso;
  if (a.items_devueltos) o["items_devueltos"] = a.items_devueltos;
  if (a.bytes_devueltos) o["bytes_devueltos"] = a.bytes_devueltos;
  if (a.interrumpida) o["interrumpida"] = true;
  return o;
}

std::string serialize_action(const Accion& a) {
  // -1 puts everything on one line. The replace handler turns invalid UTF-8 into U+FFFD, where the
  // default would throw on a path with a bad byte.
  return action_to_json(a).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void write_action_member(nlohmann::ordered_json& resultado, const std::optional<Accion>& accion) {
  // The member is there in both cases, null without an action, so a reader need not test whether
  // it exists.
  resultado["accion"] = accion ? action_to_json(*accion) : nlohmann::ordered_json(nullptr);
}

}  // namespace lib
