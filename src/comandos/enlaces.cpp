/*
 * Swaps chosen duplicate files for hard links to the kept file of their group. The command copies
 * the held finding, writes a journal entry for the planned items, links them one by one, then
 * closes the entry with those that worked and takes them out of the held finding. Each swap
 * compares the two opened files, makes the link under a temporary name and only then replaces the
 * copy. A refused file yields a reason text and does not stop the others.
 */
#include "comandos/enlaces.h"
#include "comandos/pendientes.h"

#include <chrono>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "acciones/comprobaciones.h"
#include "corrida/registros_json.h"
#include "idioma/idioma.h"
#include "lib/operaciones.h"
#include "limpieza/papelera.h"
#include "plataforma/raices_nube.h"
#include "plataforma/rutas_protegidas.h"
#include "win/archivos.h"
#include "win/errores.h"

namespace comandos {

namespace {

std::string os_error(win::CodigoError c) { return win::format_os_error(c); }

std::uint64_t now_seconds() {
  const auto s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return s > 0 ? static_cast<std::uint64_t>(s) : 0;
}

// Totals are rebuilt from the items that remain, not reduced by those that left; an empty list
// gives 0 for both.
void sum_items(corrida::Hallazgo& h) {
  h.bytes = h.local = 0;
  for (const auto& i : h.items) {
    h.bytes += i.bytes;
    h.local += i.local;
  }
}

// The copy and the kept file reached as the analysis saw them (the copy by
// its recorded identity), still equal, the copy the only name of its file.
std::optional<std::string> link_scanned_duplicate(const corrida::Item& i,
                                                  const std::vector<corrida::RaizAnalizada>& raices) {
  // The recorded volume and file id are part of the request, so another file now bearing the same
  // name counts as changed.
  auto copia = acciones::reach_path_as_scanned(i.ruta, raices, {win::Clase::archivo, {i.volumen, i.id_archivo}});
  if (!copia) return acciones::changed_since_analysis(i.ruta);
  // Only the kind is asked of the kept file; the comparison below settles whether it still
  // matches.
  auto conservada = acciones::reach_path_as_scanned(*i.original, raices, {win::Clase::archivo, {}});
  if (!conservada) return acciones::changed_since_analysis(*i.original);
  // The size test comes first and can spare the comparison. A recorded size of 0 skips it and
  // leaves the decision to the comparison.
  if ((i.bytes != 0 && copia->tam() != i.bytes) || !acciones::reached_files_identical(*copia, *conservada))
    return idioma::translate_builtin("ya no son iguales");
  // Its file keeps its content for its other names: linking this one frees
  // nothing, and undoing it would leave a third copy.
  if (copia->enlaces() > 1) return idioma::translate_builtin("tiene otros enlaces: enlazarlo no libera espacio");
  return link_reached(*copia, *conservada);
}

}  // namespace

std::optional<std::string> link_reached(const win::ItemAbierto& copia, const win::ItemAbierto& conservada) {
  const auto& carpeta = copia.padre();
  // For a copy named `foto.jpg` the temporary name is `foto.jpg.quorvane-enlace`. A file already
  // there is removed first; that result can be ignored because the outcome of link_to is checked.
  const std::string temporal = copia.nombre() + std::string(kSufijoEnlace);
  if (auto viejo = carpeta.item(temporal, {win::Clase::archivo, {}})) (void)viejo->remove();
  if (auto c = conservada.link_to(carpeta, temporal); c != win::kErrorSuccess)
    return "no se pudo enlazar (" + os_error(c) + "): tienen que estar en el mismo disco";
  // A hard link shares the identity of its file, so asking for the kept file's identity confirms
  // that the temporary name leads to it.
  auto nuevo = carpeta.item(temporal, {win::Clase::archivo, conservada.identidad()});
  // The copy may have changed while the link was made: it is only replaced
  // as it was when it was compared.
  auto ahora = carpeta.item(copia.nombre(), {win::Clase::archivo, copia.identidad()});
  if (!nuevo || !ahora || ahora->tam() != copia.tam() || ahora->escrito() != copia.escrito()) {
    if (nuevo) (void)nuevo->remove();
    return idioma::translate_builtin("ya no son iguales");
  }
  // The copy's name is touched only here, so a failure just has to clear away the temporary link.
  if (auto c = copia.replace_with(*nuevo); c != win::kErrorSuccess) {
    (void)nuevo->remove();
    return os_error(c);
  }
  return std::nullopt;
}

std::optional<std::string> link_duplicate(const std::string& copia, const std::string& conservada,
                                          const std::vector<corrida::RaizAnalizada>& raices) {
  // Bare paths carry no recorded identity: whatever file is now at each path is accepted if the
  // two are equal. The recorded-size and link-count tests of link_scanned_duplicate are not made
  // here.
  const win::Visto archivo{win::Clase::archivo, {}};
  auto c = acciones::reach_path_as_scanned(copia, raices, archivo);
  if (!c) return acciones::changed_since_analysis(copia);
  auto k = acciones::reach_path_as_scanned(conservada, raices, archivo);
  if (!k) return acciones::changed_since_analysis(conservada);
  if (!acciones::reached_files_identical(*c, *k)) return idioma::translate_builtin("ya no son iguales");
  return link_reached(*c, *k);
}

Respuesta enlazar_repetidos(Estado& e, const std::string& id, const std::vector<std::string>& rutas) {
  // The permit is a local of the whole function, so it is held from before the first check until
  // the answer is built.
  auto permiso = lib::begin_exclusive_operation(
      idioma::pick_language_text("Reemplazar repetidos por enlaces", "Replacing duplicates with links"));
  if (!permiso) return Respuesta::fallo(std::move(permiso.rechazo));
  if (e.ajustes.lock()->solo_mirar)
    return Respuesta::fallo(idioma::translate_builtin("Estás en modo \"sólo mirar\": Quorvane no hace cambios."));

  // Working on a copy lets the summary's lock go before the slow file work. `elegidos` points into
  // this copy's items, so that list must not change while the pointers are in use.
  corrida::Hallazgo hallazgo;
  {
    auto resumen = e.resumen_actual.lock();
    if (!resumen->has_value()) return Respuesta::fallo(idioma::translate_builtin("No hay un análisis hecho."));
    const corrida::Hallazgo* h = nullptr;
    for (const auto& x : (*resumen)->hallazgos)
      if (x.id == id && x.regla == "repetidos") {
        h = &x;
        break;
      }
    if (!h) return Respuesta::fallo(idioma::translate_builtin("Esa sugerencia ya no existe."));
    hallazgo = *h;
    hallazgo.analizadas = (*resumen)->analizadas;
  }

  const std::unordered_set<std::string> pedidas(rutas.begin(), rutas.end());
  std::unordered_set<std::string> enlazadas;
  std::vector<const corrida::Item*> elegidos;
  {
    std::unordered_set<std::string> vistos;
    // Walking the finding's own items means that a requested path it does not hold is ignored.
    // Items without an original have nothing to be linked to, and a path listed twice is taken
    // once.
    for (const auto& i : hallazgo.items)
      if (i.original && pedidas.count(i.ruta) && vistos.insert(i.ruta).second) elegidos.push_back(&i);
  }

  // The entry with every copy about to be linked goes in before the first one is.
  reconcile_unfinished_entries(e);
  lib::Accion plan;
  plan.id = e.take_action_id();
  plan.fecha = now_seconds();
  plan.titulo = idioma::pick_language_text("Repetidos reemplazados por enlaces", "Duplicates replaced with links");
  plan.tipo = "enlace";
  plan.se_puede_deshacer = true;
  plan.regla = "repetidos";
  for (const auto* i : elegidos) plan.items.push_back({i->ruta, i->bytes, *i->original, std::nullopt});
  std::optional<lib::Accion> intento;
  // With nothing chosen no entry is begun, and the answer reports 0 done.
  if (!elegidos.empty()) {
    // No copy has been replaced yet, so a journal that cannot be written still ends the command
    // with nothing to undo.
    auto r = begin_action_entry(e, plan);
    if (!r) return Respuesta::fallo(unwritable_journal_refusal(r.error()));
    intento = std::move(*r);
  }

  std::vector<lib::ItemAccion> items;
  std::vector<std::string> fallidos;
  std::uint64_t bytes = 0;
  for (const auto* p : elegidos) {
    const auto& i = *p;
    std::optional<std::string> razon;
    // Either end in a cloud folder is enough to refuse. The tests stop at the first reason, so a
    // refused path is never opened for linking.
    if (limpieza::is_cloud_synced_file(i.ruta) || limpieza::is_cloud_synced_file(*i.original))
      razon = idioma::pick_language_text("está en una carpeta de la nube: ahí no se puede enlazar (usa la papelera)",
                                         "it's in a cloud folder: files there can't be linked (use the Recycle Bin)");
    else if (plataforma::is_protected_system_path(i.ruta))
      razon = idioma::pick_language_text("es un lugar protegido: Quorvane no lo toca",
                                         "it's a protected place: Quorvane doesn't touch it");
    else razon = link_scanned_duplicate(i, hallazgo.analizadas);
    if (razon) {
      fallidos.push_back(i.ruta + ": " + *razon);
      continue;
    }
    enlazadas.insert(i.ruta);
    bytes += i.bytes;
    items.push_back({i.ruta, i.bytes, *i.original, std::nullopt});
  }

  std::optional<lib::Accion> accion;
  std::optional<std::string> aviso;
  if (intento) {
    std::optional<lib::Accion> hecho;
    // When no link succeeded `hecho` stays empty, and the entry is closed without a finished
    // action.
    if (!items.empty()) {
      hecho = std::move(plan);
      hecho->items = std::move(items);
      hecho->bytes = bytes;
    }
    auto fin = finish_action_entry(e, *intento, std::move(hecho));
    accion = std::move(fin.guardada);
    // The links are already in place, so a journal error here becomes a warning beside the result
    // instead of a failure.
    if (fin.error != win::kErrorSuccess && accion) aviso = unrecorded_change_warning(fin.error);
  }

  // The summary was unlocked during the linking and may have been replaced, so the finding is
  // looked up again by id. This stays null when it is gone.
  nlohmann::ordered_json encontrado = nullptr;
  {
    // This mutex must be taken before the summary's own lock; the reverse order could deadlock
    // with other writers of the held result.
    std::lock_guard par(e.cambio_resultado);
    auto resumen = e.resumen_actual.lock();
    if (resumen->has_value())
      for (auto& h : (*resumen)->hallazgos) {
        if (h.id != id) continue;
        std::vector<corrida::Item> quedan;
        for (auto& it : h.items)
          if (!enlazadas.count(it.ruta)) quedan.push_back(std::move(it));
        h.items = std::move(quedan);
        sum_items(h);
        encontrado = corrida::serialize_finding(h);
        break;
      }
  }

  nlohmann::ordered_json resultado;
  // Three copies of 10 bytes with one refused give `hechos` 2, `bytes` 20 and one text in
  // `fallidos`.
  resultado["hechos"] = enlazadas.size();
  resultado["bytes"] = bytes;
  resultado["fallidos"] = fallidos;
  lib::write_action_member(resultado, accion);
  resultado["cancelado"] = false;
  if (aviso) resultado["aviso"] = *aviso;
  nlohmann::ordered_json r;
  r["resultado"] = std::move(resultado);
  r["hallazgo"] = std::move(encontrado);
  return Respuesta::exito(std::move(r));
}

}  // namespace comandos
