#include "juegos/vdf.h"

#include "lib/ascii.h"
#include "plataforma/texto_windows.h"

namespace juegos {

namespace {

enum class Clase { texto, abre, cierra };
struct Ficha {
  Clase clase;
  std::string texto;
};

constexpr int kProfundidadMaxima = 64;

bool separa(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::vector<Ficha> fichas(std::string_view s) {
  while (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  std::vector<Ficha> r;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (separa(c)) {
      ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') ++i;
    } else if (c == '{') {
      r.push_back({Clase::abre, {}});
      ++i;
    } else if (c == '}') {
      r.push_back({Clase::cierra, {}});
      ++i;
    } else if (c == '"') {
      std::string t;
      ++i;
      while (i < n) {
        if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '\\' || s[i + 1] == '"')) {
          t += s[i + 1];
          i += 2;
        } else if (s[i] == '"') {
          ++i;
          break;
        } else {
          t += s[i++];
        }
      }
      r.push_back({Clase::texto, std::move(t)});
    } else {
      const std::size_t desde = i;
      while (i < n && !separa(s[i]) && s[i] != '"' && s[i] != '{' && s[i] != '}') ++i;
      std::string t(s.substr(desde, i - desde));
      // A platform condition such as [$WIN32] is dropped.
      if (!(t.size() >= 2 && t.front() == '[' && t.back() == ']')) r.push_back({Clase::texto, std::move(t)});
    }
  }
  return r;
}

std::vector<VdfEntry> parse_vdf_block(std::vector<Ficha>& f, std::size_t& pos, int profundidad) {
  std::vector<VdfEntry> r;
  if (profundidad > kProfundidadMaxima) {
    // Too deep: skip to the brace that closes this block, without recursion.
    for (std::size_t abiertas = 1; pos < f.size();) {
      const Clase c = f[pos++].clase;
      if (c == Clase::abre) ++abiertas;
      if (c == Clase::cierra && --abiertas == 0) break;
    }
    return r;
  }
  while (pos < f.size()) {
    Ficha& t = f[pos];
    if (t.clase == Clase::cierra) {
      ++pos;
      return r;
    }
    if (t.clase == Clase::abre) {
      ++pos;
      parse_vdf_block(f, pos, profundidad + 1);
      continue;
    }
    if (pos + 1 >= f.size()) {
      ++pos;
      return r;
    }
    const Clase siguiente = f[pos + 1].clase;
    if (siguiente == Clase::cierra) {
      ++pos;  // a key without a value: the "}" ends the block next
      continue;
    }
    VdfEntry e;
    e.key = std::move(t.texto);
    if (siguiente == Clase::abre) {
      pos += 2;
      e.value.es_bloque = true;
      e.value.bloque = parse_vdf_block(f, pos, profundidad + 1);
    } else {
      e.value.texto = std::move(f[pos + 1].texto);
      pos += 2;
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
  auto f = fichas(texto);
  VdfValue r;
  r.es_bloque = true;
  std::size_t pos = 0;
  // A stray "}" at the top ends one call only.
  while (pos < f.size())
    for (auto& e : parse_vdf_block(f, pos, 0)) r.bloque.push_back(std::move(e));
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
