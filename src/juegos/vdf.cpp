#include "juegos/vdf.h"

#include <optional>

#include "lib/ascii.h"
#include "plataforma/texto.h"

namespace juegos {

namespace {

enum class Clase { texto, abre, cierra };
struct Ficha {
  Clase clase;
  std::string texto;
};

constexpr int kProfundidadMaxima = 64;

bool separa(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The tokens one at a time, with one of look-ahead: the same tokens, in the
// same order, as a list built first would hold.
class Fichas {
 public:
  explicit Fichas(std::string_view s) : s_(s) {
    while (s_.starts_with("\xEF\xBB\xBF")) s_.remove_prefix(3);
  }
  // The next token without taking it; null at the end.
  Ficha* mirar() {
    if (!mirada_) mirada_ = leer();
    return mirada_ ? &*mirada_ : nullptr;
  }
  // The token after the next one (the next one is looked at first).
  Ficha* mirar_segunda() {
    if (!mirar()) return nullptr;
    if (!segunda_) segunda_ = leer();
    return segunda_ ? &*segunda_ : nullptr;
  }
  void tomar() {
    mirada_ = std::move(segunda_);
    segunda_.reset();
  }

 private:
  std::optional<Ficha> leer() {
    const std::size_t n = s_.size();
    while (i_ < n) {
      const char c = s_[i_];
      if (separa(c)) {
        ++i_;
      } else if (c == '/' && i_ + 1 < n && s_[i_ + 1] == '/') {
        while (i_ < n && s_[i_] != '\n') ++i_;
      } else if (c == '{' || c == '}') {
        ++i_;
        return Ficha{c == '{' ? Clase::abre : Clase::cierra, {}};
      } else if (c == '"') {
        std::string t;
        ++i_;
        while (i_ < n) {
          // The run up to the next quote or backslash at once.
          const auto corte = s_.find_first_of("\"\\", i_);
          const std::size_t hasta = corte == std::string_view::npos ? n : corte;
          t.append(s_.substr(i_, hasta - i_));
          i_ = hasta;
          if (i_ >= n) break;
          if (s_[i_] == '"') {
            ++i_;
            break;
          }
          if (i_ + 1 < n && (s_[i_ + 1] == '\\' || s_[i_ + 1] == '"')) {
            t += s_[i_ + 1];
            i_ += 2;
          } else {
            t += s_[i_++];
          }
        }
        return Ficha{Clase::texto, std::move(t)};
      } else {
        const std::size_t desde = i_;
        while (i_ < n && !separa(s_[i_]) && s_[i_] != '"' && s_[i_] != '{' && s_[i_] != '}') ++i_;
        const std::string_view t = s_.substr(desde, i_ - desde);
        // A platform condition such as [$WIN32] is dropped.
        if (!(t.size() >= 2 && t.front() == '[' && t.back() == ']')) return Ficha{Clase::texto, std::string(t)};
      }
    }
    return std::nullopt;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::optional<Ficha> mirada_, segunda_;
};

std::vector<VdfEntry> parse_vdf_block(Fichas& f, int profundidad) {
  std::vector<VdfEntry> r;
  if (profundidad > kProfundidadMaxima) {
    // Too deep: skip to the brace that closes this block, without recursion.
    for (std::size_t abiertas = 1; Ficha* t = f.mirar();) {
      const Clase c = t->clase;
      f.tomar();
      if (c == Clase::abre) ++abiertas;
      if (c == Clase::cierra && --abiertas == 0) break;
    }
    return r;
  }
  while (Ficha* t = f.mirar()) {
    if (t->clase == Clase::cierra) {
      f.tomar();
      return r;
    }
    if (t->clase == Clase::abre) {
      f.tomar();
      parse_vdf_block(f, profundidad + 1);
      continue;
    }
    Ficha* siguiente = f.mirar_segunda();
    if (!siguiente) {
      f.tomar();
      return r;
    }
    if (siguiente->clase == Clase::cierra) {
      f.tomar();  // a key without a value: the "}" ends the block next
      continue;
    }
    VdfEntry e;
    e.key = std::move(t->texto);
    if (siguiente->clase == Clase::abre) {
      f.tomar();
      f.tomar();
      e.value.es_bloque = true;
      e.value.bloque = parse_vdf_block(f, profundidad + 1);
    } else {
      e.value.texto = std::move(siguiente->texto);
      f.tomar();
      f.tomar();
    }
    r.push_back(std::move(e));
  }
  return r;
}

bool digitos(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

VdfValue parse_vdf(std::string_view texto) {
  Fichas f(texto);
  VdfValue r;
  r.es_bloque = true;
  // A stray "}" at the top ends one call only.
  while (f.mirar())
    for (auto& e : parse_vdf_block(f, 0)) r.bloque.push_back(std::move(e));
  return r;
}

const VdfValue* vdf_find(const VdfValue& v, std::string_view clave) {
  if (!v.es_bloque) return nullptr;
  for (const auto& e : v.bloque)
    if (lib::ascii_equal_ignore_case(e.key, clave)) return &e.value;
  return nullptr;
}

const VdfValue* vdf_block(const VdfValue& v, std::string_view clave) {
  const VdfValue* x = vdf_find(v, clave);
  return x && x->es_bloque ? x : nullptr;
}

std::optional<std::string> vdf_text(const VdfValue& v, std::string_view clave) {
  const VdfValue* x = vdf_find(v, clave);
  if (!x || x->es_bloque) return std::nullopt;
  return std::string(plataforma::trim_unicode_space(x->texto));
}

std::optional<std::uint64_t> vdf_number(const VdfValue& v, std::string_view clave) {
  auto t = vdf_text(v, clave);
  if (!t) return std::nullopt;
  std::string_view s = *t;
  if (s.starts_with('+')) s.remove_prefix(1);
  if (!digitos(s)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    const unsigned d = static_cast<unsigned>(c - '0');
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  if (n == 0) return std::nullopt;
  return n;
}

std::vector<std::string> vdf_library_paths(const VdfValue& libraryfolders) {
  std::vector<std::string> r;
  if (!libraryfolders.es_bloque) return r;
  for (const auto& e : libraryfolders.bloque) {
    if (!digitos(e.key)) continue;
    std::string t;
    if (e.value.es_bloque) {
      auto p = vdf_text(e.value, "path");
      if (!p) continue;
      t = std::move(*p);
    } else {
      t = plataforma::trim_unicode_space(e.value.texto);
    }
    if (!t.empty()) r.push_back(std::move(t));
  }
  return r;
}

std::optional<std::uint64_t> parse_store_id(std::string_view texto) {
  const std::string_view t = plataforma::trim_unicode_space(texto);
  if (t.size() > 12 || !digitos(t)) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : t) n = n * 10 + static_cast<unsigned>(c - '0');
  return n;
}

}  // namespace juegos
