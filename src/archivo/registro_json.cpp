#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "archivo/registro.h"
#include "lib/json_estricto.h"

// The text forms of the records, apart from any file: what the fuzz target
// of the reader builds alone.
namespace archivo {
namespace {

// The keys of a record, in the order they are written.
enum Clave : std::size_t { kId, kOrigen, kDestino, kRaiz, kDisco, kFecha, kBytes, kArchivos, kDejado, kNombres, kTruncado, kNinguna };
constexpr std::array<std::string_view, kNinguna> kClaves = {"id",    "origen",   "destino", "raiz_disco",
                                                            "disco", "fecha",    "bytes",   "archivos",
                                                            "dejado", "nombres", "truncado"};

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

void append_text(std::string& o, std::string_view t) {
  static constexpr char kHex[] = "0123456789abcdef";
  o += '"';
  std::size_t desde = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    o.append(t.substr(desde, i - desde));
    desde = i + 1;
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      case '\b': o += "\\b"; break;
      case '\f': o += "\\f"; break;
      default:
        o += "\\u00";
        o += kHex[c >> 4];
        o += kHex[c & 15];
    }
  }
  o.append(t.substr(desde));
  o += '"';
}

}  // namespace

std::string records_to_json(const std::vector<Archivada>& registros) {
  std::string o = "[";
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
    while (comun > 0 && comun < n.size() && (static_cast<unsigned char>(n[comun]) & 0xC0) == 0x80) --comun;
    o += std::to_string(comun);
    o += '\t';
    o.append(n, comun, std::string::npos);
    o += '\n';
    antes = n;
  }
  return o;
}

std::vector<std::string> unpack_archive_names(std::string_view nombres) {
  std::vector<std::string> r;
  std::size_t i = 0;
  while (i < nombres.size()) {
    std::size_t fin = nombres.find('\n', i);
    if (fin == std::string_view::npos) fin = nombres.size();
    const std::string_view linea = nombres.substr(i, fin - i);
    i = fin + 1;
    const auto tab = linea.find('\t');
    if (tab == std::string_view::npos) continue;
    std::size_t comun = 0;
    for (char c : linea.substr(0, tab)) comun = c >= '0' && c <= '9' ? comun * 10 + static_cast<std::size_t>(c - '0') : comun;
    std::string nombre = r.empty() ? std::string() : r.back().substr(0, std::min(comun, r.back().size()));
    nombre.append(linea.substr(tab + 1));
    r.push_back(std::move(nombre));
  }
  return r;
}

}  // namespace archivo
