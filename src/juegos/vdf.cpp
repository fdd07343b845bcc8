#include "juegos/vdf.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>

#include "lib/ascii.h"
#include "plataforma/texto.h"

namespace juegos {

// The text and the entries, in chunks that never move once filled: each
// block's entries lie together in one chunk.
struct VdfDocumento::Almacen {
  std::string texto;
  std::vector<std::vector<VdfEntry>> trozos;
};

VdfDocumento::VdfDocumento() : raiz_(VdfValue::of_block({})) {}
VdfDocumento::VdfDocumento(VdfDocumento&&) noexcept = default;
VdfDocumento& VdfDocumento::operator=(VdfDocumento&&) noexcept = default;
VdfDocumento::~VdfDocumento() = default;

namespace {

static_assert(std::is_trivially_copyable_v<VdfEntry> && std::is_trivially_destructible_v<VdfEntry>);

enum class Clase : unsigned char { texto, abre, cierra };
struct Ficha {
  Clase clase;
  std::string_view texto;  // in the document's text, escapes undone
};

constexpr int kProfundidadMaxima = 64;
constexpr std::size_t kEntradasPorTrozo = 4096;

// Character classes: what separates tokens, and what ends a bare one.
constexpr unsigned char kSepara = 1, kCortaSuelta = 2;
constexpr auto kClases = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) t[c] = kSepara | kCortaSuelta;
  for (unsigned char c : {'"', '{', '}'}) t[c] = kCortaSuelta;
  return t;
}();
bool separa(char c) { return kClases[static_cast<unsigned char>(c)] & kSepara; }
bool corta_suelta(char c) { return kClases[static_cast<unsigned char>(c)] & kCortaSuelta; }

// The tokens one at a time, with two of look-ahead. A quoted token's
// escapes are undone in place: the text it leaves is never longer than what
// was read, so nothing not yet read is overwritten.
class Fichas {
 public:
  explicit Fichas(std::string& s) : s_(s.data()), n_(s.size()) {
    while (n_ - i_ >= 3 && std::memcmp(s_ + i_, "\xEF\xBB\xBF", 3) == 0) i_ += 3;
  }
  // The next token without taking it; null at the end.
  const Ficha* mirar() {
    if (!mirada_) mirada_ = leer();
    return mirada_ ? &*mirada_ : nullptr;
  }
  // The token after the next one (the next one is looked at first).
  const Ficha* mirar_segunda() {
    if (!mirar()) return nullptr;
    if (!segunda_) segunda_ = leer();
    return segunda_ ? &*segunda_ : nullptr;
  }
  void tomar() {
    mirada_ = segunda_;
    segunda_.reset();
  }

 private:
  std::optional<Ficha> leer() {
    char* const s = s_;
    const std::size_t n = n_;
    std::size_t i = i_;
    while (i < n) {
      const char c = s[i];
      if (separa(c)) {
        ++i;
      } else if (c == '/' && i + 1 < n && s[i + 1] == '/') {
        const void* fin = std::memchr(s + i, '\n', n - i);
        i = fin ? static_cast<std::size_t>(static_cast<const char*>(fin) - s) : n;
      } else if (c == '{' || c == '}') {
        i_ = i + 1;
        return Ficha{c == '{' ? Clase::abre : Clase::cierra, {}};
      } else if (c == '"') {
        const std::size_t desde = ++i;
        // Up to the first quote or backslash nothing moves.
        while (i < n && s[i] != '"' && s[i] != '\\') ++i;
        std::size_t escrito = i;
        while (i < n && s[i] != '"') {
          if (s[i] == '\\' && i + 1 < n && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
          s[escrito++] = s[i++];
        }
        i_ = i < n ? i + 1 : n;  // the closing quote, when there is one
        return Ficha{Clase::texto, std::string_view(s + desde, escrito - desde)};
      } else {
        const std::size_t desde = i;
        while (i < n && !corta_suelta(s[i])) ++i;
        const std::string_view t(s + desde, i - desde);
        // A platform condition such as [$WIN32] is dropped.
        if (!(t.size() >= 2 && t.front() == '[' && t.back() == ']')) {
          i_ = i;
          return Ficha{Clase::texto, t};
        }
      }
    }
    i_ = n;
    return std::nullopt;
  }

  char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  std::optional<Ficha> mirada_, segunda_;
};

// Entries of open blocks wait on one stack; a block that ends is copied
// once into the document's chunks.
struct Lector {
  Fichas fichas;
  std::vector<std::vector<VdfEntry>>& trozos;
  std::vector<VdfEntry> pila;

