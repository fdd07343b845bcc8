/*
 * Turns the text of a rule document into a Reglas value, or into one error message. The JSON tree
 * is built first; then the root's three lists go through leer_lista, which calls one reader per
 * element. Each reader takes the keys of its own rule type and passes the leftovers to
 * read_rule_texts, which fills the descriptive texts shared by all three types. Faults found in
 * the tree travel as FalloLectura up to parse_rules_file, so no partly filled catalogue gets out.
 * Uniqueness of ids is checked last, when all the lists are there.
 */
#include "reglas/documento.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <variant>

#include "reglas/json_estricto.h"
#include "reglas/lectura.h"

namespace reglas {
namespace {

using json::Valor;
using Apartados = std::vector<const json::Miembro*>;
namespace L = lectura;

// Receives only the members its caller did not recognise, as pointers into the parsed tree, so the
// tree must outlive the call. The path in donde prefixes each message: "archivos[3]" and key
// "riesgo" give "archivos[3].riesgo".
RuleTexts read_rule_texts(const Apartados& apartados, const std::string& donde) {
  RuleTexts t;
  L::Vistas vistas;
  for (const auto* par : apartados) {
    const std::string& k = par->first;
    const Valor& v = par->second;
    const std::string en = donde + "." + k;
    if (k == "titulo") {
      vistas.marcar(k, donde);
      t.titulo = L::texto(v, en);
    } else if (k == "explicacion") {
      vistas.marcar(k, donde);
      t.explicacion = L::texto(v, en);
    } else if (k == "nota_nube") {
      vistas.marcar(k, donde);
      t.nota_nube = L::texto_o_nulo(v, en);
    } else if (k == "riesgo") {
      vistas.marcar(k, donde);
      t.riesgo = L::texto(v, en);
    } else if (k == "accion") {
      vistas.marcar(k, donde);
      t.accion = L::texto(v, en);
    } else if (k == "grupo") {
      vistas.marcar(k, donde);
      t.grupo = L::texto(v, en);
    } else if (k == "detalle") {
      vistas.marcar(k, donde);
      t.detalle = L::texto(v, en);
    } else if (k == "titulo_en") {
      vistas.marcar(k, donde);
      t.titulo_en = L::texto_o_nulo(v, en);
    } else if (k == "explicacion_en") {
      vistas.marcar(k, donde);
      t.explicacion_en = L::texto_o_nulo(v, en);
    } else if (k == "detalle_en") {
      vistas.marcar(k, donde);
      t.detalle_en = L::texto_o_nulo(v, en);
    } else if (k == "nota_nube_en") {
      vistas.marcar(k, donde);
      t.nota_nube_en = L::texto_o_nulo(v, en);
    }
  }
  // These four texts are compulsory for each rule; the rest, such as grupo, detalle and the
  // English versions, may be missing and then keep their initial value.
  for (const char* requerida : {"titulo", "explicacion", "riesgo", "accion"}) {
    if (!vistas.vista(requerida)) L::fallar(donde + ": falta \"" + requerida + "\"");
  }
  return t;
}

// Checks presence only, through the keys marked in vistas, so it must run after the loop over the
// members. The first missing key in the given order is the one reported.
void requerir(const L::Vistas& vistas, std::initializer_list<const char*> claves, const std::string& donde) {
  for (const char* c : claves) {
    if (!vistas.vista(c)) L::fallar(donde + ": falta \"" + c + "\"");
  }
}

ReglaCarpeta read_folder_rule(const Valor& v, const std::string& donde) {
  L::objeto(v, donde);
  ReglaCarpeta r;
  L::Vistas vistas;
  // Holds pointers to members of v, not copies; v is const here, so they stay valid until
  // read_rule_texts has used them.
  Apartados apartados;
  for (const auto& par : v.miembros) {
    const std::string& k = par.first;
    const std::string en = donde + "." + k;
    if (k == "id") {
      vistas.marcar(k, donde);
      r.id = L::texto(par.second, en);
    } else if (k == "nombres") {
      vistas.marcar(k, donde);
      r.nombres = L::textos(par.second, en);
    } else if (k == "requiere_hermano") {
      vistas.marcar(k, donde);
      r.requiere_hermano = L::textos(par.second, en);
    } else if (k == "requiere_dentro") {
      vistas.marcar(k, donde);
      r.requiere_dentro = L::textos(par.second, en);
    } else if (k == "dias_min") {
      vistas.marcar(k, donde);
      r.dias_min = L::natural(par.second, en);
    } else if (k == "bytes_min") {
      vistas.marcar(k, donde);
      r.bytes_min = L::natural(par.second, en);
    } else apartados.push_back(&par);
  }
  // Runs before the texts are read, so a rule lacking both "nombres" and "titulo" is reported for
  // "nombres".
  requerir(vistas, {"id", "nombres"}, donde);
  r.textos = read_rule_texts(apartados, donde);
  return r;
}

// Same two-stage reading as for folders, but only the id is compulsory among the rule's own keys:
// a file rule may select by extension, by name or through "todas", and no single one of them is
// demanded.
ReglaArchivo read_file_rule(const Valor& v, const std::string& donde) {
  L::objeto(v, donde);
  ReglaArchivo r;
  L::Vistas vistas;
  Apartados apartados;
  for (const auto& par : v.miembros) {
    const std::string& k = par.first;
    const std::string en = donde + "." + k;
    if (k == "id") {
      vistas.marcar(k, donde);
      r.id = L::texto(par.second, en);
    } else if (k == "extensiones") {
      vistas.marcar(k, donde);
      r.extensiones = L::textos(par.second, en);
    } else if (k == "nombres") {
      vistas.marcar(k, donde);
      r.nombres = L::textos(par.second, en);
    } else if (k == "todas") {
      vistas.marcar(k, donde);
      r.todas = L::booleano(par.second, en);
    } else if (k == "carpeta_padre") {
      vistas.marcar(k, donde);
      r.carpeta_padre = L::texto_o_nulo(par.second, en);
    } else if (k == "solo_en") {
      vistas.marcar(k, donde);
      r.solo_en = L::texto_o_nulo(par.second, en);
    } else if (k == "dias_min") {
      vistas.marcar(k, donde);
      r.dias_min = L::natural(par.second, en);
    } else if (k == "bytes_min") {
      vistas.marcar(k, donde);
      r.bytes_min = L::natural(par.second, en);
    } else if (k == "so") {
      vistas.marcar(k, donde);
      r.so = L::texto_o_nulo(par.second, en);
    } else apartados.push_back(&par);
  }
  requerir(vistas, {"id"}, donde);
  r.textos = read_rule_texts(apartados, donde);
  return r;
}

ReglaUbicacion read_location_rule(const Valor& v, const std::string& donde) {
  L::objeto(v, donde);
  ReglaUbicacion r;
  L::Vistas vistas;
  Apartados apartados;
  for (const auto& par : v.miembros) {
    const std::string& k = par.first;
    const std::string en = donde + "." + k;
    if (k == "id") {
      vistas.marcar(k, donde);
      r.id = L::texto(par.second, en);
    } else if (k == "rutas") {
      vistas.marcar(k, donde);
      r.rutas = L::textos(par.second, en);
    } else if (k == "modo") {
      vistas.marcar(k, donde);
      r.modo = L::texto(par.second, en);
    } else if (k == "dias_min") {
      vistas.marcar(k, donde);
      r.dias_min = L::natural(par.second, en);
    } else if (k == "bytes_min") {
      vistas.marcar(k, donde);
      r.bytes_min = L::natural(par.second, en);
    } else if (k == "so") {
      vistas.marcar(k, donde);
      r.so = L::texto_o_nulo(par.second, en);
    } else apartados.push_back(&par);
  }
  // Unlike a file rule, a location rule is refused without its paths and its mode.
  requerir(vistas, {"id", "rutas", "modo"}, donde);
  r.textos = read_rule_texts(apartados, donde);
  return r;
}

// Regla is named by the caller and Lector is deduced from the function passed. The index becomes
// part of the path, counted from zero: the third folder rule is read as "carpetas[2]", and a fault
// in its days shows up under "carpetas[2].dias_min".
template <class Regla, class Lector>
std::vector<Regla> leer_lista(const Valor& v, const std::string& nombre, Lector lector) {
  L::lista(v, nombre);
  std::vector<Regla> salida;
  salida.reserve(v.elementos.size());
  for (std::size_t i = 0; i < v.elementos.size(); ++i) {
    salida.push_back(lector(v.elementos[i], nombre + "[" + std::to_string(i) + "]"));
  }
  return salida;
}

// One set serves all three lists, so an id used by a folder rule and again by a location rule is
// refused just like a repeat within one list.
void ids_unicos(const Reglas& r) {
  // The views point at the id strings inside r, which must not change or move while the set is
  // alive.
  std::unordered_set<std::string_view> vistos;
  auto ver = [&](const std::string& id) {
    if (!vistos.insert(id).second) L::fallar("el id \"" + id + "\" está repetido");
  };
  for (const auto& x : r.carpetas) ver(x.id);
  for (const auto& x : r.archivos) ver(x.id);
  for (const auto& x : r.ubicaciones) ver(x.id);
}

}  // namespace

Lectura<Reglas> parse_rules_file(std::string_view texto) {
  auto leido = json::leer(texto);
  if (auto* e = std::get_if<json::ErrorJson>(&leido)) {
    std::string m = e->mensaje;
    // A line of 0 means the fault has no position, as with excessive nesting, and the suffix is
    // left out.
    if (e->linea) m += " (línea " + std::to_string(e->linea) + ", columna " + std::to_string(e->columna) + ")";
    return {std::nullopt, m};
  }
  const Valor& raiz = std::get<Valor>(leido);
  try {
    L::objeto(raiz, "documento");
    Reglas r;
    L::Vistas vistas;
    for (const auto& [k, v] : raiz.miembros) {
      if (k == "version") {
        vistas.marcar(k, "documento");
        r.version = L::natural(v, k);
      } else if (k == "carpetas") {
        vistas.marcar(k, "documento");
        r.carpetas = leer_lista<ReglaCarpeta>(v, k, read_folder_rule);
      } else if (k == "archivos") {
        vistas.marcar(k, "documento");
        r.archivos = leer_lista<ReglaArchivo>(v, k, read_file_rule);
      } else if (k == "ubicaciones") {
        vistas.marcar(k, "documento");
        r.ubicaciones = leer_lista<ReglaUbicacion>(v, k, read_location_rule);
      }
    }
    // A list may be empty but its key must be present; "version" is optional.
    requerir(vistas, {"carpetas", "archivos", "ubicaciones"}, "documento");
    ids_unicos(r);
    return {std::move(r), {}};
  } catch (const L::FalloLectura& f) {
    // The partly filled Reglas was local to the try block and is already gone, so only the message
    // is returned.
    return {std::nullopt, f.what()};
  }
}

}  // namespace reglas
