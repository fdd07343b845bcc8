/*
 * Builds an Entrada in two passes over the same text. The strict reader catches malformed JSON and
 * repeated keys; then small readers walk nlohmann's tree, taking a value and its place, such as
 * $.walk.grandes[0], and returning a typed result. That common shape lets si_esta and cada combine
 * them, adding the key or index to the place on the way down. Object readers refuse unknown keys
 * but let known ones be absent, which keeps the struct's default. Faults travel up as
 * carga::Error, and cargar_entrada puts the fixture's path in front.
 */
#pragma once
// Reads a findings input from a JSON fixture (tests/fixtures/hallazgos).
// Every key is checked: a misspelt key or a value of the wrong type fails
// the load with its place in the document, so a fixture cannot silently
// test less than it says.
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "hallazgos/entrada.h"
#include "reglas/json_estricto.h"

namespace prueba {

namespace carga {

using J = nlohmann::json;

// One type for the faults found here, so a test can tell a bad fixture from other exceptions, and
// cargar_entrada can catch it to add the path.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// nlohmann keeps the last of a repeated key; the strict reader sees them all.
inline void sin_repetidas(const reglas::json::Valor& v, const std::string& donde) {
  // A new set for each object: a key may come back in a sibling or a nested object, but not twice
  // in the same one.
  std::set<std::string> vistas;
  for (const auto& m : v.miembros) {
    if (!vistas.insert(m.first).second) throw Error(donde + ": clave repetida \"" + m.first + "\"");
    sin_repetidas(m.second, donde + "." + m.first);
  }
  // List elements are searched too, so a repeated key inside the second entry of a list is
  // reported under a place ending in [1].
  for (std::size_t i = 0; i < v.elementos.size(); ++i)
    sin_repetidas(v.elementos[i], donde + "[" + std::to_string(i) + "]");
}

// Must run before the si_esta calls of a reader: nlohmann's find gives end() on anything that is
// not an object, so without the type test a list would load as an entry full of defaults. A key
// added to a reader has to be added to its `claves` as well, or fixtures that use it are refused.
// Missing keys are not faults.
inline void comprobar_claves(const J& j, const std::string& donde, std::initializer_list<const char*> claves) {
  if (!j.is_object()) throw Error(donde + ": se esperaba un objeto");
  std::set<std::string> validas(claves.begin(), claves.end());
  for (const auto& [k, v] : j.items())
    if (!validas.count(k)) throw Error(donde + ": clave desconocida \"" + k + "\"");
}

inline std::string texto(const J& j, const std::string& donde) {
  if (!j.is_string()) throw Error(donde + ": se esperaba un texto");
  return j.get<std::string>();
}
// nlohmann stores 3 as unsigned, -1 as signed and 1.5 as floating point, so the first passes and
// the other two fail. The signed branch accepts a nonnegative value held in the signed type. A
// number written as 3.0 is refused as well, since it is stored as floating point.
inline std::uint64_t numero(const J& j, const std::string& donde) {
  if (!j.is_number_unsigned() && !(j.is_number_integer() && j.get<std::int64_t>() >= 0))
    throw Error(donde + ": se esperaba un entero sin signo");
  return j.get<std::uint64_t>();
}
// No conversion from numbers or strings: 1 and "true" are both faults.
inline bool booleano(const J& j, const std::string& donde) {
  if (!j.is_boolean()) throw Error(donde + ": se esperaba true o false");
  return j.get<bool>();
}
// Returns the same reference it was given, so cada can iterate over it without copying the list.
inline const J& lista(const J& j, const std::string& donde) {
  if (!j.is_array()) throw Error(donde + ": se esperaba una lista");
  return j;
}

// Reads key `k` of `j` into `v` when present.
template <class T, class F>
void si_esta(const J& j, const char* k, const std::string& donde, T& v, F leer) {
  // Only an absent key keeps the default. A key present with null still goes to `leer`, and fails
  // unless that reader accepts null, as texto_o_nada and nube_de do.
  if (auto it = j.find(k); it != j.end()) v = leer(*it, donde + "." + k);
}
// T has to be named by the caller, since it appears only in the return type. Order is kept, and
// the index goes into the place: the second element of $.walk.grandes is read as
// $.walk.grandes[1]. The first bad element throws, so no partial list is returned.
template <class T, class F>
std::vector<T> cada(const J& j, const std::string& donde, F leer) {
  std::vector<T> r;
  std::size_t n = 0;
  for (const auto& x : lista(j, donde)) r.push_back(leer(x, donde + "[" + std::to_string(n++) + "]"));
  return r;
}
// Gives a list of strings the usual reader shape, so it can be handed to si_esta directly for keys
// such as "empty_folders" or "nombres".
inline std::vector<std::string> textos(const J& j, const std::string& donde) {
  return cada<std::string>(j, donde, texto);
}
// Lets a fixture write null to clear the field explicitly, which is distinct from leaving the key
// out and keeping whatever default the struct has.
inline std::optional<std::string> texto_o_nada(const J& j, const std::string& donde) {
  if (j.is_null()) return std::nullopt;
  return texto(j, donde);
}

// Shared by the plain file lists of the walk and by the "archivo" objects nested in its matches,
// so a key added here becomes legal in all of those places.
inline escaneo::LargeFileEntry archivo_de(const J& j, const std::string& donde) {
  comprobar_claves(j, donde, {"ruta", "que_es", "bytes", "local", "modificado"});
  escaneo::LargeFileEntry a;
  si_esta(j, "ruta", donde, a.ruta, texto);
  si_esta(j, "que_es", donde, a.que_es, texto_o_nada);
  si_esta(j, "bytes", donde, a.bytes, numero);
  si_esta(j, "local", donde, a.local, numero);
  si_esta(j, "modificado", donde, a.modificado, numero);
  return a;
}
inline std::vector<escaneo::LargeFileEntry> archivos(const J& j, const std::string& donde) {
  return cada<escaneo::LargeFileEntry>(j, donde, archivo_de);
}

// Takes the same keys as archivo_de plus "nota", which is therefore a fault in a file entry but
// not in an item.
inline corrida::Item item_de(const J& j, const std::string& donde) {
  comprobar_claves(j, donde, {"ruta", "bytes", "local", "modificado", "nota", "que_es"});
  corrida::Item i;
  si_esta(j, "ruta", donde, i.ruta, texto);
  si_esta(j, "bytes", donde, i.bytes, numero);
  si_esta(j, "local", donde, i.local, numero);
  si_esta(j, "modificado", donde, i.modificado, numero);
  si_esta(j, "nota", donde, i.nota, texto_o_nada);
  si_esta(j, "que_es", donde, i.que_es, texto_o_nada);
  return i;
}

// Only "nota_nube" may be null. "riesgo" and "accion" are taken as any string: an unknown word
// loads without complaint, so a typing error in the value, unlike one in the key, is not caught
// here.
inline escaneo::RuleTexts textos_de(const J& j, const std::string& donde) {
  comprobar_claves(j, donde, {"titulo", "explicacion", "nota_nube", "riesgo", "accion", "grupo", "detalle"});
  escaneo::RuleTexts t;
  si_esta(j, "titulo", donde, t.titulo, texto);
  si_esta(j, "explicacion", donde, t.explicacion, texto);
  si_esta(j, "nota_nube", donde, t.nota_nube, texto_o_nada);
  si_esta(j, "riesgo", donde, t.riesgo, texto);
  si_esta(j, "accion", donde, t.accion, texto);
  si_esta(j, "grupo", donde, t.grupo, texto);
  si_esta(j, "detalle", donde, t.detalle, texto);
  return t;
}

// The three kinds of rule differ only in what they match on: "nombres", "extensiones" or "rutas".
// Mind the two similar readers: `textos` reads a list of strings, while the key "textos" holds an
// object and goes through textos_de.
inline escaneo::Reglas reglas_de(const J& j, const std::string& donde) {
  comprobar_claves(j, donde, {"carpetas", "archivos", "ubicaciones", "ignorar"});
  escaneo::Reglas r;
  si_esta(j, "carpetas", donde, r.carpetas, [](const J& x, const std::string& d) {
    return cada<escaneo::ReglaCarpeta>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"id", "nombres", "dias_min", "bytes_min", "textos"});
      escaneo::ReglaCarpeta k;
      si_esta(c, "id", dc, k.id, texto);
      si_esta(c, "nombres", dc, k.nombres, textos);
      si_esta(c, "dias_min", dc, k.dias_min, numero);
      si_esta(c, "bytes_min", dc, k.bytes_min, numero);
      si_esta(c, "textos", dc, k.textos, textos_de);
      return k;
    });
  });
  si_esta(j, "archivos", donde, r.archivos, [](const J& x, const std::string& d) {
    return cada<escaneo::ReglaArchivo>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"id", "extensiones", "dias_min", "bytes_min", "textos"});
      escaneo::ReglaArchivo k;
      si_esta(c, "id", dc, k.id, texto);
      si_esta(c, "extensiones", dc, k.extensiones, textos);
      si_esta(c, "dias_min", dc, k.dias_min, numero);
      si_esta(c, "bytes_min", dc, k.bytes_min, numero);
      si_esta(c, "textos", dc, k.textos, textos_de);
      return k;
    });
  });
  si_esta(j, "ubicaciones", donde, r.ubicaciones, [](const J& x, const std::string& d) {
    return cada<escaneo::ReglaUbicacion>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"id", "rutas", "dias_min", "bytes_min", "textos"});
      escaneo::ReglaUbicacion k;
      si_esta(c, "id", dc, k.id, texto);
      si_esta(c, "rutas", dc, k.rutas, textos);
      si_esta(c, "dias_min", dc, k.dias_min, numero);
      si_esta(c, "bytes_min", dc, k.bytes_min, numero);
      si_esta(c, "textos", dc, k.textos, textos_de);
      return k;
    });
  });
  si_esta(j, "ignorar", donde, r.ignorar, textos);
  return r;
}

