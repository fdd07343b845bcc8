#include "comandos/explorar_papelera.h"

#include <algorithm>

#include "comandos/archivos.h"
#include "comandos/resultados.h"
#include "corrida/lugares.h"
#include "idioma/idioma.h"
#include "lib/ascii.h"
#include "lib/operaciones.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/bajo_raiz.h"
#include "win/rutas.h"

namespace comandos {
namespace {

std::string_view comparison_form(std::string_view r) {
  while (!r.empty() && (r.back() == '\\' || r.back() == '/')) r.remove_suffix(1);
  return r;
}

// The entry itself (a link as itself), reached beneath one of the analysed
// roots (or a root itself, spelt as analysed): each analysed root held by its
// recorded identity, the names below it exactly as given, no link among its
// folders and no mount crossed. Access denied when it lies beneath none. A
// summary without recorded roots falls back to the roots' paths.
win::Resultado<win::ItemAbierto> reach_beneath_a_root(const std::vector<corrida::RaizAnalizada>& analizadas,
                                                      const std::vector<std::string>& raices, const std::string& ruta) {
  win::Visto v;
  v.admite_enlace = true;
  if (!analizadas.empty()) {
    for (const auto& a : analizadas) {
      if (win::names_equal_ignore_case(comparison_form(a.ruta), comparison_form(ruta))) {
        const win::Visto raiz{win::Clase::carpeta, {a.volumen, a.id_archivo}};
        return win::open_item_beneath("", ruta, raiz);
      }
      auto carpeta = win::open_analysed_root(a.ruta, {a.volumen, a.id_archivo});
      if (!carpeta) continue;
      auto r = win::open_item_below(*carpeta, ruta, v);
      if (r || r.error() != win::kErrorAccessDenied) return r;
    }
    return win::Resultado<win::ItemAbierto>::fallo(win::kErrorAccessDenied);
  }
  for (const auto& raiz : raices) {
    auto r = comparison_form(raiz) == comparison_form(ruta) ? win::open_item_beneath("", ruta, v)
                                                            : win::open_item_beneath(raiz, ruta, v);
    if (r || r.error() != win::kErrorAccessDenied) return r;
  }
  return win::Resultado<win::ItemAbierto>::fallo(win::kErrorAccessDenied);
}

// "x\..\y" would pass the analysed-root test and then name a place outside
// it (the layer resolves dot parts and drops trailing dots): such a path is
// refused like any other one outside the analysis.
bool has_dot_part(std::string_view ruta) {
  std::size_t inicio = 0;
  while (inicio <= ruta.size()) {
    auto fin = ruta.find_first_of("\\/", inicio);
    if (fin == std::string_view::npos) fin = ruta.size();
    const auto parte = ruta.substr(inicio, fin - inicio);
    if (!parte.empty() && parte.find_first_not_of(". ") == std::string_view::npos) return true;
    inicio = fin + 1;
  }
  return false;
}

// Explorar's paths come from the analysis' own tree, spelt as on disk: one
// that names an analysed root another way (a case twin) never came from it.
bool spelt_as_a_root(std::string_view ruta, const std::vector<corrida::RaizAnalizada>& analizadas) {
  if (analizadas.empty()) return true;  // an older summary: the other checks decide
  for (const auto& a : analizadas) {
    std::string_view raiz = a.ruta;
    if (raiz.size() < 2 || ruta.size() < raiz.size()) continue;
    if (!lib::ascii_equal_ignore_case(ruta.substr(0, 2), raiz.substr(0, 2))) continue;  // the drive letter
    if (ruta.substr(2, raiz.size() - 2) != raiz.substr(2)) continue;
    if (ruta.size() == raiz.size() || raiz.back() == '\\' || ruta[raiz.size()] == '\\') return true;
  }
  return false;
}

std::string untouchable_text(const std::string& ruta) {
  std::string t =
      idioma::pick_language_text("\"{}\" no se puede tocar desde Quorvane.", "\"{}\" can't be touched from Quorvane.");
  const auto p = t.find("{}");
  if (p != std::string::npos) t.replace(p, 2, ruta);
  return t;
}

}  // namespace

std::vector<std::string> drop_nested_selections(const std::vector<std::string>& rutas) {
  std::vector<std::string_view> formas;
  formas.reserve(rutas.size());
  for (const auto& r : rutas) formas.push_back(comparison_form(r));
  std::vector<std::string> quedan;
  for (std::size_t i = 0; i < rutas.size(); ++i) {
    bool dentro = false;
    for (std::size_t j = 0; j < rutas.size() && !dentro; ++j) {
      if (j == i) continue;
      const auto& padre = formas[j];
      const auto& hijo = formas[i];
      dentro = hijo.size() > padre.size() && hijo.starts_with(padre) && hijo[padre.size()] == '\\';
    }
    if (!dentro) quedan.push_back(rutas[i]);
  }
  return quedan;
}

Respuesta papelera_desde_explorar(Estado& estado, const std::vector<std::string>& rutas, const PiezasCorredor& piezas) {
  auto permiso =
      lib::begin_exclusive_operation(idioma::pick_language_text("Mandar a la papelera", "Sending to the recycle bin"));
  if (!permiso) return Respuesta::fallo(permiso.rechazo);
  if (estado.ajustes.lock()->solo_mirar)
    return Respuesta::fallo(idioma::translate_builtin("Estás en modo \"sólo mirar\": Quorvane no hace cambios."));
  if (rutas.size() > kMaximoDesdeExplorar)
    return Respuesta::fallo(
        idioma::pick_language_text("Elige hasta 500 elementos por vez.", "Choose up to 500 items at a time."));

  Hallazgo h;
  h.id = "explorar";
  h.regla = "explorar";
  h.titulo = idioma::pick_language_text("Desde Explorar", "From Explore");
  h.riesgo = "revisar";
  h.accion = "papelera";
  std::vector<std::string> normales;
  for (const auto& r : rutas)
    if (auto n = normalize_interface_path(r); std::find(normales.begin(), normales.end(), n) == normales.end())
      normales.push_back(std::move(n));
  const auto raices = analysed_root_paths(estado).value_or(std::vector<std::string>{});
  {
    auto resumen = estado.resumen_actual.lock();
    if (resumen->has_value()) h.analizadas = (*resumen)->analizadas;
  }
  for (const auto& ruta : drop_nested_selections(normales)) {
    if (has_dot_part(ruta) || !is_path_in_analysis(estado, ruta) || !spelt_as_a_root(ruta, h.analizadas) ||
        plataforma::is_protected_system_path(ruta))
      return Respuesta::fallo(untouchable_text(ruta));
    const auto alcanzado = reach_beneath_a_root(h.analizadas, raices, ruta);
    if (!alcanzado && alcanzado.error() == win::kErrorFileNotFound) continue;
    if (!alcanzado) return Respuesta::fallo(untouchable_text(ruta));
    Item i;
    i.ruta = ruta;
    // The kind the acting step finds again: a file replaced by a folder
    // meanwhile is not sent.
    i.clase = alcanzado->clase() == win::Clase::archivo ? 1 : alcanzado->clase() == win::Clase::carpeta ? 2 : 0;
    i.volumen = alcanzado->identidad().volumen;
    i.id_archivo = alcanzado->identidad().id_archivo;
    if (alcanzado->clase() == win::Clase::carpeta) {
      std::optional<std::pair<std::uint64_t, std::uint64_t>> del_arbol;
      {
        auto resultado = estado.resultado.lock();
        if (resultado->has_value())
          if (auto n = find_node_by_path(**resultado, ruta))
            del_arbol = std::pair{(*resultado)->arbol[*n].tam, (*resultado)->arbol[*n].local};
      }
      if (del_arbol) {
        std::tie(i.bytes, i.local) = *del_arbol;
      } else {
        // A folder the tree lacks (made after the analysis) is measured to its end.
        const auto m = corrida::measure_folder_on_disk(ruta, [] { return false; });
        i.bytes = i.local = m.bytes;
      }
    } else {
      i.bytes = i.local = alcanzado->tam();
    }
    h.bytes += i.bytes;
    h.local += i.local;
    h.items.push_back(std::move(i));
  }
  if (h.items.empty())
    return Respuesta::fallo(idioma::pick_language_text("Eso ya no está.", "That's no longer there."));

  std::vector<std::uint64_t> todos(h.items.size());
  for (std::size_t i = 0; i < todos.size(); ++i) todos[i] = i;
  auto r = run_actions_and_record(estado, h, todos, std::nullopt, false, piezas);
  if (r.rechazo) return Respuesta::fallo(std::move(*r.rechazo));
  return Respuesta::exito(outcome_to_json(r));
}

}  // namespace comandos
