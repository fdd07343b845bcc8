#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "archivo/registro.h"
#include "lib/json_estricto.h"

// The text forms of the records, apart from any file: what the fuzz target
// of the reader builds alone.
namespace archivo {
namespace {

// The keys of a record, in the order they are written.
enum Clave : std::size_t {
  kId,
  kOrigen,
  kDestino,
  kRaiz,
  kDisco,
  kFecha,
  kBytes,
  kArchivos,
  kDejado,
  kNombres,
  kTruncado,
  kNinguna
};
constexpr std::array<std::string_view, kNinguna> kClaves = {
    "id", "origen", "destino", "raiz_disco", "disco", "fecha", "bytes", "archivos", "dejado", "nombres", "truncado"};

Clave key_of(std::string_view k) {
  for (std::size_t i = 0; i < kClaves.size(); ++i)
    if (kClaves[i] == k) return static_cast<Clave>(i);
  return kNinguna;
}

// Straight into the records: nothing but the array is built. A wrong type,
// a repeated key at any depth or anything but objects in the array ends it.
class Lector : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<Archivada> lista;

  bool null() override { return value(nullptr); }
  bool boolean(bool v) override { return value(v); }
  bool number_integer(number_integer_t v) override {
    if (v < 0) return value(nullptr);
    return value(static_cast<std::uint64_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override { return value(static_cast<std::uint64_t>(v)); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& v) override { return value(&v); }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override {
    if (profundidad_ == 1) {
      lista.emplace_back();
      vistas_ = 0;
    } else if (profundidad_ < 1 || !dentro_de_ajena()) {
      return false;
    }
    if (profundidad_ >= 2) otras_.emplace_back();
    ++profundidad_;
    return true;
  }
  bool key(string_t& k) override {
    if (profundidad_ == 2) {
      actual_ = key_of(k);
      if (actual_ != kNinguna) {
        if (vistas_ & (1u << actual_)) return false;
        vistas_ |= 1u << actual_;
        return true;
      }
      return desconocidas_.insert(k).second;
    }
    return otras_.back().insert(k).second;
  }
  bool end_object() override {
    --profundidad_;
    if (profundidad_ >= 2) otras_.pop_back();
    if (profundidad_ == 1) desconocidas_.clear();
    return true;
  }
  bool start_array(std::size_t) override {
    if (profundidad_ == 0 && empezado_) return false;
    if (profundidad_ == 1) return false;  // the array holds objects only
    if (profundidad_ == 2 && actual_ != kNinguna) return false;
    empezado_ = true;
    if (profundidad_ >= 2) otras_.emplace_back();  // an array's "keys" are never used
    ++profundidad_;
    return true;
  }
  bool end_array() override {
    --profundidad_;
    if (profundidad_ >= 2) otras_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool whole() const { return empezado_ && profundidad_ == 0; }

 private:
  // A value of an unknown key, or inside one, is skipped whatever it is.
  bool dentro_de_ajena() const { return profundidad_ > 2 || (profundidad_ == 2 && actual_ == kNinguna); }

  template <class V>
  bool value(V v) {
    if (profundidad_ == 0 || profundidad_ == 1) return false;
    if (dentro_de_ajena()) return true;
    Archivada& r = lista.back();
    using T = std::decay_t<V>;
    switch (actual_) {
      case kFecha:
      case kBytes:
      case kArchivos:
        if constexpr (std::is_same_v<T, std::uint64_t>) {
          (actual_ == kFecha ? r.fecha : actual_ == kBytes ? r.bytes : r.archivos) = v;
          return true;
        }
        return false;
      case kTruncado:
        if constexpr (std::is_same_v<T, bool>) {
          r.truncado = v;
          return true;
        }
        return false;
      default:
        if constexpr (std::is_same_v<T, string_t*>) {
          std::string* campo[] = {&r.id, &r.origen, &r.destino, &r.raiz_disco, &r.disco};
          if (actual_ <= kDisco) *campo[actual_] = std::move(*v);
          else if (actual_ == kDejado) r.dejado = std::move(*v);
          else r.nombres = std::move(*v);
          return true;
        }
        return false;
    }
  }

  std::size_t profundidad_ = 0;
  bool empezado_ = false;
  Clave actual_ = kNinguna;
  std::uint32_t vistas_ = 0;
  std::set<std::string> desconocidas_;
  std::vector<std::set<std::string>> otras_;
};

// The reader's buffer kept for the next reading of a file: a search reads the
// whole index each time, and fresh pages cost it as much as the copying.
struct BufferGuardado {
  std::unique_ptr<char[]> buf;
  std::size_t capacidad = 0;
};
constexpr std::size_t kGuardadoMaximo = 32u << 20;
std::mutex guardado_mutex;
BufferGuardado guardado;

// The form this program (and json.dumps with these separators) writes, read
// without the general parser: keys in their order, no blanks, only the
// escapes that form uses. Anything else is left to the general parser. The
// text is either given whole or read a piece at a time into one buffer that
// holds no more than the record being read.
class LectorRapido {
  // The bytes a string takes as they are: printable ASCII but '"' and '\\'.
  static constexpr auto kLlano = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
  }();

 public:
  explicit LectorRapido(std::string_view t) : t_(t), fin_(true) {}
  // With `nombres_escritos`, each record's names are handed as written
  // (written_text), for the caller to check and decode.
  explicit LectorRapido(const LeerTrozo& leer, bool nombres_escritos = false)
      : leer_(&leer), nombres_escritos_(nombres_escritos) {
    const std::lock_guard l(guardado_mutex);
    buf_ = std::move(guardado.buf);
    capacidad_ = std::exchange(guardado.capacidad, 0);
  }
  ~LectorRapido() {
    if (!buf_ || capacidad_ > kGuardadoMaximo) return;
    const std::lock_guard l(guardado_mutex);
    if (guardado.capacidad >= capacidad_) return;
    guardado.buf = std::move(buf_);
    guardado.capacidad = capacidad_;
  }
  LectorRapido(const LectorRapido&) = delete;
  LectorRapido& operator=(const LectorRapido&) = delete;

  std::optional<std::vector<Archivada>> read() {
    std::vector<Archivada> r;
    if (!each(nullptr, [&](Archivada& a, std::string&) { r.push_back(std::move(a)); })) return std::nullopt;
    return r;
  }

  // A read of the source failed: whatever was read is no answer.
  bool read_failed() const { return fallo_; }

  // Each record to `cada`; with `nombres`, its names are decoded there
  // (kept across records) and the record's own field stays empty.
  bool each(std::string* nombres, const std::function<void(Archivada&, std::string&)>& cada) {
    if (!take('[')) return false;
    if (take(']')) return end();
    for (;;) {
      drop_read();
      Archivada a;
      std::string& n = nombres ? *nombres : a.nombres;
      if (!take('{') || !text_member(kId, a.id, true) || !text_member(kOrigen, a.origen) ||
          !text_member(kDestino, a.destino) || !text_member(kRaiz, a.raiz_disco) || !text_member(kDisco, a.disco) ||
          !number_member(kFecha, a.fecha) || !number_member(kBytes, a.bytes) || !number_member(kArchivos, a.archivos) ||
          !text_member(kDejado, a.dejado) || !key(kNombres, false) ||
          !(nombres_escritos_ ? written_text(n) : text(n)) || !key(kTruncado, false))
        return false;
      if (have(4) && t_.substr(i_, 4) == "true") {
        a.truncado = true;
        i_ += 4;
      } else if (have(5) && t_.substr(i_, 5) == "false") {
        i_ += 5;
      } else {
        return false;
      }
      if (!take('}')) return false;
      cada(a, n);
      if (take(']')) return end();
      if (!take(',')) return false;
    }
  }

 private:
  static constexpr std::size_t kTrozo = 1 << 20;

  // At least `n` bytes from i_, reading more while the source has them.
  bool have(std::size_t n) {
    while (t_.size() - i_ < n && !fin_) read_more();
    return t_.size() - i_ >= n;
  }
  void read_more() {
    if (capacidad_ - tam_ < kTrozo) {
      capacidad_ = std::max(capacidad_ * 2, tam_ + kTrozo);
      auto nuevo = std::make_unique_for_overwrite<char[]>(capacidad_);
      std::copy_n(buf_.get(), tam_, nuevo.get());
      buf_ = std::move(nuevo);
    }
    const auto n = (*leer_)(buf_.get() + tam_, capacidad_ - tam_);
    if (!n || *n == 0) {
      fin_ = true;
      fallo_ = !n;
    } else {
      tam_ += std::min(*n, capacidad_ - tam_);
    }
    t_ = std::string_view(buf_.get(), tam_);
  }
  // Between records: what was read before goes, so the buffer holds one record.
  void drop_read() {
    if (!leer_ || i_ < kTrozo) return;
    std::copy(buf_.get() + i_, buf_.get() + tam_, buf_.get());
    tam_ -= i_;
    i_ = 0;
    t_ = std::string_view(buf_.get(), tam_);
  }

  bool take(char c) {
    if (have(1) && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Only blanks may follow, as the general parser allows.
  bool end() {
    while (have(1) && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r')) ++i_;
    return !have(1);
  }
  bool key(Clave k, bool primera) {
    if (!primera && !take(',')) return false;
    const std::string_view n = kClaves[k];
    if (!have(n.size() + 3) || t_[i_] != '"' || t_.substr(i_ + 1, n.size()) != n || t_[i_ + 1 + n.size()] != '"' ||
        t_[i_ + 2 + n.size()] != ':')
      return false;
    i_ += n.size() + 3;
    return true;
  }
  bool number_member(Clave k, std::uint64_t& v) {
    if (!key(k, false)) return false;
    const std::size_t inicio = i_;
    v = 0;
    while (have(1) && t_[i_] >= '0' && t_[i_] <= '9') {
      const std::uint64_t d = static_cast<std::uint64_t>(t_[i_] - '0');
      if (v > (UINT64_MAX - d) / 10) return false;
      v = v * 10 + d;
      ++i_;
    }
    const std::size_t largo = i_ - inicio;
    return largo > 0 && (largo == 1 || t_[inicio] != '0');
  }
  bool text_member(Clave k, std::string& v, bool primera = false) { return key(k, primera) && text(v); }
  // A string checked and decoded into `v` (`v` may be left half-made).
  bool text(std::string& v) {
    v.clear();
    return written_text(escrito_) && decode_written_text(escrito_, v);
  }
  // A string as written, its quotes dropped, into `v`, unchecked: only its
  // end is found (the first '"' after an even run of backslashes).
  bool written_text(std::string& v) {
    if (!take('"')) return false;
    v.clear();
    for (;;) {
      const char* p = static_cast<const char*>(std::memchr(t_.data() + i_, '"', t_.size() - i_));
      const std::size_t hasta = p ? static_cast<std::size_t>(p - t_.data()) : t_.size();
      v.append(t_.data() + i_, hasta - i_);
      i_ = hasta;
      if (!p) {
        if (!have(1)) return false;
        continue;
      }
      ++i_;
      std::size_t barras = 0;
      while (barras < v.size() && v[v.size() - 1 - barras] == '\\') ++barras;
      if (barras % 2 == 0) return true;
      v += '"';
    }
  }

 public:
  // The text between a string's quotes: valid UTF-8, no control
  // characters, the writer's escapes only, decoded into `v` as it is checked.
  // `v` takes runs (append) and single characters (push_back).
  template <class Salida>
  static bool decode_written_text(std::string_view t, Salida& v) {
    std::size_t i = 0;
    while (i < t.size()) {
      // A run of bytes taken as they are, then what ends it.
      const std::size_t desde = i;
      while (t.size() - i >= 8 && plain_eight(t.data() + i)) i += 8;
      while (i < t.size() && kLlano[static_cast<unsigned char>(t[i])]) ++i;
      v.append(t.data() + desde, i - desde);
      if (i == t.size()) return true;
      const auto c = static_cast<unsigned char>(t[i]);
      if (c < 0x20 || c == '"') return false;
      if (c == '\\') {
        if (t.size() - i < 2) return false;
        const char e = t[i + 1];
        if (e == 'u') {
          // Only what the writer makes: a control character as \u00XX.
          if (t.size() - i < 6 || t[i + 2] != '0' || t[i + 3] != '0' || (t[i + 4] != '0' && t[i + 4] != '1') ||
              hex(t[i + 5]) < 0)
            return false;
          v.push_back(static_cast<char>((t[i + 4] - '0') * 16 + hex(t[i + 5])));
          i += 6;
          continue;
        }
        switch (e) {
          case 'n':
            v.push_back('\n');
            break;
          case 'r':
            v.push_back('\r');
            break;
          case 't':
            v.push_back('\t');
            break;
          case 'b':
            v.push_back('\b');
            break;
          case 'f':
            v.push_back('\f');
            break;
          case '"':
          case '\\':
            v.push_back(e);
            break;
          default:
            return false;
        }
        i += 2;
        continue;
      }
      const std::size_t n = utf8_sequence(t, i);
      if (n == 0) return false;
      v.append(t.data() + i, n);
      i += n;
    }
    return true;
  }

  // The bytes of the UTF-8 sequence at t[i] (a byte at or above 0x80),
  // checked as the standard says (no overlongs, no surrogates); 0 if it is none.
  static std::size_t utf8_sequence(std::string_view t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    const std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || t.size() - i < n) return 0;
    const auto c1 = static_cast<unsigned char>(t[i + 1]);
    if ((c1 & 0xC0) != 0x80) return 0;
    if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F))
      return 0;
    for (std::size_t k = 2; k < n; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return 0;
    return n;
  }

  // The end of the run from t[i] of bytes taken as they are, valid UTF-8
  // sequences among them.
  static std::size_t plain_run_end(std::string_view t, std::size_t i) {
    for (;;) {
      while (t.size() - i >= 8 && plain_eight(t.data() + i)) i += 8;
      while (i < t.size() && kLlano[static_cast<unsigned char>(t[i])]) ++i;
      if (i == t.size() || static_cast<unsigned char>(t[i]) < 0x80) return i;
      const std::size_t n = utf8_sequence(t, i);
      if (n == 0) return i;
      i += n;
    }
  }

 private:
  // Eight bytes at once, all of kLlano: none at or above 0x80, none below
  // 0x20, no '"' and no '\\' (the usual test for a zero byte, which never
  // misses one).
  static bool plain_eight(const char* p) {
    constexpr std::uint64_t k1 = 0x0101010101010101ULL, k80 = 0x8080808080808080ULL;
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    const auto zero_byte = [&](std::uint64_t v) { return (v - k1) & ~v & k80; };
    return ((x & k80) | ((x - k1 * 0x20) & ~x & k80) | zero_byte(x ^ (k1 * '"')) | zero_byte(x ^ (k1 * '\\'))) == 0;
  }
  static int hex(char h) {
    return h >= '0' && h <= '9'   ? h - '0'
           : h >= 'a' && h <= 'f' ? h - 'a' + 10
           : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                  : -1;
  }

  std::string_view t_;
  std::size_t i_ = 0;
  const LeerTrozo* leer_ = nullptr;
  std::unique_ptr<char[]> buf_;
  std::size_t tam_ = 0, capacidad_ = 0;
  bool fin_ = false;
  bool fallo_ = false;
  bool nombres_escritos_ = false;
  std::string escrito_;  // a string as written, before its check
};

void append_text(std::string& o, std::string_view t) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Written through a pointer into room for the worst case, then cut to size.
  const std::size_t antes = o.size();
  o.resize(antes + t.size() * 6 + 2);
  char* w = o.data() + antes;
  *w++ = '"';
  for (const char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != '"' && c != '\\') {
      *w++ = ch;
      continue;
    }
    *w++ = '\\';
    switch (c) {
      case '"':
        *w++ = '"';
        break;
      case '\\':
        *w++ = '\\';
        break;
      case '\n':
        *w++ = 'n';
        break;
      case '\r':
        *w++ = 'r';
        break;
      case '\t':
        *w++ = 't';
        break;
      case '\b':
        *w++ = 'b';
        break;
      case '\f':
        *w++ = 'f';
        break;
      default:
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = kHex[c >> 4];
        *w++ = kHex[c & 15];
    }
  }
  *w++ = '"';
  o.resize(static_cast<std::size_t>(w - o.data()));
}

}  // namespace

std::string records_to_json(const std::vector<Archivada>& registros) {
  std::size_t tam = 2;
  for (const auto& r : registros)
    tam += 256 + r.id.size() + r.origen.size() + r.destino.size() + r.raiz_disco.size() + r.disco.size() +
           r.dejado.size() + r.nombres.size() + r.nombres.size() / 8;
  std::string o;
  o.reserve(tam);
  o += '[';
  for (std::size_t i = 0; i < registros.size(); ++i) {
    const Archivada& r = registros[i];
    if (i) o += ',';
    const auto text = [&](Clave k, const std::string& v) {
      o += k == kId ? "{\"" : ",\"";
      o += kClaves[k];
      o += "\":";
      append_text(o, v);
    };
    const auto number = [&](Clave k, std::uint64_t v) {
      o += ",\"";
      o += kClaves[k];
      o += "\":";
      o += std::to_string(v);
    };
    text(kId, r.id);
    text(kOrigen, r.origen);
    text(kDestino, r.destino);
    text(kRaiz, r.raiz_disco);
    text(kDisco, r.disco);
    number(kFecha, r.fecha);
    number(kBytes, r.bytes);
    number(kArchivos, r.archivos);
    text(kDejado, r.dejado);
    text(kNombres, r.nombres);
    o += ",\"truncado\":";
    o += r.truncado ? "true}" : "false}";
  }
  o += ']';
  return o;
}

std::optional<std::vector<Archivada>> records_from_json(std::string_view texto) {
  if (lib::starts_with_bom(texto)) return std::nullopt;
  if (auto rapido = LectorRapido(texto).read()) return rapido;
  return records_from_json_general(texto);
}

bool decode_written_text(std::string_view escrito, std::string& v) {
  v.clear();
  return LectorRapido::decode_written_text(escrito, v);
}

namespace {

// The count before a front-coded line's tab, checked against the name before
// it: nothing when it is damaged (see unpack_archive_names).
std::optional<std::size_t> shared_count(std::string_view numero, std::string_view antes) {
  if (!numero.empty() && numero.front() == '+') numero.remove_prefix(1);
  if (numero.empty()) return std::nullopt;
  std::uint64_t comun = 0;
  for (char c : numero) {
    if (c < '0' || c > '9' || comun > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    comun = comun * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // A count past the previous name, or into the middle of one of its
  // characters, is damage: what came before still counts.
  if (comun > antes.size()) return std::nullopt;
  if (comun < antes.size() && (static_cast<unsigned char>(antes[comun]) & 0xC0) == 0x80) return std::nullopt;
  return static_cast<std::size_t>(comun);
}

// One front-coded line after the name before it (`antes`, made the new
// name, `comun` its bytes kept): false when it is damaged.
bool take_archive_line(std::string_view linea, std::string& antes, std::size_t& comun) {
  if (!linea.empty() && linea.back() == '\r') linea.remove_suffix(1);
  const auto tab = linea.find('\t');
  if (tab == std::string_view::npos) return false;
  const auto c = shared_count(linea.substr(0, tab), antes);
  if (!c) return false;
  comun = *c;
  antes.resize(comun);
  antes.append(linea.substr(tab + 1));
  return true;
}

// The decoded text taken as it comes, each name to `cada` until a damaged
// line or `cada` says stop; what follows is only checked. What follows a
// line's tab goes straight onto the name before, cut at the line's count.
class NombresAlVuelo {
 public:
  // `antes`: the name before the first line; `sigue`: false to only check.
  NombresAlVuelo(const CadaNombre& cada, std::string antes, bool sigue)
      : cada_(cada), antes_(std::move(antes)), sigue_(sigue) {}
  void append(const char* p, std::size_t n) {
    if (sigue_) (en_nombre_ ? antes_ : numero_).append(p, n);
  }
  void push_back(char c) {
    if (!sigue_) return;
    if (c == '\n') end_line();
    else if (c == '\t' && !en_nombre_) start_name();
    else (en_nombre_ ? antes_ : numero_) += c;
  }
  void finish() {
    if (sigue_ && (en_nombre_ || !numero_.empty())) end_line();
  }

 private:
  void start_name() {
    const auto c = shared_count(numero_, antes_);
    if (!c) {
      sigue_ = false;
      return;
    }
    comun_ = *c;
    antes_.resize(comun_);
    en_nombre_ = true;
  }
  void end_line() {
    if (!en_nombre_) {  // a line without a tab
      sigue_ = false;
      return;
    }
    // The line's own last byte: only after its tab.
    if (antes_.size() > comun_ && antes_.back() == '\r') antes_.pop_back();
    sigue_ = cada_(antes_, comun_);
    en_nombre_ = false;
    numero_.clear();
  }
  const CadaNombre& cada_;
  std::string numero_, antes_;
  std::size_t comun_ = 0;
  bool en_nombre_ = false;
  bool sigue_ = true;
};

}  // namespace

namespace {

// A backslash and `e` at t[i].
bool escape_at(std::string_view t, std::size_t i, char e) { return t.size() - i >= 2 && t[i] == '\\' && t[i + 1] == e; }

}  // namespace

bool for_each_written_archive_name(std::string_view escrito, const CadaNombre& cada) {
  // The lines as the writer makes them (a count, an escaped tab, text whose
  // only escape is an escaped backslash, an escaped line feed) taken here,
  // each built in `nuevo` so `antes` stays the name before; from the first
  // other line on, NombresAlVuelo decodes the rest.
  std::string antes, nuevo;
  std::size_t i = 0;
  bool sigue = true;
  while (i < escrito.size()) {
    std::size_t j = i;
    std::size_t comun = 0;
    while (j < escrito.size() && j - i < 18 && escrito[j] >= '0' && escrito[j] <= '9')
      comun = comun * 10 + static_cast<std::size_t>(escrito[j++] - '0');
    if (j == i || !escape_at(escrito, j, 't') || comun > antes.size() ||
        (comun < antes.size() && (static_cast<unsigned char>(antes[comun]) & 0xC0) == 0x80))
      break;
    std::size_t k = j + 2;
    std::size_t fin = LectorRapido::plain_run_end(escrito, k);
    if (escape_at(escrito, fin, 'n')) {
      // One plain run: the line checked whole before the name before is cut,
      // so its shared part is never copied.
      antes.resize(comun);
      antes.append(escrito.data() + k, fin - k);
      i = fin + 2;
    } else {
      nuevo.assign(antes, 0, comun);
      for (;;) {
        nuevo.append(escrito.data() + k, fin - k);
        k = fin + 2;
        if (!escape_at(escrito, fin, '\\')) break;
        nuevo += '\\';
        fin = LectorRapido::plain_run_end(escrito, k);
      }
      if (!escape_at(escrito, k - 2, 'n')) break;
      antes.swap(nuevo);
      i = k;
    }
    if (!cada(antes, comun)) {
      sigue = false;
      break;
    }
  }
  NombresAlVuelo nombres(cada, std::move(antes), sigue);
  if (!LectorRapido::decode_written_text(escrito.substr(i), nombres)) return false;
  nombres.finish();
  return true;
}

bool for_each_written_record(const LeerTrozo& leer,
                             const std::function<void(const Archivada&, std::string& nombres)>& cada,
                             bool nombres_escritos) {
  std::string nombres;
  LectorRapido l(leer, nombres_escritos);
  return l.each(&nombres, [&](Archivada& a, std::string& n) { cada(a, n); }) && !l.read_failed();
}

std::optional<std::vector<Archivada>> records_from_json_general(std::string_view texto) {
  if (lib::starts_with_bom(texto)) return std::nullopt;
  Lector l;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(texto.begin(), texto.end(), &l, nlohmann::json::input_format_t::json, true);
  } catch (const nlohmann::json::exception&) {
    ok = false;
  }
  if (!ok || !l.whole()) return std::nullopt;
  return std::move(l.lista);
}

std::string pack_archive_names(std::vector<std::string> nombres) {
  for (auto& n : nombres)
    for (auto& c : n)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  std::sort(nombres.begin(), nombres.end());  // std::string compares bytes as unsigned
  std::string o;
  std::string_view antes;
  for (const auto& n : nombres) {
    std::size_t comun = 0;
    const std::size_t hasta = std::min(antes.size(), n.size());
    while (comun < hasta && antes[comun] == n[comun]) ++comun;
    // On a character boundary of both names, so the reader takes it.
    const auto en_medio = [&](std::string_view t) {
      return comun < t.size() && (static_cast<unsigned char>(t[comun]) & 0xC0) == 0x80;
    };
    while (comun > 0 && (en_medio(n) || en_medio(antes))) --comun;
    o += std::to_string(comun);
    o += '\t';
    o.append(n, comun, std::string::npos);
    o += '\n';
    antes = n;
  }
  return o;
}

void for_each_archive_name(std::string_view nombres, const CadaNombre& cada) {
  std::string antes;
  std::size_t i = 0, comun = 0;
  while (i < nombres.size()) {
    std::size_t fin = nombres.find('\n', i);
    if (fin == std::string_view::npos) fin = nombres.size();
    const std::string_view linea = nombres.substr(i, fin - i);
    i = fin + 1;
    if (!take_archive_line(linea, antes, comun) || !cada(antes, comun)) break;
  }
}

std::vector<std::string> unpack_archive_names(std::string_view nombres) {
  std::vector<std::string> r;
  for_each_archive_name(nombres, [&](std::string_view n, std::size_t) {
    r.emplace_back(n);
    return true;
  });
  return r;
}

}  // namespace archivo