inline escaneo::FindingOptions opciones_de(const J& j, const std::string& donde) {
  escaneo::FindingOptions o;
  // Needed because this reader does not call comprobar_claves. A null would otherwise iterate as
  // empty and pass for default options.
  if (!j.is_object()) throw Error(donde + ": se esperaba un objeto");
  // Pairs each key with the member it sets, so a new switch needs just one more row: the loop
  // below uses the table both to assign and to recognise keys.
  const std::pair<const char*, bool escaneo::FindingOptions::*> interruptores[] = {
      {"versiones", &escaneo::FindingOptions::versiones},
      {"repetidos", &escaneo::FindingOptions::repetidos},
      {"nube_libera", &escaneo::FindingOptions::nube_libera},
      {"viejos_sistema", &escaneo::FindingOptions::viejos_sistema},
      {"papelera", &escaneo::FindingOptions::papelera},
      {"vacias", &escaneo::FindingOptions::vacias},
      {"comprimir", &escaneo::FindingOptions::comprimir},
      {"fotos_parecidas", &escaneo::FindingOptions::fotos_parecidas},
      {"hibernacion", &escaneo::FindingOptions::hibernacion},
      {"componentes", &escaneo::FindingOptions::componentes},
      {"restauracion", &escaneo::FindingOptions::restauracion},
      {"restos_programas", &escaneo::FindingOptions::restos_programas},
      {"modelos_ia", &escaneo::FindingOptions::modelos_ia},
      {"drivers_viejos", &escaneo::FindingOptions::drivers_viejos},
      {"medios_repetidos", &escaneo::FindingOptions::medios_repetidos},
      {"sistema_linux", &escaneo::FindingOptions::sistema_linux},
      {"contenedores", &escaneo::FindingOptions::contenedores},
      {"carpetas_frias", &escaneo::FindingOptions::carpetas_frias},
      {"videos_achicables", &escaneo::FindingOptions::videos_achicables},
  };
  for (const auto& [k, v] : j.items()) {
    const std::string d = donde + "." + k;
    // Handled apart because it is a number, and the table holds only pointers to bool members.
    if (k == "min_duplicate_bytes") {
      o.min_duplicate_bytes = numero(v, d);
      continue;
    }
    bool visto = false;
    // The comma keeps both actions under the `if`, so `visto` turns true only on a match. With
    // "vacia" no row matches, and the key is reported as unknown at $.opciones.
    for (const auto& [nombre, campo] : interruptores)
      if (k == nombre) o.*campo = booleano(v, d), visto = true;
    if (!visto) throw Error(donde + ": clave desconocida \"" + k + "\"");
  }
  return o;
}

