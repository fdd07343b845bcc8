/*
 * Reads folder catalogues from JSON text and settles which entries are in force. Parsing turns a
 * document into a version and a list of entries, and a read failure becomes an empty result.
 * Loading parses the built-in text first, then the signed web text if there is one, and hands both
 * to the merge, which uses web entries only when the web version is higher. Lookup then runs over
 * the resulting vector and returns a pointer into it.
 */
#include "carpetas_conocidas/catalogo.h"

#include <variant>

#include "reglas/carga.h"
#include "reglas/json_estricto.h"
#include "reglas/lectura.h"
#include "reglas/texto.h"
#include "reglas/web.h"

namespace carpetas_conocidas {
namespace {

using reglas::json::Valor;
namespace L = reglas::lectura;

// The order is part of the format: an entry written as a list is read by position. The switch in
// poner_campo and the indexes in requerido follow the same order, so all three must change
// together.
constexpr const char* CAMPOS[] = {"nombre",          "so",          "padre",         "que_es", "que_es_en",
                                  "se_puede_borrar", "explicacion", "explicacion_en"};

void poner_campo(Carpeta& c, std::size_t i, const Valor& v, const std::string& donde) {
  const std::string en = donde + "." + CAMPOS[i];
  switch (i) {
    case 0:
      c.nombre = L::texto(v, en);
      break;
    case 1:
      c.so = L::texto_o_nulo(v, en);
      break;
    case 2:
      c.padre = L::texto_o_nulo(v, en);
      break;
    case 3:
      c.que_es = L::texto(v, en);
      break;
    case 4:
      c.que_es_en = L::texto_o_nulo(v, en);
      break;
    case 5:
      c.se_puede_borrar = L::texto(v, en);
      break;
    case 6:
      c.explicacion = L::texto(v, en);
      break;
    case 7:
      c.explicacion_en = L::texto_o_nulo(v, en);
      break;
  }
}

// Indexes into CAMPOS: nombre, que_es, se_puede_borrar and explicacion.
bool requerido(std::size_t i) { return i == 0 || i == 3 || i == 5 || i == 6; }

// Accepts a list of values in CAMPOS order or an object keyed by those names. Both forms fill
// vistos, so one check at the end covers missing fields. A list of seven values passes without
// explicacion_en, while a list of six fails because explicacion, index 6, is required.
Carpeta leer_carpeta(const Valor& v, const std::string& donde) {
  Carpeta c;
  bool vistos[8] = {};
  if (v.tipo == Valor::Tipo::lista) {
    // Keeps i within vistos and CAMPOS, which both hold eight items.
    if (v.elementos.size() > 8) L::fallar(donde + ": sobran valores");
    for (std::size_t i = 0; i < v.elementos.size(); ++i) {
      poner_campo(c, i, v.elementos[i], donde);
      vistos[i] = true;
    }
  } else {
    L::objeto(v, donde);
    // A key that matches no name in CAMPOS is ignored.
    for (const auto& [k, valor] : v.miembros) {
      for (std::size_t i = 0; i < 8; ++i) {
        if (k != CAMPOS[i]) continue;
        if (vistos[i]) L::fallar(donde + ": la clave \"" + k + "\" está dos veces");
        vistos[i] = true;
        poner_campo(c, i, valor, donde);
      }
    }
  }
  for (std::size_t i = 0; i < 8; ++i) {
    if (requerido(i) && !vistos[i]) L::fallar(donde + ": falta \"" + CAMPOS[i] + "\"");
  }
  return c;
}

std::vector<Carpeta> leer_carpetas(const Valor& v) {
  L::lista(v, "carpetas");
  // Checked before the reserve, so an oversized list allocates no entries. Exactly 20,000 still
  // passes.
  if (v.elementos.size() > MAX_ENTRIES) L::fallar("más de 20.000 carpetas");
  std::vector<Carpeta> salida;
  salida.reserve(v.elementos.size());
  for (std::size_t i = 0; i < v.elementos.size(); ++i) {
    salida.push_back(leer_carpeta(v.elementos[i], "carpetas[" + std::to_string(i) + "]"));
  }
  return salida;
}

// Applied to web entries during the merge, not while parsing. Sizes count bytes, not characters.
// The verdict must have a rank, which the merge relies on.
bool entrada_valida(const Carpeta& c) {
  return !c.nombre.empty() && c.nombre.size() <= 200 && c.nombre.find_first_of("\\/") == std::string::npos &&
         c.que_es.size() <= 400 && c.explicacion.size() <= 4000 && verdict_rank(c.se_puede_borrar).has_value() &&
         (!c.so || *c.so == "windows" || *c.so == "linux");
}

std::optional<std::string> minus(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return reglas::minusculas(*s);
}

// An absent value means no restriction, so it overlaps with anything.
bool compatibles(const std::optional<std::string>& a, const std::optional<std::string>& b, bool minusculas) {
  if (!a || !b) return true;
  return minusculas ? reglas::minusculas(*a) == reglas::minusculas(*b) : *a == *b;
}

}  // namespace

std::optional<Base> parse_known_folders(std::string_view texto) {
  auto leido = reglas::json::leer(texto);
  if (!std::holds_alternative<Valor>(leido)) return std::nullopt;
  const Valor& raiz = std::get<Valor>(leido);
  try {
    Base b;
    // Compact form: a list of exactly two items, the version and then the entries.
    if (raiz.tipo == Valor::Tipo::lista) {
      if (raiz.elementos.size() != 2) return std::nullopt;
      b.version = L::natural(raiz.elementos[0], "version");
      b.carpetas = leer_carpetas(raiz.elementos[1]);
      return b;
    }
    L::objeto(raiz, "documento");
    L::Vistas vistas;
    for (const auto& [k, v] : raiz.miembros) {
      if (k == "version") {
        vistas.marcar(k, "documento");
        b.version = L::natural(v, k);
      } else if (k == "carpetas") {
        vistas.marcar(k, "documento");
        b.carpetas = leer_carpetas(v);
      }
    }
    // Only the entries are mandatory here. Without a version the value stays 0, which can never be
    // newer in the merge.
    if (!vistas.vista("carpetas")) return std::nullopt;
    return b;
  } catch (const L::FalloLectura&) {
    return std::nullopt;
  }
}

Base parse_built_in_known_folders() {
  auto b = parse_known_folders(built_in_known_folders_text());
  if (!b) throw reglas::ErrorDeCompilacion("carpetas-conocidas.json inválido");
  return std::move(*b);
}

std::optional<int> verdict_rank(std::string_view valor) {
  if (valor == "no") return 0;
  if (valor == "con_cuidado") return 1;
  if (valor == "si") return 2;
  return std::nullopt;
}

// With a newer web version the result is built from web entries alone, in their order; built-in
// entries absent from the web copy are not carried over.
std::vector<Carpeta> merge_known_folders(const Base& integrada, const Base& web) {
  if (web.version <= integrada.version) return integrada.carpetas;
  // Lower-cased keys of the built-in entries, computed once.
  struct Clave {
    std::string nombre;
    std::optional<std::string> padre;
  };
  // Runs parallel to integrada.carpetas: index i means the same entry in both.
  std::vector<Clave> claves;
  claves.reserve(integrada.carpetas.size());
  for (const auto& b : integrada.carpetas) claves.push_back({reglas::minusculas(b.nombre), minus(b.padre)});

  std::vector<Carpeta> salida;
  for (const auto& w : web.carpetas) {
    if (!entrada_valida(w)) continue;
    const int rango = *verdict_rank(w.se_puede_borrar);
    const std::string nombre = reglas::minusculas(w.nombre);
    const auto padre = minus(w.padre);
    // The twin is the first built-in entry with the same name, system and parent, where absent
    // matches only absent.
    const Carpeta* gemela = nullptr;
    for (std::size_t i = 0; i < integrada.carpetas.size(); ++i) {
      const auto& b = integrada.carpetas[i];
      if (claves[i].nombre == nombre && b.so == w.so && claves[i].padre == padre) {
        gemela = &b;
        break;
      }
    }
    if (gemela) {
      auto rango_gemela = verdict_rank(gemela->se_puede_borrar);
      // A web "si" (2) against a built-in "con_cuidado" (1) keeps the whole built-in entry, texts
      // included; a web "no" (0) replaces it.
      salida.push_back(rango_gemela && rango > *rango_gemela ? *gemela : w);
      continue;
    }
    // Without a twin, the limit is the lowest rank among built-in entries that could cover the
    // same folder. If a built-in entry with no parent says "no" (0), a web "si" (2) for that name
    // under some parent is dropped. With no overlap, menor stays empty and the entry is kept.
    std::optional<int> menor;
    for (std::size_t i = 0; i < integrada.carpetas.size(); ++i) {
      const auto& b = integrada.carpetas[i];
      // Parents on both sides are already lower-cased, so exact comparison is enough.
      if (claves[i].nombre != nombre || !compatibles(b.so, w.so, false) ||
          !compatibles(claves[i].padre, padre, false)) {
        continue;
      }
      // A built-in entry with no rank cannot vouch for anything.
      const int r = verdict_rank(b.se_puede_borrar).value_or(0);
      if (!menor || r < *menor) menor = r;
    }
    if (menor && rango > *menor) continue;
    salida.push_back(w);
  }
  return salida;
}

std::vector<Carpeta> load_known_folders(const std::string& carpeta_datos, const reglas::WebPublicKey& clave) {
  Base integrada = parse_built_in_known_folders();
  auto texto = reglas::load_signed_web_file(carpeta_datos, reglas::WebKind::known_folders, clave);
  // An absent or unparsable web copy leaves the built-in entries in force.
  if (!texto) return std::move(integrada.carpetas);
  auto web = parse_known_folders(*texto);
  if (!web) return std::move(integrada.carpetas);
  return merge_known_folders(integrada, *web);
}

// The pointer refers to an element of catalogo and lasts only while that vector is alive and
// unmodified. Names and parents are compared in lower case.
const Carpeta* find_known_folder(const std::vector<Carpeta>& catalogo, std::string_view nombre,
                                 std::optional<std::string_view> padre) {
  const std::string n = reglas::minusculas(nombre);
  const std::optional<std::string> p = padre ? std::optional(reglas::minusculas(*padre)) : std::nullopt;
  auto vale = [&](const Carpeta& c) { return (!c.so || *c.so == "windows") && reglas::minusculas(c.nombre) == n; };
  // An entry tied to this parent wins over a general one, wherever each sits in the catalogue.
  if (p) {
    for (const auto& c : catalogo) {
      if (vale(c) && c.padre && reglas::minusculas(*c.padre) == *p) return &c;
    }
  }
  // Fallback to entries without a parent. An entry that names a parent never answers when the
  // caller gives none or a different one.
  for (const auto& c : catalogo) {
    if (vale(c) && !c.padre) return &c;
  }
  return nullptr;
}

}  // namespace carpetas_conocidas