  std::span<const VdfEntry> cerrar(std::size_t marca) {
    const std::size_t n = pila.size() - marca;
    if (n == 0) return {};
    if (trozos.empty() || trozos.back().capacity() - trozos.back().size() < n) {
      trozos.emplace_back();
      trozos.back().reserve(std::max(n, kEntradasPorTrozo));
    }
    auto& t = trozos.back();
    const std::size_t desde = t.size();
    t.insert(t.end(), pila.begin() + static_cast<std::ptrdiff_t>(marca), pila.end());  // within capacity: no move
    pila.resize(marca);
    return {t.data() + desde, n};
  }
};

void read_entries(Lector& l, int profundidad);

// One block from the next token, at `profundidad`, past its "}".
std::span<const VdfEntry> parse_vdf_block(Lector& l, int profundidad) {
  const std::size_t marca = l.pila.size();
  read_entries(l, profundidad);
  return l.cerrar(marca);
}

// A block's entries onto the stack, up to and past its "}" or the end.
void read_entries(Lector& l, int profundidad) {
  Fichas& f = l.fichas;
  if (profundidad > kProfundidadMaxima) {
    // Too deep: skip to the brace that closes this block, without recursion.
    for (std::size_t abiertas = 1; const Ficha* t = f.mirar();) {
      const Clase c = t->clase;
      f.tomar();
      if (c == Clase::abre) ++abiertas;
      if (c == Clase::cierra && --abiertas == 0) break;
    }
    return;
  }
  while (const Ficha* t = f.mirar()) {
    if (t->clase == Clase::cierra) {
      f.tomar();
      return;
    }
    if (t->clase == Clase::abre) {
      // A block where a key is expected is read and thrown away.
      f.tomar();
      const std::size_t marca = l.pila.size();
      read_entries(l, profundidad + 1);
      l.pila.resize(marca);
      continue;
    }
    const std::string_view clave = t->texto;
    const Ficha* siguiente = f.mirar_segunda();
    if (!siguiente) {
      f.tomar();
      return;
    }
    if (siguiente->clase == Clase::cierra) {
      f.tomar();  // a key without a value: the "}" ends the block next
      continue;
    }
    if (siguiente->clase == Clase::abre) {
      f.tomar();
      f.tomar();
      const auto bloque = parse_vdf_block(l, profundidad + 1);
      l.pila.push_back({clave, VdfValue::of_block(bloque)});
    } else {
      l.pila.push_back({clave, VdfValue::of_text(siguiente->texto)});
      f.tomar();
      f.tomar();
    }
  }
}

bool digitos(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

VdfDocumento parse_vdf(std::string texto) {
  VdfDocumento d;
  d.almacen_ = std::make_unique<VdfDocumento::Almacen>();
  d.almacen_->texto = std::move(texto);
  Lector l{Fichas(d.almacen_->texto), d.almacen_->trozos, {}};
  // A stray "}" at the top ends one block only; the entries of all join.
  while (l.fichas.mirar()) read_entries(l, 0);
  d.raiz_ = VdfValue::of_block(l.cerrar(0));
  return d;
}

const VdfValue* vdf_find(const VdfValue& v, std::string_view clave) {
  for (const auto& e : v.bloque())
    if (lib::ascii_equal_ignore_case(e.key, clave)) return &e.value;
  return nullptr;
}

const VdfValue* vdf_block(const VdfValue& v, std::string_view clave) {
  const VdfValue* x = vdf_find(v, clave);
  return x && x->es_bloque() ? x : nullptr;
}

namespace {

// The first match's text, trimmed, when it is text.
std::optional<std::string_view> trimmed_text(const VdfValue& v, std::string_view clave) {
  const VdfValue* x = vdf_find(v, clave);
  if (!x || x->es_bloque()) return std::nullopt;
  return plataforma::trim_unicode_space(x->texto());
}

}  // namespace

std::optional<std::string> vdf_text(const VdfValue& v, std::string_view clave) {
  auto t = trimmed_text(v, clave);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::optional<std::uint64_t> vdf_number(const VdfValue& v, std::string_view clave) {
  const auto t = trimmed_text(v, clave);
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
  for (const auto& e : libraryfolders.bloque()) {
    if (!digitos(e.key)) continue;
    std::string t;
    if (e.value.es_bloque()) {
      auto p = vdf_text(e.value, "path");
      if (!p) continue;
      t = std::move(*p);
    } else {
      t = plataforma::trim_unicode_space(e.value.texto());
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