// For the matches in which the cloud root is optional: null gives no root, a number gives that
// value.
inline std::optional<std::size_t> nube_de(const J& j, const std::string& donde) {
  if (j.is_null()) return std::nullopt;
  return static_cast<std::size_t>(numero(j, donde));
}

// Fixture keys and fields do not always share a name: "nube" fills cloud_root, "ruta" path,
// "archivo" file, "regla" rule and "nodo" node. Numbers are not compared with the rest of the
// document, so a fixture has to keep its own rule, node and cloud numbers consistent.
inline escaneo::RootWalkResult walk_de(const J& j, const std::string& donde) {
  comprobar_claves(j, donde,
                   {"arbol", "folder_rule_matches", "file_rule_matches", "grandes", "duplicate_candidates",
                    "all_cloud_large_files", "dated_name_files", "cloud_copies_to_free", "old_system_files",
                    "empty_folders", "compressible_files", "picture_files", "media_files"});
  escaneo::RootWalkResult w;
  // The tree is written as a flat list; a node has no key for children.
  si_esta(j, "arbol", donde, w.arbol, [](const J& x, const std::string& d) {
    return cada<escaneo::FolderTreeNode>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"nombre", "tam", "local", "archivos", "reciente"});
      escaneo::FolderTreeNode n;
      si_esta(c, "nombre", dc, n.nombre, texto);
      si_esta(c, "tam", dc, n.tam, numero);
      si_esta(c, "local", dc, n.local, numero);
      si_esta(c, "archivos", dc, n.archivos, numero);
      si_esta(c, "reciente", dc, n.reciente, numero);
      return n;
    });
  });
  si_esta(j, "folder_rule_matches", donde, w.folder_rule_matches, [](const J& x, const std::string& d) {
    return cada<escaneo::FolderRuleMatch>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"nube", "ruta", "regla", "nodo"});
      escaneo::FolderRuleMatch m;
      si_esta(c, "nube", dc, m.cloud_root, nube_de);
      si_esta(c, "ruta", dc, m.path, texto);
      si_esta(c, "regla", dc, m.rule, [](const J& v, const std::string& dv) { return numero(v, dv); });
      si_esta(c, "nodo", dc, m.node,
              [](const J& v, const std::string& dv) { return static_cast<std::uint32_t>(numero(v, dv)); });
      return m;
    });
  });
  si_esta(j, "file_rule_matches", donde, w.file_rule_matches, [](const J& x, const std::string& d) {
    return cada<escaneo::FileRuleMatch>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"nube", "archivo", "regla"});
      escaneo::FileRuleMatch m;
      si_esta(c, "nube", dc, m.cloud_root, nube_de);
      si_esta(c, "archivo", dc, m.file, archivo_de);
      si_esta(c, "regla", dc, m.rule, [](const J& v, const std::string& dv) { return numero(v, dv); });
      return m;
    });
  });
  si_esta(j, "cloud_copies_to_free", donde, w.cloud_copies_to_free, [](const J& x, const std::string& d) {
    return cada<escaneo::CloudCopyCandidate>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"archivo", "nube"});
      escaneo::CloudCopyCandidate m;
      si_esta(c, "archivo", dc, m.file, archivo_de);
      // Unlike the two kinds of match above, this root is not optional, so null is a fault here.
      si_esta(c, "nube", dc, m.cloud_root, [](const J& v, const std::string& dv) { return numero(v, dv); });
      return m;
    });
  });
  si_esta(j, "grandes", donde, w.grandes, archivos);
  si_esta(j, "duplicate_candidates", donde, w.duplicate_candidates, archivos);
  si_esta(j, "all_cloud_large_files", donde, w.all_cloud_large_files, archivos);
  si_esta(j, "dated_name_files", donde, w.dated_name_files, archivos);
  si_esta(j, "old_system_files", donde, w.old_system_files, archivos);
  si_esta(j, "empty_folders", donde, w.empty_folders, textos);
  si_esta(j, "compressible_files", donde, w.compressible_files, archivos);
  si_esta(j, "picture_files", donde, w.picture_files, archivos);
  si_esta(j, "media_files", donde, w.media_files, archivos);
  return w;
}

}  // namespace carga

