/*
 * Runs the chosen items of one finding through the executor and keeps the action journal in step.
 * An entry is written as planned before anything is touched and completed with the executor's
 * result afterwards, so an interrupted run leaves a trace that the next run settles first. The
 * helpers decide whether deletion is permanent, which disk the progress events name, and which
 * older entries lose their undo once a bin is emptied. The stop flag and disk cache are shared
 * through Estado.
 */
#include "comandos/corredor.h"

#include <algorithm>
#include <mutex>

#include "comandos/pendientes.h"
#include "idioma/idioma.h"
#include "lib/archivo_datos.h"
#include "lib/eventos.h"
#include "limpieza/archivos_pasos.h"
#include "limpieza/video.h"
#include "reglas/carga.h"
#include "plataforma/texto.h"

namespace comandos {
namespace {

using plataforma::ascii_lower;
using plataforma::ascii_upper;

// The drive part of a path in lower case: "D:\Fotos" gives "d:". Shorter text comes back whole.
std::string two_lower(std::string_view t) { return ascii_lower(t.substr(0, 2)); }

bool is_location_rule(Estado& e, const std::string& regla) {
  // Copied so the settings lock is not held while the rules load.
  const auto ignorar = e.ajustes.lock()->ignorar;
  const auto catalogo = reglas::load_rules(e.carpeta_datos, ignorar, reglas::Traductor::del_proceso());
  return std::any_of(catalogo.ubicaciones.begin(), catalogo.ubicaciones.end(),
                     [&](const auto& u) { return u.id == regla; });
}

}  // namespace

// An absent wish counts as false. For a safe "papelera" finding the wish holds only if the rule is
// a location rule, and the short circuit spares loading the catalogue when permanent deletion was
// not asked for.
bool narrow_definitivo(const Hallazgo& h, std::optional<bool> pedido, const std::function<bool()>& de_ubicacion) {
  const bool si = pedido.value_or(false);
  if (h.accion == "archivar" || h.accion == "comando_contenedor") return si;
  if (h.accion == "papelera" && h.riesgo == "seguro") return si && de_ubicacion();
  return false;
}

std::pair<std::uint64_t, std::string> event_disk_facts(const Hallazgo& h,
                                                       const std::optional<std::vector<salud::PhysicalDisk>>& discos) {
  if (h.items.empty() || h.items.front().ruta.empty() || !discos) return {0, ""};
  // Only the first character of the path is compared, so "c:\x" matches a partition written "C" or
  // "C:".
  const char letra = ascii_upper(h.items.front().ruta.front());
  for (const auto& d : *discos)
    for (const auto& p : d.particiones) {
      std::string_view l = p.letra;
      while (!l.empty() && l.back() == ':') l.remove_suffix(1);
      if (l.size() == 1 && ascii_upper(l[0]) == letra)
        return {d.velocidad_tipica_mb_s, idioma::translate(d.clase, d.clase_en)};
    }
  return {0, ""};
}

// Expects unidades as two_lower makes them, such as "d:", because only the item's side is lowered
// here.
void switch_off_undo_after_emptying(std::vector<lib::Accion>& lista, const std::vector<std::string>& unidades) {
  for (auto& a : lista) {
    if (a.tipo != "papelera" && a.tipo != "comprimir_video") continue;
    if (unidades.empty()) {
      a.se_puede_deshacer = false;
      continue;
    }
    for (const auto& i : a.items) {
      // The long-path prefix is stripped first: "\\?\D:\a" is compared as "d:". One item on an
      // emptied drive is enough to end undo for the whole entry.
      std::string_view r = i.ruta;
      while (r.starts_with("\\\\?\\")) r.remove_prefix(4);
      if (r.size() >= 2 && std::find(unidades.begin(), unidades.end(), two_lower(r)) != unidades.end()) {
        a.se_puede_deshacer = false;
        break;
      }
    }
  }
}

lib::Accion planned_entry(const Hallazgo& h, const std::vector<std::uint64_t>& elegidos, std::uint64_t id,
                          const std::optional<std::string>& destino, bool definitivo) {
  lib::Accion a;
  a.id = id;
  a.fecha = lib::unix_seconds_now();
  a.titulo = h.titulo;
  a.regla = h.regla;
  a.tipo = h.accion;
  if (h.accion == "papelera") a.tipo = definitivo ? "borrar" : h.regla == "vacias" ? "vacias" : "papelera";
  // Judged on the final type, after "papelera" may have become "borrar" or "vacias".
  a.se_puede_deshacer = limpieza::kind_is_undoable(a.tipo, h.regla);
  for (auto i : elegidos) {
    // Indices past the end are skipped, so the entry may hold fewer items than were chosen.
    if (i >= h.items.size()) continue;
    const auto& item = h.items[static_cast<std::size_t>(i)];
    lib::ItemAccion p;
    p.ruta = item.ruta;
    p.bytes = item.local;
    // Where the kinds that place a new file will put it, so a restart can look.
    if (a.tipo == "mover" && destino) p.destino = limpieza::move_target_path(item.ruta, *destino);
    if (a.tipo == "comprimir_video") p.destino = limpieza::shrunk_video_name(item.ruta);
    a.items.push_back(std::move(p));
  }
  return a;
}

RunOutcome run_actions_and_record(Estado& estado, const Hallazgo& hallazgo, const std::vector<std::uint64_t>& elegidos,
                                  const std::optional<std::string>& destino, std::optional<bool> definitivo,
                                  const PiezasCorredor& piezas) {
  using Reloj = std::chrono::steady_clock;
  const auto ahora = [&] { return piezas.reloj ? piezas.reloj() : Reloj::now(); };

  // What an earlier run left unfinished is settled before this one begins.
  reconcile_unfinished_entries(estado);
  lib::ProgressPacer ritmo(ahora);
  estado.parar_accion = false;
  const auto [tipica, disco] = event_disk_facts(hallazgo, estado.cache_discos.copy());

  const bool def = narrow_definitivo(hallazgo, definitivo, [&] {
    return piezas.de_ubicacion ? piezas.de_ubicacion(hallazgo.regla) : is_location_rule(estado, hallazgo.regla);
  });

  const limpieza::ProgressSink sink = [&, tipica = tipica, disco = disco](limpieza::ActionProgress a) {
    a.tipica = tipica;
    a.disco = disco;
    lib::throttled_action_progress(ritmo, a);
  };

  RunOutcome r;
  auto intento = begin_action_entry(estado, planned_entry(hallazgo, elegidos, estado.take_action_id(), destino, def));
  if (!intento) {
    // Without a journal entry the executor never starts, and rechazo is the only thing set.
    r.rechazo = unwritable_journal_refusal(intento.error());
    return r;
  }
  const std::uint64_t id = intento->id;
  // Assigns only the base part, leaving rechazo and aviso empty.
  static_cast<ActionOutcome&>(r) =
      piezas.ejecutor ? piezas.ejecutor(hallazgo, elegidos, id, destino, def, estado.parar_accion, sink)
                      : limpieza::run_cleanup_actions(hallazgo, elegidos, id, destino, def, estado.parar_accion, sink,
                                                      estado.carpeta_datos);

  std::vector<std::string> vaciadas;
  // Drives come from the first item alone. If none is named, the list stays empty, which the undo
  // switch takes as every drive.
  if (!hallazgo.items.empty())
    for (const auto& u : hallazgo.items.front().unidades)
      if (u.size() >= 2) vaciadas.push_back(two_lower(u));
  // Must be worked out before r.accion is moved into the call below.
  const bool es_vaciar = r.accion && r.accion->tipo == "vaciar";
  auto fin = finish_action_entry(estado, *intento, std::move(r.accion), [&](std::vector<lib::Accion>& lista) {
    if (es_vaciar && !lista.empty()) switch_off_undo_after_emptying(lista, vaciadas);
  });
  r.accion = std::move(fin.guardada);
  // The files have already changed, so a failed write becomes a warning beside the result, not a
  // refusal.
  if (fin.error != win::kErrorSuccess && r.accion) r.aviso = unrecorded_change_warning(fin.error);
  return r;
}

nlohmann::ordered_json outcome_to_json(const RunOutcome& r) {
  nlohmann::ordered_json o;
  o["hechos"] = r.hechos;
  o["bytes"] = r.bytes;
  o["fallidos"] = r.fallidos;
  lib::write_action_member(o, r.accion);
  o["cancelado"] = r.cancelado;
  if (r.aviso) o["aviso"] = *r.aviso;
  return o;
}

}  // namespace comandos
