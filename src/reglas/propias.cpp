/*
 * Keeps the two folder lists of the settings and carries out the commands on them. A command that
 * changes a list edits the held record, saves it through `guardar` and builds its answer, all
 * under one lock. Both ways into the weekly list, the command and the import, need a folder that
 * is, or lies under, a cache found by list_weekly_cleanable_caches; that slow search runs before
 * the lock is taken. Folders are compared by clave_carpeta, while the lists store the trimmed
 * text.
 */
#include "reglas/propias.h"

#include <algorithm>
#include <variant>

#include "reglas/json_estricto.h"
#include "reglas/lectura.h"
#include "reglas/rutas.h"
#include "reglas/texto.h"
#include "win/archivos.h"
#include "win/ruta_windows.h"

namespace reglas {
namespace {

constexpr std::size_t MAX_POR_PASO = 50;
constexpr std::size_t MAX_CACHES = 500;

const char* const NO_EXISTE_ES = "Esa carpeta no existe.";
const char* const NO_EXISTE_EN = "That folder doesn't exist.";
const char* const NO_SEGURA_ES = "Sólo se pueden limpiar solas las cachés que Quorvane ya conoce como \"sin riesgo\".";
const char* const NO_SEGURA_EN = "Only caches Quorvane already knows as \"no risk\" can be cleaned automatically.";
const char* const NO_ES_ARCHIVO_ES = "El archivo no es de reglas de Quorvane.";
const char* const NO_ES_ARCHIVO_EN = "The file isn't a Quorvane rules file.";

bool es_unidad_sola(std::string_view s) { return s.size() == 2 && win::starts_with_drive(s); }

// Joins without doubling a separator: "C:", "\" and "Temp" become "C:", "C:\" and "C:\Temp" in
// turn.
std::string agregar_componente(const std::string& base, const std::string& comp) {
  if (comp == "\\") return base + "\\";
  if (base.empty()) return comp;
  if (base.back() == '\\') return base + comp;
  return base + "\\" + comp;
}

// Up to 50 direct subfolders, in the order the system lists them; files don't use up the count. A
// folder that can't be opened gives an empty list, not an error.
std::vector<std::string> subcarpetas(const std::string& carpeta) {
  std::vector<std::string> salida;
  auto h = win::FindFirstFileExW(carpeta);
  if (!h) return salida;
  win::WIN32_FIND_DATAW e;
  while (salida.size() < MAX_POR_PASO && h->FindNextFileW(e)) {
    if (e.cFileName == "." || e.cFileName == "..") continue;
    if (!(e.dwFileAttributes & win::kFileAttributeDirectory)) continue;
    // Junctions and symbolic links are reparse points; following one could take a "*" outside the
    // folder the rule names.
    if (e.dwFileAttributes & win::kFileAttributeReparsePoint) continue;
    salida.push_back(agregar_componente(carpeta, e.cFileName));
  }
  return salida;
}

// Builds the paths component by component from one empty base. "C:\Apps\*\Cache" grows to
// "C:\Apps", then to one path per subfolder, then each gets "\Cache". The results may not exist,
// so the caller tests them.
std::vector<std::string> candidatos(const std::string& ruta) {
  PartesRuta p = partir_ruta(ruta);
  std::vector<std::string> comps;
  if (!p.prefijo.empty()) comps.push_back(p.prefijo);
  if (p.raiz) comps.push_back("\\");
  for (auto& n : p.nombres) comps.push_back(n);
  std::vector<std::string> actuales{""};
  for (std::size_t i = 0; i < comps.size(); ++i) {
    std::vector<std::string> siguientes;
    // Only a component that is exactly "*" is expanded; "v*" stays a plain name. A leading "*" has
    // no folder to list, so it is kept as text.
    if (comps[i] == "*" && i > 0) {
      for (const auto& c : actuales) {
        for (auto& s : subcarpetas(c)) siguientes.push_back(std::move(s));
      }
    } else {
      for (const auto& c : actuales) siguientes.push_back(agregar_componente(c, comps[i]));
    }
    // Without this cut two "*" could give 50 × 50 = 2,500 paths, and a third would multiply them
    // again.
    if (siguientes.size() > MAX_POR_PASO) siguientes.resize(MAX_POR_PASO);
    actuales = std::move(siguientes);
  }
  return actuales;
}

// An entry of a list as stored: trimmed, no trailing "\".
std::string entrada(std::string_view ruta) { return std::string(sin_barras_finales(recortar(ruta))); }

// The respuesta of the three list commands.
nlohmann::ordered_json own_rules_json(const lib::Ajustes& a) {
  return {{"ignorar", a.ignorar}, {"limpiar_semanal", a.limpiar_semanal}};
}

using Campo = std::vector<std::string> lib::Ajustes::*;

comandos::Respuesta cambiar_lista(ContextoPropias& c, Campo campo, std::string_view ruta, bool agregar) {
  const std::string recortada(recortar(ruta));
  const std::string clave = clave_carpeta(recortada);
  auto a = c.ajustes.lock();
  std::vector<std::string>& lista = (*a).*campo;
  // Every entry for the same folder goes first, whether adding or removing. Adding a folder again
  // therefore leaves one entry with the newest spelling, and removing an absent one changes
  // nothing.
  std::erase_if(lista, [&](const std::string& e) { return clave_carpeta(e) == clave; });
  if (agregar) {
    lista.push_back(std::string(sin_barras_finales(recortada)));
    if (lista.size() >= 2) ordenar_lista(lista);
  }
  c.guardar(*a);
  return comandos::Respuesta::exito(own_rules_json(*a));
}

Reglas catalogo_de(ContextoPropias& c) { return load_rules(c.carpeta_datos, c.ajustes.copy().ignorar, c.idioma); }

}  // namespace

bool same_path(std::string_view a, std::string_view b) { return clave_carpeta(a) == clave_carpeta(b); }

bool path_in_list(std::string_view ruta, const std::vector<CleanableCache>& caches) {
  const std::string clave = clave_carpeta(ruta);
  for (const auto& c : caches) {
    const std::string k = clave_carpeta(c.ruta);
    // The added "\" keeps "C:\Cache2" from counting as a folder inside "C:\Cache".
    if (clave == k || empieza_con(clave, k + "\\")) return true;
  }
  return false;
}

void ordenar_lista(std::vector<std::string>& lista) {
  std::vector<std::pair<std::string, std::string>> con_clave;
  con_clave.reserve(lista.size());
  // std::move is only a cast here: minusculas has read the text before emplace_back moves it into
  // the pair.
  for (auto& e : lista) con_clave.emplace_back(minusculas(e), std::move(e));
  std::stable_sort(con_clave.begin(), con_clave.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  lista.clear();
  for (auto& [k, e] : con_clave) lista.push_back(std::move(e));
}

std::vector<CleanableCache> list_weekly_cleanable_caches(const Reglas& catalogo) {
  std::vector<CleanableCache> lista;
  for (const auto& r : catalogo.ubicaciones) {
    // Tested between rules, so a rule once begun adds all its folders and the list can end above
    // 500.
    if (lista.size() > MAX_CACHES) break;
    if (r.textos.riesgo != "seguro" || r.textos.accion != "papelera") continue;
    for (const auto& ruta : r.rutas) {
      auto expandida = expand_env_placeholders(ruta);
      // A path whose placeholders can't be expanded is skipped; the rule's other paths still
      // count.
      if (!expandida) continue;
      for (auto& c : candidatos(*expandida)) {
        if (win::is_directory(c)) lista.push_back({std::move(c), r.textos.titulo, r.id});
      }
    }
  }
  std::vector<std::pair<std::string, CleanableCache>> con_clave;
  for (auto& c : lista) con_clave.emplace_back(minusculas(c.ruta), std::move(c));
  std::stable_sort(con_clave.begin(), con_clave.end(), [](const auto& x, const auto& y) {
    if (x.second.titulo != y.second.titulo) return x.second.titulo < y.second.titulo;
    return x.first < y.first;
  });
  std::vector<CleanableCache> salida;
  for (auto& [k, c] : con_clave) {
    // The sort puts equal titles and paths side by side, and the first of a run stays. The same
    // folder under two titles can remain twice if other entries lie between.
    if (!salida.empty() && same_path(salida.back().ruta, c.ruta)) continue;
    salida.push_back(std::move(c));
  }
  return salida;
}

// Accepts two shapes: an object with named members, or a list with the same four values by
// position, such as ["reglas_propias", 1, ["D:\\a"]]. The two folder lists may be absent and stay
// empty, and unknown members of an object are passed over. Any fault gives nullopt; whether
// `quorvane` holds the right word is for the caller to test.
std::optional<OwnRulesFile> read_own_rules_file(std::string_view texto) {
  auto leido = json::leer(texto);
  if (!std::holds_alternative<json::Valor>(leido)) return std::nullopt;
  const json::Valor& raiz = std::get<json::Valor>(leido);
  namespace L = lectura;
  try {
    OwnRulesFile f;
    auto version = [](const json::Valor& v) {
      std::uint64_t n = L::natural(v, "version");
      // The cast below would wrap silently: 4,294,967,297 would become 1.
      if (n > 0xFFFFFFFFull) L::fallar("version: fuera de rango");
      return static_cast<std::uint32_t>(n);
    };
    if (raiz.tipo == json::Valor::Tipo::lista) {
      const auto& e = raiz.elementos;
      if (e.size() < 2 || e.size() > 4) return std::nullopt;
      f.quorvane = L::texto(e[0], "quorvane");
      f.version = version(e[1]);
      if (e.size() > 2) f.ignorar = L::textos(e[2], "ignorar");
      if (e.size() > 3) f.limpiar_semanal = L::textos(e[3], "limpiar_semanal");
      return f;
    }
    L::objeto(raiz, "documento");
    L::Vistas vistas;
    for (const auto& [k, v] : raiz.miembros) {
      if (k == "quorvane") {
        // Marked before reading, so a repeated key is refused instead of replacing the first
        // value.
        vistas.marcar(k, "documento");
        f.quorvane = L::texto(v, k);
      } else if (k == "version") {
        vistas.marcar(k, "documento");
        f.version = version(v);
      } else if (k == "ignorar") {
        vistas.marcar(k, "documento");
        f.ignorar = L::textos(v, k);
      } else if (k == "limpiar_semanal") {
        vistas.marcar(k, "documento");
        f.limpiar_semanal = L::textos(v, k);
      }
    }
    if (!vistas.vista("quorvane") || !vistas.vista("version")) return std::nullopt;
    return f;
  } catch (const L::FalloLectura&) {
    return std::nullopt;
  }
}

std::string write_own_rules_file(const std::vector<std::string>& ignorar,
                                 const std::vector<std::string>& limpiar_semanal) {
  // A whole drive is held as "D:"; written so, it would not read back as a
  // full path, so it leaves as "D:\".
  auto para_archivo = [](const std::vector<std::string>& lista) {
    std::vector<std::string> salida;
    for (const auto& e : lista) salida.push_back(es_unidad_sola(e) ? e + "\\" : e);
    return salida;
  };
  nlohmann::ordered_json doc = {{"quorvane", "reglas_propias"},
                                {"version", 1},
                                {"ignorar", para_archivo(ignorar)},
                                {"limpiar_semanal", para_archivo(limpiar_semanal)}};
  return doc.dump(2);
}

comandos::Respuesta reglas_propias(ContextoPropias& c) {
  auto a = c.ajustes.lock();
  return comandos::Respuesta::exito(own_rules_json(*a));
}

comandos::Respuesta caches_para_limpiar(ContextoPropias& c) {
  auto salida = nlohmann::ordered_json::array();
  for (const auto& x : list_weekly_cleanable_caches(catalogo_de(c))) {
    salida.push_back({{"ruta", x.ruta}, {"titulo", x.titulo}, {"regla", x.regla}});
  }
  return comandos::Respuesta::exito(std::move(salida));
}

comandos::Respuesta ignorar_carpeta(ContextoPropias& c, std::string_view ruta, bool ignorar) {
  const std::string_view r = recortar(ruta);
  // Only adding needs a full path to an existing folder; an entry whose folder has since been
  // deleted can still be removed.
  if (ignorar && (!es_ruta_completa(r) || !win::is_directory(r))) {
    return comandos::Respuesta::fallo(c.idioma.pick_language_text(NO_EXISTE_ES, NO_EXISTE_EN));
  }
  return cambiar_lista(c, &lib::Ajustes::ignorar, r, ignorar);
}

comandos::Respuesta limpiar_semanal(ContextoPropias& c, std::string_view ruta, bool activar) {
  const std::string_view r = recortar(ruta);
  if (activar) {
    // Listed before the lock: it loads the catalogue and lists folders.
    const auto caches = list_weekly_cleanable_caches(catalogo_de(c));
    // Switching off skips this test, so an entry can leave even when its cache is no longer in the
    // catalogue.
    if (!path_in_list(r, caches)) {
      return comandos::Respuesta::fallo(c.idioma.pick_language_text(NO_SEGURA_ES, NO_SEGURA_EN));
    }
  }
  return cambiar_lista(c, &lib::Ajustes::limpiar_semanal, r, activar);
}

comandos::Respuesta exportar_reglas_propias(ContextoPropias& c) {
  auto a = c.ajustes.lock();
  // The answer is the document as one JSON string, ready to be saved, not a nested object.
  return comandos::Respuesta::exito(write_own_rules_file(a->ignorar, a->limpiar_semanal));
}

// Adds the file's entries to the held lists and never removes any. The refusals return before a
// list is touched, so a rejected file leaves the settings as they were.
comandos::Respuesta importar_reglas_propias(ContextoPropias& c, std::string_view texto) {
  const auto caches = list_weekly_cleanable_caches(catalogo_de(c));
  auto a = c.ajustes.lock();
  const auto rechazo = [&] {
    return comandos::Respuesta::fallo(c.idioma.pick_language_text(NO_ES_ARCHIVO_ES, NO_ES_ARCHIVO_EN));
  };
  // Measured before the byte-order marks are removed, so they count towards the limit.
  if (texto.size() > MAX_IMPORT_BYTES) return rechazo();
  while (empieza_con(texto, "\xEF\xBB\xBF")) texto.remove_prefix(3);
  auto archivo = read_own_rules_file(texto);
  if (!archivo || archivo->quorvane != "reglas_propias") return rechazo();
  std::uint64_t agregadas = 0, omitidas = 0;
  auto sumar = [&](const std::vector<std::string>& del_archivo, std::vector<std::string>& lista, auto admitida) {
    // Entries past the first 5,000 of each list are left out of both counts.
    const std::size_t n = std::min(del_archivo.size(), MAX_IMPORT_ENTRIES);
    for (std::size_t i = 0; i < n; ++i) {
      const std::string_view recortada = recortar(del_archivo[i]);
      const std::string e = entrada(recortada);
      if (e.empty() || !admitida(recortada, e)) {
        ++omitidas;
        continue;
      }
      // A folder already held adds to neither count. An `ignorar` list of a new "D:\a", "D:\a"
      // again, "" and "temp" gives `agregadas` 1 and `omitidas` 2.
      if (std::any_of(lista.begin(), lista.end(), [&](const std::string& x) { return same_path(x, e); })) continue;
      lista.push_back(e);
      ++agregadas;
    }
  };
  // Fullness is judged before the trailing "\" goes, so "D:\" counts as full.
  sumar(archivo->ignorar, a->ignorar,
        [](std::string_view recortada, const std::string&) { return es_ruta_completa(recortada); });
  sumar(archivo->limpiar_semanal, a->limpiar_semanal,
        [&](std::string_view, const std::string& e) { return path_in_list(e, caches); });
  // Sorted once after all the additions; the order doesn't affect the duplicate test above, which
  // scans the whole list.
  if (a->ignorar.size() >= 2) ordenar_lista(a->ignorar);
  if (a->limpiar_semanal.size() >= 2) ordenar_lista(a->limpiar_semanal);
  c.guardar(*a);
  nlohmann::ordered_json r = {{"reglas", own_rules_json(*a)}, {"agregadas", agregadas}, {"omitidas", omitidas}};
  return comandos::Respuesta::exito(std::move(r));
}

}  // namespace reglas