// The whole input from the text of a fixture; throws carga::Error.
inline Entrada entrada_de_json(const std::string& documento) {
  using namespace carga;
  // Runs before nlohmann so that malformed text becomes an Error with its line number rather than
  // an exception of nlohmann's own type.
  const auto estricto = reglas::json::leer(documento);
  if (const auto* x = std::get_if<reglas::json::ErrorJson>(&estricto))
    throw Error("JSON mal formado en la línea " + std::to_string(x->linea) + ": " + x->mensaje);
  // The error case has already thrown, so the variant holds a Valor here. "$" stands for the
  // document root in every place.
  sin_repetidas(std::get<reglas::json::Valor>(estricto), "$");
  const J j = J::parse(documento);
  // An empty object is a valid document and yields a default Entrada.
  comprobar_claves(j, "$", {"lugares", "opciones", "walk", "reglas", "nubes", "discos", "pospuestos"});
  Entrada e;
  si_esta(j, "lugares", "$", e.lugares, [](const J& x, const std::string& d) {
    return cada<corrida::PlaceRuleResult>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"items", "places"});
      corrida::PlaceRuleResult r;
      si_esta(c, "items", dc, r.items,
              [](const J& v, const std::string& dv) { return cada<corrida::Item>(v, dv, item_de); });
      si_esta(c, "places", dc, r.places, textos);
      return r;
    });
  });
  si_esta(j, "opciones", "$", e.opciones, opciones_de);
  si_esta(j, "walk", "$", e.walk, walk_de);
  si_esta(j, "reglas", "$", e.reglas, reglas_de);
  si_esta(j, "nubes", "$", e.nubes, [](const J& x, const std::string& d) {
    return cada<escaneo::RaizNube>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"nombre", "ruta", "es_onedrive", "todo_en_la_nube", "a_demanda", "prefijo"});
      escaneo::RaizNube n;
      si_esta(c, "nombre", dc, n.nombre, texto);
      si_esta(c, "ruta", dc, n.ruta, texto);
      si_esta(c, "es_onedrive", dc, n.es_onedrive, booleano);
      si_esta(c, "todo_en_la_nube", dc, n.todo_en_la_nube, booleano);
      si_esta(c, "a_demanda", dc, n.a_demanda, booleano);
      si_esta(c, "prefijo", dc, n.prefijo, texto);
      return n;
    });
  });
  si_esta(j, "discos", "$", e.discos, [](const J& x, const std::string& d) {
    return cada<plataforma::Disco>(x, d, [](const J& c, const std::string& dc) {
      comprobar_claves(c, dc, {"letra", "etiqueta", "libre", "total", "clase", "es_sistema"});
      plataforma::Disco k;
      si_esta(c, "letra", dc, k.letra, texto);
      si_esta(c, "etiqueta", dc, k.etiqueta, texto);
      si_esta(c, "libre", dc, k.libre, numero);
      si_esta(c, "total", dc, k.total, numero);
      si_esta(c, "clase", dc, k.clase, texto);
      si_esta(c, "es_sistema", dc, k.es_sistema, booleano);
      return k;
    });
  });
  // The keys here are data rather than field names, so there is no list to check them against, and
  // the object test has to be made by hand. For example, "r|C:\\a": 12 in the JSON stores 12 under
  // r|C:\a.
  if (auto it = j.find("pospuestos"); it != j.end()) {
    if (!it->is_object()) throw Error("$.pospuestos: se esperaba un objeto");
    for (const auto& [clave, hasta] : it->items()) e.pospuestos[clave] = numero(hasta, "$.pospuestos." + clave);
  }
  return e;
}

// A fixture of tests/fixtures/hallazgos by file name.
inline Entrada cargar_entrada(const std::string& nombre) {
  const std::string ruta = std::string(QUORVANE_FIXTURES) + "/hallazgos/" + nombre;
  // Binary mode keeps the bytes as they are on disk, without newline translation on Windows.
  std::ifstream f(ruta, std::ios::binary);
  if (!f) throw carga::Error(ruta + ": no se puede abrir");
  std::stringstream s;
  s << f.rdbuf();
  // entrada_de_json knows only the place inside the document. The rethrow puts the path first,
  // giving a message of the form path: $.walk: fault.
  try {
    return entrada_de_json(s.str());
  } catch (const carga::Error& x) {
    throw carga::Error(ruta + ": " + x.what());
  }
}

}  // namespace prueba
